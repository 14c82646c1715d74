// Sine and cosine that give the same bits on every platform. The C libraries round sin and cos
// differently in the last place (and some reduce large arguments poorly), which would move figure
// points, offsets and gradient directions from one platform to another. These compute in
// double-double arithmetic (about 100 bits) from basic IEEE operations only and round once, so they
// give the correctly rounded value except for arguments whose result lies within 2^-100 of a
// rounding tie, and the same bits everywhere.
#pragma once

namespace tessel {

double Sin(double radians);
double Cos(double radians);

} // namespace tessel
