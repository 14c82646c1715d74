// The filter's road to the scene files shared with `tessel` (scene/): reading a scene for frames of
// the host's size, laying it into an effect instance at a frame's time, and PNG pictures as layers.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "frei0r/time_unit.h"
#include "host/host.h"

namespace tessel::frei0r {

struct SceneState; // a scene bound to the plug-in's registration

// Reads and checks the scene file at `path` against the registration, for frames of width x height
// that the host hands in. The scene's input, size, depth and downsampling are not the filter's: the
// frame is the input layer, at 8 bits and full size. Null, with the reason in `why` (naming the file
// and the key), when the file cannot be read or is invalid.
std::shared_ptr<const SceneState> ReadScene(const std::string& path, const host::Host& registration, int32_t width,
                                            int32_t height, std::string& why);

// Lays what does not change over time into a fresh instance: the scene's texture layers (ids 1, 2,
// ... in a fresh instance). Nothing without a scene.
void PrepareInstance(host::Host& instance, const SceneState* scene);

// Lays one frame into a prepared instance whose input layer has the frame's size: every value back to
// its default, `frame` (RGBA) into the input layer, and with a scene (null: none) its masks, values
// and texture frames at `time`. Returns the render options of the frame (quality, time) in
// `options`; false, with the reason in `why`, when the frame cannot be laid (a texture frame of a
// sequence that cannot be read, for example).
bool ApplyFrame(host::Host& instance, const SceneState* scene, ExactTime time, const uint8_t* frame,
                host::RenderOptions& options, std::string& why);

// The PNG picture at `path` as an 8-bit layer; null, with the reason in `why`, when it cannot be read.
std::shared_ptr<const host::World> ReadLayerPicture(const std::string& path, std::string& why);

} // namespace tessel::frei0r
