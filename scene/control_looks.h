// How the effect's controls look (the name each shows, enabled or greyed out) under a scene's
// choices, asked of the plug-in's own supervision through the host, never from a table of ours.
//
// A probe instance of the loaded library gets the values of the controls the plug-in supervises
// (its popups and checkboxes flagged for supervision: the "choosers") and is told that each of them
// changed, as a host tells it when a user picks an item; the names and enabled states it then hands
// back through the host's parameter-interface suite are the looks. Trying other values of the
// choosers the same way finds what a name belongs to under other choices, and what would enable a
// control.
//
// Scenes use this twice: a key may be a name a control shows (an alias of that control), and a value
// given to a control the scene's choices leave greyed out draws a warning saying what would enable it.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/host.h"
#include "scene/param_values.h"
#include "scene/scene.h"

namespace tessel::scene {

// A supervised popup (its selectable items) or checkbox (0 off, 1 on).
struct Chooser {
    int32_t index = 0;
    std::vector<int32_t> values;
};

// The values of every chooser, in the order of ControlLooks::choosers().
using Choices = std::vector<int32_t>;

struct Look {
    std::string label;
    bool enabled = true;
};

// One way of choosing: chooser number (into choosers()) and value, one or two of them.
using Condition = std::vector<std::pair<size_t, int32_t>>;

class ControlLooks {
public:
    // A probe instance of `registered`'s library with its parameters registered. Throws
    // RenderFailure when the plug-in refuses the set-up.
    explicit ControlLooks(const host::Host& registered);
    ~ControlLooks();
    ControlLooks(const ControlLooks&) = delete;
    ControlLooks& operator=(const ControlLooks&) = delete;

    const std::vector<Chooser>& choosers() const { return choosers_; }
    // The choosers at their defaults.
    Choices Defaults() const;
    // The looks of every registered control (index k + 1 at [k]) under `choices`. Each distinct
    // choice is asked of the plug-in once.
    const std::vector<Look>& Under(const Choices& choices);
    // The ways of changing one chooser of `base`, then two, that satisfy `wanted` (given the looks);
    // the pairs only when no single change does. Choosers in `fixed` are left alone.
    std::vector<Condition> Search(const Choices& base, const std::vector<int32_t>& fixed,
                                  const std::function<bool(const std::vector<Look>&)>& wanted);
    // Conditions in words: 'Solid Fill' is 'Texture Layer Fill'; 'Style' is not 'Outline' and ...
    std::string Describe(const std::vector<Condition>& conditions) const;

    // A registered control's label.
    const std::string& LabelOf(int32_t index) const;

private:
    std::string ValueName(size_t chooser, int32_t value) const;
    std::string DescribeValues(size_t chooser, const std::vector<int32_t>& values) const;

    std::unique_ptr<host::Host> probe_;
    std::vector<Chooser> choosers_;
    std::map<Choices, std::vector<Look>> seen_;
};

// The controls a scene's settings name, and what its choices make of them.
class SceneControls {
public:
    SceneControls(const host::Host& registered, const Scene& scene);
    ~SceneControls();

    // The index of the control a key names when it is neither a registered label nor an id: the
    // control showing that name under the scene's choices (at the scene's time, else at the time of
    // any keyframe of a choice), else the one control showing it under other choices. Throws
    // InputError naming the key, with the closest name (labels and shown names) when there is none,
    // or with the controls and choices when it belongs to several controls under other choices.
    int32_t IndexOfShownName(const ParamSetting& setting);

    // For every control given a value that the scene's choices leave disabled at each time they
    // take: "ORIGIN: 'NAME' has no effect unless 'CHOOSER' is 'ITEM'". `settings` and `bound`
    // are the scene's settings and their bindings, in order.
    std::vector<std::string> Warnings(const std::vector<ParamSetting>& settings, const std::vector<BoundParam>& bound);

private:
    // The choices at `time_s`: defaults, then the bound values of choosers in order.
    Choices ChoicesAt(const std::vector<BoundParam>& bound, double time_s) const;
    // The distinct choices the scene takes: at its time, then at every keyframe time of a chooser's
    // value, at most kMostChoices of them (`complete` false when there were more).
    std::vector<Choices> ChoicesOverTime(const std::vector<BoundParam>& bound, bool& complete) const;
    ControlLooks& Looks();

    const host::Host& registered_;
    const Scene& scene_;
    std::unique_ptr<ControlLooks> looks_;         // made when first needed
    std::optional<std::vector<BoundParam>> direct_; // the choosers named directly, for shown names
};

} // namespace tessel::scene
