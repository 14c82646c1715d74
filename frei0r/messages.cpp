// Once-only messages on stderr.
#include "frei0r/messages.h"

#include <cstdio>
#include <mutex>
#include <set>

namespace tessel::frei0r {

namespace {

// Messages already said. Kept for the life of the process (the filter library may be unloaded and
// loaded again by a host; it then starts afresh, which is fine).
struct Said {
    std::mutex lock;
    std::set<std::string> messages;
};

Said& TheSaid() {
    static Said said;
    return said;
}

} // namespace

void SayOnce(const std::string& message) {
    Said& said = TheSaid();
    std::lock_guard<std::mutex> hold(said.lock);
    if (!said.messages.insert(message).second) {
        return;
    }
    const std::string line = "tessel: " + message + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

} // namespace tessel::frei0r
