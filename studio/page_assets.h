// The studio's page (HTML, CSS, JavaScript from studio/page), compiled into the program at build time
// so that the server needs no files at run time.
#pragma once

#include <cstddef>
#include <string_view>

namespace tessel::studio {

struct PageAsset {
    const char* path;         // "/index.html", "/studio.css", ...
    const char* content_type; // for the Content-Type header
    const unsigned char* data;
    size_t size;              // bytes (data carries one more, a NUL, after them)
};

// The asset served at `path`, or null.
const PageAsset* FindPageAsset(std::string_view path);

} // namespace tessel::studio
