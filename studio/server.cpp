// The studio's HTTP layer: checks every request, parses it, calls the Studio, answers JSON.
#include "studio/server.h"

#include <httplib.h>

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "studio/errors.h"
#include "studio/page_assets.h"
#include "studio/studio.h"

namespace tessel::studio {

namespace {

// ---- helpers --------------------------------------------------------------------------------------

std::string Lower(std::string s) {
    // Each byte goes through unsigned char because std::tolower is undefined for negative values
    // other than EOF. The header checks below compare the lowered text, so "LocalHost:8741"
    // matches "localhost:8741".
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return s;
}

// Every JSON answer goes through here: compact output (indent -1) with a trailing newline. The
// replace error handler turns invalid UTF-8 inside strings, such as a file name or a plug-in's
// text, into U+FFFD instead of throwing while the answer is written.
void Answer(httplib::Response& res, int status, const Json& body) {
    res.status = status;
    res.set_content(body.dump(-1, ' ', false, nlohmann::detail::error_handler_t::replace) + "\n",
                    "application/json; charset=utf-8");
}

// Every refusal has the body {"error": message}, so the page reads errors from one field whatever
// the status.
void Refuse(httplib::Response& res, int status, const std::string& message) {
    Answer(res, status, Json{{"error", message}});
}

// The request's body as a JSON object; RequestError 400 otherwise.
Json BodyObject(const httplib::Request& req) {
    // An empty body fails to parse too, so every POST route that calls this needs a body even when
    // all its fields are optional ("{}" will do).
    Json body;
    try {
        body = Json::parse(req.body);
    } catch (const Json::exception& e) {
        throw RequestError(400, std::string("the body is not valid JSON: ") + e.what());
    }
    // A body such as [1, 2] or 5 is valid JSON but is refused, because the fields are looked up by
    // name.
    if (!body.is_object()) {
        throw RequestError(400, "expected a JSON object as the body");
    }
    return body;
}

// A whole number field of a body, within [lo, hi].
int32_t WholeField(const Json& body, const char* name, int32_t lo, int32_t hi) {
    const auto it = body.find(name);
    if (it == body.end()) {
        throw RequestError(400, std::string("missing \"") + name + "\"");
    }
    // The bounds are compared in 64 bits before narrowing, so {"index": 4294967297} is refused and
    // does not wrap to 1. A number written with a fraction, even 3.0, is not an integer to the
    // parser and is refused.
    if (!it->is_number_integer() || it->get<int64_t>() < lo || it->get<int64_t>() > hi) {
        throw RequestError(400, std::string("\"") + name + "\" = " + scene::Show(*it) + ": expected a whole number from " +
                                    std::to_string(lo) + " to " + std::to_string(hi));
    }
    // The value lies within [lo, hi], which are int32_t, so the narrowing keeps it.
    return static_cast<int32_t>(it->get<int64_t>());
}

// A null field counts as absent: {"name": null} on /api/save means the scene's own name, while a
// required field refuses it as missing.
std::string StringField(const Json& body, const char* name, bool required) {
    const auto it = body.find(name);
    if (it == body.end() || it->is_null()) {
        if (required) throw RequestError(400, std::string("missing \"") + name + "\"");
        return {};
    }
    if (!it->is_string()) {
        throw RequestError(400, std::string("\"") + name + "\" = " + scene::Show(*it) + ": expected a string");
    }
    return it->get<std::string>();
}

// The text is checked by hand rather than given to std::stoi, so "12abc", "+5", " 5" and an empty
// value are refused. A leading "-" is taken off and applied after parsing: "-0042" gives digits
// "0042" and then -42, while "--5" is refused because "-5" holds a non-digit.
int32_t WholeQuery(const httplib::Request& req, const char* name, int32_t lo, int32_t hi) {
    if (!req.has_param(name)) {
        throw RequestError(400, std::string("missing the query parameter \"") + name + "\"");
    }
    const std::string text = req.get_param_value(name);
    const bool negative = !text.empty() && text[0] == '-';
    const std::string digits = negative ? text.substr(1) : text;
    if (digits.empty() || digits.size() > 9 || digits.find_first_not_of("0123456789") != std::string::npos) {
        throw RequestError(400, std::string("query parameter \"") + name + "\" = \"" + text + "\": expected a whole number");
    }
    // At most nine digits means at most 999999999, so std::stoll cannot overflow and the product
    // fits in int64_t before the range check.
    const int64_t v = (negative ? -1 : 1) * std::stoll(digits);
    if (v < lo || v > hi) {
        throw RequestError(400, std::string("query parameter \"") + name + "\" = " + text +
                                    ": expected a whole number from " + std::to_string(lo) + " to " + std::to_string(hi));
    }
    return static_cast<int32_t>(v);
}

// Runs a handler body, turning its refusals into answers.
template <class F>
httplib::Server::Handler Guarded(F f) {
    // A RequestError keeps its own status; any other std::exception becomes 500 with its message.
    // Anything not derived from std::exception escapes this wrapper and reaches the server's
    // exception handler, set in Routes, which answers a fixed "internal error".
    return [f](const httplib::Request& req, httplib::Response& res) {
        try {
            f(req, res);
        } catch (const RequestError& e) {
            Refuse(res, e.status, e.what());
        } catch (const std::exception& e) {
            Refuse(res, 500, e.what());
        }
    };
}

} // namespace

// ---- the server -----------------------------------------------------------------------------------

struct Server::Impl {
    // A reference, not owned: the Studio must outlive the server, as in RunStudio, where it is
    // constructed first.
    Studio& studio;
    httplib::Server http;
    // Zero until Bind succeeds; the Host and Origin checks compare against this value, so they
    // only match once the port is known.
    int port = 0;

