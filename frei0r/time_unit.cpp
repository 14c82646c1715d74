// Time units of the frei0r hosts.
#include "frei0r/time_unit.h"

#include <dlfcn.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>

namespace tessel::frei0r {

std::optional<TimeUnit> ParseTimeUnit(const std::string& text) {
    std::string lower;
    for (char c : text) {
        lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    if (lower == "auto") return TimeUnit::kAuto;
    if (lower == "s") return TimeUnit::kSeconds;
    if (lower == "ms") return TimeUnit::kMilliseconds;
    return std::nullopt;
}

bool CalledFromLibavfilter(const void* return_address) {
    Dl_info info{};
    if (return_address == nullptr || dladdr(return_address, &info) == 0 || info.dli_fname == nullptr) {
        return false;
    }
    const char* slash = std::strrchr(info.dli_fname, '/');
    const char* base = slash != nullptr ? slash + 1 : info.dli_fname;
    return std::strncmp(base, "libavfilter", 11) == 0 || std::strcmp(base, "ffmpeg") == 0 ||
           std::strcmp(base, "ffplay") == 0;
}

double TimeInSeconds(double host_time, TimeUnit unit, bool auto_is_ms) {
    const bool ms = unit == TimeUnit::kMilliseconds || (unit == TimeUnit::kAuto && auto_is_ms);
    return ms ? host_time / 1000.0 : host_time;
}

ExactTime SnapTime(double seconds) {
    if (!std::isfinite(seconds) || seconds <= 0.0) {
        return {};
    }
    // Continued fraction of `seconds`: the convergents h / k are the best approximations of their
    // size; the first within the tolerance is the fraction of smallest denominator there.
    const double whole = std::floor(seconds);
    if (whole > 1e12) {
        // Far past any time a host's clock can name (the render caps it further): whole seconds,
        // kept within the 64-bit numerator.
        return {static_cast<int64_t>(std::min(whole, 1e15)), 1};
    }
    int64_t h_prev = 1, h = static_cast<int64_t>(whole);
    int64_t k_prev = 0, k = 1;
    double rest = seconds - whole;
    while (std::fabs(double(h) / double(k) - seconds) > kTimeTolerance && rest > 0.0) {
        const double inverse = 1.0 / rest;
        const double a_real = std::floor(inverse);
        if (a_real > double(kMaxTimeDenominator)) {
            break;
        }
        const int64_t a = static_cast<int64_t>(a_real);
        const int64_t k_next = a * k + k_prev;
        if (k_next > kMaxTimeDenominator) {
            break;
        }
        const int64_t h_next = a * h + h_prev;
        h_prev = h;
        h = h_next;
        k_prev = k;
        k = k_next;
        rest = inverse - a_real;
    }
    if (std::fabs(double(h) / double(k) - seconds) > kTimeTolerance) {
        return {static_cast<int64_t>(std::llround(seconds * double(kMaxTimeDenominator))), kMaxTimeDenominator};
    }
    return {h, k};
}

} // namespace tessel::frei0r
