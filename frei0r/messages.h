// Messages of the filter to the user: said once per process on stderr, whatever number of frames,
// instances or threads run into the same problem. A host keeps running; the filter never stops it.
#pragma once

#include <string>

namespace tessel::frei0r {

// Writes "tessel: <message>" and a newline to stderr, unless the same message was said before in
// this process. Safe from any thread.
void SayOnce(const std::string& message);

} // namespace tessel::frei0r
