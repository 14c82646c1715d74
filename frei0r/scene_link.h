// The filter's road to the scene files shared with `tessel`: reading a scene, laying its values at a
// frame's time into an effect instance, and texture layers from PNG paths.
#pragma once

#include <memory>
#include <string>

#include "frei0r/time_unit.h"
#include "host/host.h"

namespace tessel::frei0r {

struct SceneState;

// Reads and checks the scene file at `path`. Null, with the reason in `why` (naming the file and the
// key), when it cannot be read or is invalid.
std::shared_ptr<const SceneState> ReadScene(const std::string& path, std::string& why);

// Lays `scene` (null: none) at `time` into the instance whose input layer already holds the frame:
// masks, parameter values and texture layers as the scene gives them at that time, the scene's
// render quality and the time in `options`. The scene's input, size, depth and downsampling are not
// the filter's: the frame is the input layer, at 8 bits and full size. False, with the reason in
// `why`, when a value cannot be laid (a texture picture that cannot be read, for example).
bool ApplySceneAt(host::Host& host, const SceneState* scene, ExactTime time, host::RenderOptions& options,
                  std::string& why);

// Reads the PNG picture at `path` as an 8-bit layer of the instance; its layer id, or 0 with the
// reason in `why`.
int32_t LoadTextureLayer(host::Host& host, const std::string& path, std::string& why);

} // namespace tessel::frei0r
