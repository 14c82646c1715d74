// The plug-in for the tessel command: where it is found, and a session rendering one scene at a time
// on its first instance (params, bench, gallery and single frames).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "host/host.h"
#include "scene/animation.h"
#include "scene/layers.h"
#include "scene/param_values.h"
#include "scene/plugin.h"
#include "scene/scene.h"

namespace tessel::cli {

// The scene library's names, as the command's code uses them.
using scene::Animation;
using scene::DefaultScene;
using scene::DescribeError;
using scene::InputError;
using scene::Json;
using scene::LoadScene;
using scene::ParamSetting;
using scene::ParseSetOption;
using scene::PngFromWorld;
using scene::RenderFailure;
using scene::Scene;
using scene::Show;
using scene::SolidWorld;
using scene::TypeName;
using scene::WorldFromPng;

// The plug-in to load: `option` when given, else $TESSEL_PLUGIN, else CRVTessel.AEX beside the
// running program, else (an installed tessel in PREFIX/bin) PREFIX/lib/tessel/CRVTessel.AEX.
std::string FindPlugin(const std::string& option);

// Loads the plug-in (global set-up, parameter set-up); a plug-in that cannot be loaded is bad input,
// the message saying how to name it.
std::unique_ptr<scene::Plugin> LoadPlugin(const std::string& plugin_path);

class Session {
public:
    explicit Session(const std::string& plugin_path);

    scene::Plugin& plugin() { return *plugin_; }
    host::Host& host() { return plugin_->host(); }

    // Lays the scene into the first instance at the scene's time. Throws InputError.
    void Prepare(const Scene& scene);
    // The scene's warnings (values that its choices leave without effect), from the last Prepare.
    const std::vector<std::string>& warnings() const { return warnings_; }
    // Renders the prepared scene; the frame is host().output(). Throws RenderFailure.
    void Render();

private:
    std::unique_ptr<scene::Plugin> plugin_;
    host::RenderOptions options_;
    std::vector<std::string> warnings_;
};

// Each warning on stderr as "tessel: warning: ...".
void PrintWarnings(const std::vector<std::string>& warnings);

} // namespace tessel::cli
