// The error codes the stages pass up: the host's own values, so the pipeline hands them to the host
// as they are (services/ checks that they match the host's declarations).
#pragma once

#include <cstdint>

namespace tessel {

using Err = int32_t;
inline constexpr Err kErrNone = 0;
inline constexpr Err kErrOutOfMemory = 4;        // the host refused memory
inline constexpr Err kErrInvalidCallback = 515;  // the host offers no such service

} // namespace tessel
