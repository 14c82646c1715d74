// `tessel studio [SCENE.json] [--port P] [--open]`: serves the studio until Ctrl-C.
#pragma once

#include "studio/studio.h"

namespace tessel::studio {

// Exit status as for every `tessel` command: 0 stopped cleanly, 1 the server could not run, 2 bad
// input (an unreadable scene, a port in use). Throws scene::InputError / scene::RenderFailure as
// the other commands do.
int RunStudio(const StudioOptions& options, int port, bool open_browser);

} // namespace tessel::studio
