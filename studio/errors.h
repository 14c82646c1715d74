// A request the studio refuses: the HTTP status and a message that says what was wrong.
#pragma once

#include <stdexcept>
#include <string>

namespace tessel::studio {

struct RequestError : std::runtime_error {
    int status; // 400 malformed or invalid, 403 refused, 404 unknown, 409 conflict, 500 failed
    RequestError(int status_code, const std::string& message) : std::runtime_error(message), status(status_code) {}
};

} // namespace tessel::studio
