// Interim: scenes wait for the shared scene reader.
#include "frei0r/scene_link.h"

#include "host/png_io.h"

namespace tessel::frei0r {

struct SceneState {};

std::shared_ptr<const SceneState> ReadScene(const std::string& path, std::string& why) {
    why = path + ": cannot read the scene";
    return nullptr;
}

bool ApplySceneAt(host::Host& host, const SceneState* scene, ExactTime time, host::RenderOptions& options,
                  std::string& why) {
    (void)host; (void)scene; (void)why;
    options.quality = PF_Quality_HI;
    options.time_scale = static_cast<uint32_t>(time.den);
    options.current_time = static_cast<int32_t>(time.num);
    options.time_step = 1;
    return true;
}

int32_t LoadTextureLayer(host::Host& host, const std::string& path, std::string& why) {
    (void)host; why = path + ": not yet";
    return 0;
}

} // namespace tessel::frei0r