    explicit Impl(Studio& s) : studio(s) {}

    // The Host header must name this server on the loopback interface.
    bool HostAllowed(const httplib::Request& req) const {
        if (!req.has_header("Host")) return false;
        const std::string host = Lower(req.get_header_value("Host"));
        const std::string p = ":" + std::to_string(port);
        return host == "127.0.0.1" + p || host == "localhost" + p;
    }

    // Each header is checked only when present, so a client that sends neither, such as curl,
    // passes. When present, Origin must equal this server's origin with the port, and
    // Sec-Fetch-Site must be "same-origin" or "none" (a request the user started directly).
    bool OriginAllowed(const httplib::Request& req) const {
        if (req.has_header("Origin")) {
            const std::string origin = Lower(req.get_header_value("Origin"));
            const std::string p = ":" + std::to_string(port);
            if (origin != "http://127.0.0.1" + p && origin != "http://localhost" + p) return false;
        }
        if (req.has_header("Sec-Fetch-Site")) {
            const std::string site = Lower(req.get_header_value("Sec-Fetch-Site"));
            if (site != "same-origin" && site != "none") return false;
        }
        return true;
    }

    // Runs before routing for every request. The security headers are set first so that refusals
    // carry them too. Handled ends the request with the refusal already written; Unhandled lets
    // routing continue.
    httplib::Server::HandlerResponse Check(const httplib::Request& req, httplib::Response& res) const {
        res.set_header("Cache-Control", "no-store");
        res.set_header("X-Content-Type-Options", "nosniff");
        res.set_header("X-Frame-Options", "DENY");
        res.set_header("Content-Security-Policy",
                       "default-src 'self'; img-src 'self' blob: data:; style-src 'self'; script-src 'self'; "
                       "connect-src 'self' blob:; frame-ancestors 'none'; base-uri 'none'; form-action 'none'");
        if (!HostAllowed(req)) {
            Refuse(res, 403, "refused: the Host header must be 127.0.0.1:" + std::to_string(port) + " or localhost:" +
                                 std::to_string(port));
            return httplib::Server::HandlerResponse::Handled;
        }
        // Only GET and HEAD skip these checks; every other method, not just POST, must pass the
        // origin and content-type tests.
        if (req.method != "GET" && req.method != "HEAD") {
            if (!OriginAllowed(req)) {
                Refuse(res, 403, "refused: a state-changing request from another origin");
                return httplib::Server::HandlerResponse::Handled;
            }
            const std::string type = Lower(req.get_header_value("Content-Type"));
            // Only the first 16 characters are compared, so "application/json; charset=utf-8"
            // passes. A missing header reads as an empty string and is refused.
            if (type.compare(0, 16, "application/json") != 0) {
                Refuse(res, 415, "expected a body of type application/json");
                return httplib::Server::HandlerResponse::Handled;
            }
        }
        return httplib::Server::HandlerResponse::Unhandled;
    }

