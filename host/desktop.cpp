// The host's stand-in for the desktop services of the companion libraries.
#include "host/desktop.h"

#include <deque>
#include <mutex>

#include "hostapi/pf_desktop.h"

namespace tessel::host {
namespace {

// count keeps rising after old entries are dropped, so numbers stay unique and any earlier count
// can be compared against.
struct DesktopLog {
    std::mutex mutex;
    std::deque<DesktopRequest> requests;
    uint64_t count = 0;
};

// A function-local static is built on its first use, so the log exists whenever any request
// arrives.
DesktopLog& Log() {
    static DesktopLog log;
    return log;
}

void Add(DesktopRequest request) {
    DesktopLog& log = Log();
    std::lock_guard lock(log.mutex);
    // Numbering happens under the lock, so concurrent requests get distinct, increasing numbers.
    request.number = ++log.count;
    log.requests.push_back(std::move(request));
    // Only the newest kDesktopRequestsKept entries stay; older ones leave from the front but
    // remain counted.
    if (log.requests.size() > kDesktopRequestsKept) log.requests.pop_front();
}

int32_t MessageBox(void* owner, const char* title, const char* text) {
    // Null title or text become empty strings, since a std::string cannot be built from a null
    // pointer.
    Add({DesktopRequest::kMessageBox, 0, owner, title ? title : "", text ? text : "", 0});
    return 1;
}

int32_t OpenHelp(int32_t product) {
    Add({DesktopRequest::kHelp, 0, nullptr, "", "", product});
    return 1;
}

// Aggregate initialisation, so the order must follow the members of PF_Desktop; PF_HostDesktop
// hands out its address.
constexpr PF_Desktop kDesktop{MessageBox, OpenHelp};

} // namespace

uint64_t DesktopRequestCount() {
    DesktopLog& log = Log();
    std::lock_guard lock(log.mutex);
    return log.count;
}

std::vector<DesktopRequest> DesktopRequestsSince(uint64_t count) {
    DesktopLog& log = Log();
    std::lock_guard lock(log.mutex);
    std::vector<DesktopRequest> since;
    for (const DesktopRequest& r : log.requests) {
        // Requests trimmed from the deque are simply absent from the result.
        if (r.number > count) since.push_back(r);
    }
    return since;
}

} // namespace tessel::host

#ifndef _WIN32
// The entry the companion libraries look up in the process (exported from the executable, see
// CMakeLists.txt).
extern "C" __attribute__((visibility("default"), used)) const PF_Desktop* PF_HostDesktop(void) {
    return &tessel::host::kDesktop;
}
#endif
