// The studio's state and operations: one scene document, one effect instance on the emulated host,
// the controls as the plug-in registered and supervised them, the Info strip, previews and files.
//
// The document is the scene file's JSON: every edit from the page changes the document, and the host
// is prepared from the document by the same code as `tessel render`, so that what the preview shows
// is what a saved file renders. The host keeps the controls' labels and enabled states between
// edits, as a host does; after every edit it sends the plug-in PF_Cmd_USER_CHANGED_PARAM for the
// changed control and then PF_Cmd_UPDATE_PARAMS_UI.
//
// Every operation is safe to call from any thread: one mutex orders them, since the host runs one
// command at a time. A refused request throws RequestError and leaves the document, the host and the
// files as they were.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "scene/animation.h"
#include "scene/plugin.h"
#include "scene/scene.h"

namespace tessel::studio {

using Json = scene::Json;

struct StudioOptions {
    std::string scene_path; // empty: the built-in default scene, saved into the current folder
    std::string plugin;     // as `--plugin`; empty: the usual search
};

// A rendered preview frame.
struct Preview {
    bool dropped = false;        // a newer render was asked for before this one started
    std::vector<uint8_t> png;    // the frame as `tessel render` writes it
    double render_ms = 0;        // the plug-in's render call alone
    int32_t width = 0, height = 0;
    bool draft = false;
};

class Studio {
public:
    // Loads the plug-in and the scene; throws scene::InputError or scene::RenderFailure as `tessel` does.
    explicit Studio(const StudioOptions& options);
    ~Studio();

    // Everything the page shows: the scene's settings, the controls, the files and masks.
    Json State();

    // Sets a control (by parameter index) to `value`, given as a scene file gives it. Returns State().
    Json SetParam(int32_t index, const Json& value);
    // Scene settings the page can change: "depth" (8 or 16) and "quality" ("high" or "draft").
    Json SetScene(const Json& changes);
    // Goes to frame `frame` of the time bar: the scene's time becomes frame / fps. Returns State().
    Json SetFrame(int64_t frame);
    // Adds a keyframe of the control's current value at the current time, or removes the one there.
    // Setting a keyframed control sets its keyframe at the current time. Returns State().
    Json ToggleKeyframe(int32_t index);

    // A ticket for a preview render; tickets are handed out in the order renders are asked for.
    uint64_t TakeRenderTicket();
    // Renders the current frame, unless a newer ticket was taken meanwhile (then `dropped`).
    Preview Render(uint64_t ticket, bool draft);

    // The Info strip: the recorded drawing of a PF_Event_DRAW, the plug-in's own and that of the
    // companion libraries it draws its buttons with, in drawing order ("calls").
    Json DrawInfo();
    // A click on the strip, sent as PF_Event_DO_CLICK; answers the plug-in's result, what it opened
    // through the companion libraries ("opened": the about box, the product help) and the redrawn strip.
    Json ClickInfo(int32_t h, int32_t v);
    // The cursor the plug-in asks for at (h, v) (PF_Event_ADJUST_CURSOR).
    Json CursorInfo(int32_t h, int32_t v);

    // Writes the document to `name` in the scene's folder (empty: the scene's own file), atomically.
    Json Save(const std::string& name);
    // Renders the current frame (`frames` empty) or frames A .. B - 1 (`frames` "A:B", `name` then a
    // pattern such as "out/frame_%04d.png") to PNG files in the scene's folder, through the code of
    // `tessel render`.
    Json Export(const std::string& name, const std::string& frames);

    // The scene's folder (canonical) and the document, for tests.
    const std::string& folder() const { return folder_; }
    Json Document();

private:
    // Prepares the host from `doc`; throws RequestError 400 with the scene reader's message.
    void Apply(const Json& doc);
    Json StateLocked();
    Json ControlsLocked();
    Json DrawInfoLocked();
    Json TimeLocked();
    std::string DocKeyOf(int32_t index);
    Json CurrentValue(int32_t index);
    const host::ParamInfo& ValueParam(int32_t index); // RequestError unless a control with a value
    void Commit(Json doc, int32_t changed_index);      // changed_index 0: no control changed
    double FrameSeconds() const; // the length of one frame

    std::mutex mutex_;
    std::string plugin_path_;
    std::string preview_folder_; // private, for encoding previews
    std::unique_ptr<scene::Plugin> plugin_;
    Json doc_;
    std::optional<scene::Animation> animation_; // the document bound to the registration
    host::RenderOptions options_;               // of the current frame
    std::string scene_name_;  // file name of the scene inside folder_
    std::string folder_;      // canonical
    std::atomic<uint64_t> tickets_{0};
};

} // namespace tessel::studio
