// The studio's HTTP server: the page from memory and a small JSON API over a Studio, on the loopback
// interface only.
//
// Safety, for a server any web page in the user's browser could try to reach:
// - it listens on 127.0.0.1 and nowhere else;
// - a request whose Host header is not 127.0.0.1 or localhost with the server's port is refused with
//   403 (a page that rebinds its own name to 127.0.0.1 still sends its own name);
// - a state-changing request (POST) is refused with 403 when its Origin or Sec-Fetch-Site says it
//   comes from another site, and with 415 unless its body is declared application/json (which a form
//   of another site cannot send without the browser asking first);
// - bodies are limited to kMaxBodyBytes (413 beyond);
// - a malformed request gets a 4xx with {"error": "..."}; nothing is changed by it.
//
// API (JSON unless said otherwise):
//   GET  /api/state                   the scene, the controls, the PNG files beside the scene
//   POST /api/param   {index, value}  sets a control; answers the new state
//   POST /api/scene   {depth?, quality?}
//   GET  /api/render?quality=draft|high   image/png of the current frame (204 when superseded)
//   GET  /api/info                    the Info strip's recorded drawing
//   GET  /api/info/cursor?h=H&v=V     the cursor the plug-in asks for there
//   POST /api/info/click {h, v}       a click on the strip; answers the plug-in's result and the redraw
//   POST /api/save    {name?}         writes the scene file (atomically)
//   POST /api/export  {name}          renders the frame to a PNG file beside the scene
#pragma once

#include <cstddef>
#include <memory>
#include <string>

namespace tessel::studio {

class Studio;

inline constexpr size_t kMaxBodyBytes = 1 << 20;
inline constexpr int kDefaultPort = 8741;

class Server {
public:
    explicit Server(Studio& studio);
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // Binds 127.0.0.1:port (0: any free port). False when the port cannot be had.
    bool Bind(int port);
    int port() const;
    // Serves until Stop(); returns false if serving failed.
    bool Run();
    // Makes Run() return; safe from any thread.
    void Stop();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace tessel::studio
