// The time a frei0r host passes to f0r_update, in the unit each host uses.
//
//   ffmpeg (libavfilter's frei0r filter): milliseconds of the frame's timestamp (0, 40, 80 at 25 fps);
//   MLT: seconds from the filter's in point;
//   GStreamer: the buffer's timestamp in seconds.
//
// The "time unit" parameter picks the unit: "s", "ms", or "auto", which reads milliseconds when the
// caller that constructed the instance is libavfilter (or a program named ffmpeg or ffplay that has
// it built in) and seconds otherwise.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace tessel::frei0r {

enum class TimeUnit { kAuto, kSeconds, kMilliseconds };

// "auto", "s" or "ms" in any letter case; nothing for anything else.
std::optional<TimeUnit> ParseTimeUnit(const std::string& text);

// True when the code at `return_address` (the caller of an entry point) belongs to libavfilter or
// to an ffmpeg program.
bool CalledFromLibavfilter(const void* return_address);

// The host's time in seconds. `auto_is_ms` is what "auto" means for this instance.
double TimeInSeconds(double host_time, TimeUnit unit, bool auto_is_ms);

// A time in seconds as an exact fraction num / den: hosts pass frame times through doubles (ffmpeg
// multiplies a timestamp by a rounded time base and by 1000), so the time of frame n at a rate of
// p / q frames per second arrives as n * q / p give or take a few units in the last place. The
// fraction is the one of smallest denominator (at most kMaxTimeDenominator) within kTimeTolerance
// of the time; a time that has none is taken to the nearest 1 / kMaxTimeDenominator.
struct ExactTime {
    int64_t num = 0;
    int64_t den = 1;
};
inline constexpr int64_t kMaxTimeDenominator = 1000000;
// Far above the error of a double frame time, far below the distance between two different
// fractions with denominators up to 30000 (1 / 30000^2), the finest of the common frame rates.
inline constexpr double kTimeTolerance = 1e-9;
ExactTime SnapTime(double seconds);

} // namespace tessel::frei0r
