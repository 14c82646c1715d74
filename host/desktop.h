// The desktop services the host stands in for on POSIX systems (hostapi/pf_desktop.h): the about
// boxes and help the companion libraries ask for, kept in one process-wide list so that a client can
// show them. The list is the process's, as a desktop is: every host instance sees every request, and
// a client tells its own about boxes by their owner window (Host::main_window()).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tessel::host {

struct DesktopRequest {
    enum Kind { kMessageBox, kHelp } kind;
    uint64_t number;   // 1 for the process's first request, counting up
    void* owner;       // message box: its owner window (may be null)
    std::string title; // message box
    std::string text;  // message box
    int32_t product;   // help
};

// How many requests the process has seen so far.
uint64_t DesktopRequestCount();
// The requests numbered above `count` (oldest first); only the latest kDesktopRequestsKept are held.
std::vector<DesktopRequest> DesktopRequestsSince(uint64_t count);
inline constexpr size_t kDesktopRequestsKept = 64;

} // namespace tessel::host