    void Routes() {
        // Bodies over the limit are stopped by the library with 413, which the error handler below
        // turns into a JSON message.
        http.set_payload_max_length(kMaxBodyBytes);
        http.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) { return Check(req, res); });
        http.set_error_handler([](const httplib::Request& req, httplib::Response& res) {
            // A response that already has a body, such as a refusal written by Check or by a
            // handler, keeps it; only bare error statuses from the library get a JSON message
            // here.
            if (!res.body.empty()) return;
            if (res.status == 404) {
                Refuse(res, 404, "no such page or API: " + req.method + " " + req.path);
            } else if (res.status == 413) {
                Refuse(res, 413, "the body is larger than " + std::to_string(kMaxBodyBytes) + " bytes");
            } else {
                Refuse(res, res.status, "malformed request (" + std::to_string(res.status) + ")");
            }
        });
        // Reached only by exceptions that escape a handler, such as those from the page route or
        // ones not derived from std::exception. The answer is a fixed text, so the exception's
        // message is not sent.
        http.set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr) {
            Refuse(res, 500, "internal error");
        });

        // The pattern admits exactly these four paths, and "/" is served as "/index.html". The
        // null branch answers a path that matches the pattern but has no compiled asset.
        http.Get(R"(/|/index\.html|/studio\.css|/studio\.js)", [](const httplib::Request& req, httplib::Response& res) {
            const PageAsset* asset = FindPageAsset(req.path == "/" ? "/index.html" : req.path);
            if (asset == nullptr) {
                Refuse(res, 404, "no such page: " + req.path);
                return;
            }
            // The size excludes the trailing NUL that the asset data carries.
            res.set_content(reinterpret_cast<const char*>(asset->data), asset->size, asset->content_type);
        });

        http.Get("/api/state", Guarded([this](const httplib::Request&, httplib::Response& res) {
            Answer(res, 200, studio.State());
        }));
        http.Post("/api/param", Guarded([this](const httplib::Request& req, httplib::Response& res) {
            const Json body = BodyObject(req);
            // The upper bound only keeps the number sane; Studio::ValueParam checks it against the
            // real parameter count. The value may be any JSON, null included, so contains is used
            // to tell an absent value from a null one.
            const int32_t index = WholeField(body, "index", 1, 1 << 20);
            if (!body.contains("value")) throw RequestError(400, "missing \"value\"");
            Answer(res, 200, studio.SetParam(index, body["value"]));
        }));
        http.Post("/api/scene", Guarded([this](const httplib::Request& req, httplib::Response& res) {
            Answer(res, 200, studio.SetScene(BodyObject(req)));
        }));
        http.Post("/api/time", Guarded([this](const httplib::Request& req, httplib::Response& res) {
            // The request bound is generous; Studio::SetFrame also refuses frames more than 100000
            // seconds into the scene.
            Answer(res, 200, studio.SetFrame(WholeField(BodyObject(req), "frame", 0, 100000000)));
        }));
        http.Post("/api/keyframe", Guarded([this](const httplib::Request& req, httplib::Response& res) {
            Answer(res, 200, studio.ToggleKeyframe(WholeField(BodyObject(req), "index", 1, 1 << 20)));
        }));
        // The ticket is taken before waiting for the Studio's lock. If a newer request takes a
        // ticket meanwhile, this one answers 204 without rendering. For example, tickets 5 and 6
        // are taken; when 5 gets the lock the latest is 6, so only 6 renders.
        http.Get("/api/render", Guarded([this](const httplib::Request& req, httplib::Response& res) {
            const std::string quality = req.has_param("quality") ? req.get_param_value("quality") : "high";
            if (quality != "draft" && quality != "high") {
                throw RequestError(400, "quality = \"" + quality + "\": expected \"draft\" or \"high\"");
            }
            const uint64_t ticket = studio.TakeRenderTicket();
            const Preview preview = studio.Render(ticket, quality == "draft");
            if (preview.dropped) {
                res.status = 204;
                res.set_header("X-Tessel-Dropped", "superseded by a newer render");
                return;
            }
            char ms[32];
            // Milliseconds with two decimals, for example "12.35"; 32 bytes is ample for any time
            // a render takes.
            std::snprintf(ms, sizeof ms, "%.2f", preview.render_ms);
            res.set_header("X-Tessel-Render-Ms", ms);
            res.set_header("X-Tessel-Quality", preview.draft ? "draft" : "high");
            res.set_content(reinterpret_cast<const char*>(preview.png.data()), preview.png.size(), "image/png");
        }));
        http.Get("/api/info", Guarded([this](const httplib::Request&, httplib::Response& res) {
            Answer(res, 200, studio.DrawInfo());
        }));
        http.Get("/api/info/cursor", Guarded([this](const httplib::Request& req, httplib::Response& res) {
            // Both coordinates come from the query string, parsed strictly by WholeQuery, within
            // ±100000.
            Answer(res, 200, studio.CursorInfo(WholeQuery(req, "h", -100000, 100000), WholeQuery(req, "v", -100000, 100000)));
        }));
        http.Post("/api/info/click", Guarded([this](const httplib::Request& req, httplib::Response& res) {
            const Json body = BodyObject(req);
            Answer(res, 200, studio.ClickInfo(WholeField(body, "h", -100000, 100000), WholeField(body, "v", -100000, 100000)));
        }));
        http.Post("/api/save", Guarded([this](const httplib::Request& req, httplib::Response& res) {
            // The name is optional; an empty one means the scene's current file name.
            Answer(res, 200, studio.Save(StringField(BodyObject(req), "name", false)));
        }));
        http.Post("/api/export", Guarded([this](const httplib::Request& req, httplib::Response& res) {
            const Json body = BodyObject(req);
            // The name is required; "frames", an "A:B" range, is optional and turns the name into
            // a file name pattern.
            Answer(res, 200, studio.Export(StringField(body, "name", true), StringField(body, "frames", false)));
        }));
    }
};

// The routes and handlers are registered once here, before Bind, so they are in place when Run
// starts serving.
Server::Server(Studio& studio) : impl_(std::make_unique<Impl>(studio)) {
    impl_->Routes();
}

Server::~Server() = default;

bool Server::Bind(int port) {
    // Port 0 lets the system choose a free port; bind_to_any_port returns the chosen port and a
    // value that is not positive on failure, which is kept as the port.
    if (port == 0) {
        impl_->port = impl_->http.bind_to_any_port("127.0.0.1");
        return impl_->port > 0;
    }
    if (!impl_->http.bind_to_port("127.0.0.1", port)) return false;
    impl_->port = port;
    return true;
}

int Server::port() const {
    return impl_->port;
}

bool Server::Run() {
    // Blocks, serving requests, until Stop is called; its result is what RunStudio turns into exit
    // status 0 or 1.
    return impl_->http.listen_after_bind();
}

void Server::Stop() {
    // Called from RunStudio's signal-waiting thread while Run blocks in another thread.
    impl_->http.stop();
}

} // namespace tessel::studio
