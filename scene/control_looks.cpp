// The controls' looks through the plug-in's supervision, and what scenes make of them.
#include "scene/control_looks.h"

#include <algorithm>
#include <cmath>
#include <set>

#include "scene/keyframes.h"
#include "scene/plugin.h"

namespace tessel::scene {

namespace {

// Distinct choices over a scene's time looked at, at most: each costs a pass of the supervision.
constexpr size_t kMostChoices = 256;

// A control counts as supervised when its definition carries the supervise flag; only such popups
// and checkboxes become choosers, and only these are reported changed in Under.
bool Supervised(const host::ParamInfo& p) {
    return (p.def.flags & PF_ParamFlag_SUPERVISE) != 0;
}

std::string Quoted(const std::string& name) {
    return "'" + name + "'";
}

// "a", "a or b", "a, b or c" (with `last` for "or").
std::string Listed(const std::vector<std::string>& names, const char* last) {
    // Joins with ", " and puts `last` before the final name: {"a","b","c"} with "or" gives "a, b
    // or c", one name stays as it is, and no names give an empty string.
    std::string text;
    for (size_t k = 0; k < names.size(); ++k) {
        if (k > 0) text += k + 1 == names.size() ? std::string(" ") + last + " " : ", ";
        text += names[k];
    }
    return text;
}

} // namespace

// ---- looks ------------------------------------------------------------------------------------------

ControlLooks::ControlLooks(const host::Host& registered) : probe_(std::make_unique<host::Host>(registered.library())) {
    // Parameter set-up must succeed before params() is read below; a refusal ends construction
    // with RenderFailure and no choosers.
    if (const PF_Err err = probe_->ParamsSetup(); err != PF_Err_NONE) {
        throw RenderFailure("the plug-in answered parameter set-up with " + DescribeError(err));
    }
    for (const host::ParamInfo& p : probe_->params()) {
        if (!Supervised(p)) continue;
        Chooser chooser;
        chooser.index = p.index;
        if (p.def.param_type == PF_Param_POPUP) {
            // Popup values are 1-based item numbers and items reading "-" are left out: items
            // {"A","-","B"} give values {1, 3}.
            for (size_t k = 0; k < p.popup_items.size(); ++k) {
                if (p.popup_items[k] != "-") chooser.values.push_back(static_cast<int32_t>(k + 1));
            }
        } else if (p.def.param_type == PF_Param_CHECKBOX) {
            chooser.values = {0, 1};
        } else {
            continue; // a supervised mask or number: its values cannot be tried one by one
        }
        choosers_.push_back(chooser);
    }
}

ControlLooks::~ControlLooks() = default;

Choices ControlLooks::Defaults() const {
    Choices choices;
    for (const Chooser& c : choosers_) {
        // Controls are numbered from 1, so control index i sits at params()[i - 1]; a popup's
        // default is its item number, a checkbox's is turned into 0 or 1.
        const PF_ParamDef& d = probe_->params()[size_t(c.index - 1)].def;
        choices.push_back(d.param_type == PF_Param_POPUP ? d.u.pd.dephault : (d.u.bd.dephault ? 1 : 0));
    }
    return choices;
}

const std::vector<Look>& ControlLooks::Under(const Choices& choices) {
    // Each distinct choice costs one pass of the supervision only once; the reference returned
    // points into `seen_`, and a std::map never moves its elements on later insertions, so callers
    // may keep it across further calls.
    if (auto it = seen_.find(choices); it != seen_.end()) {
        return it->second;
    }
    // Every chooser is set on each pass, so no value left from an earlier call to Under leaks into
    // these looks.
    host::Host& probe = *probe_;
    for (size_t c = 0; c < choosers_.size(); ++c) {
        if (probe.params()[size_t(choosers_[c].index - 1)].def.param_type == PF_Param_POPUP) {
            probe.SetPopup(choosers_[c].index, choices[c]);
        } else {
            probe.SetCheckbox(choosers_[c].index, choices[c] != 0);
        }
    }
    // As a host does when the user changes a supervised control: each is reported changed, so every
    // rule of the supervision runs with these values. Its answer changes nothing but the looks.
    for (const host::ParamInfo& p : probe.params()) {
        // Every supervised control is reported, not only choosers, so rules tied to supervised
        // numbers or masks run too.
        if (Supervised(p)) probe.UserChangedParam(p.index);
    }
    std::vector<Look> looks;
    // One look per registered control in index order, so looks[k] belongs to control k + 1.
    for (const host::ParamInfo& p : probe.params()) {
        looks.push_back({p.ui_label, p.ui_enabled});
    }
    return seen_.emplace(choices, std::move(looks)).first->second;
}

std::vector<Condition> ControlLooks::Search(const Choices& base, const std::vector<int32_t>& fixed,
                                            const std::function<bool(const std::vector<Look>&)>& wanted) {
    // Positions into choosers_ of the choosers whose control index is not in `fixed`.
    std::vector<size_t> free;
    for (size_t c = 0; c < choosers_.size(); ++c) {
        if (std::find(fixed.begin(), fixed.end(), choosers_[c].index) == fixed.end()) free.push_back(c);
    }
    std::vector<Condition> found;
    for (size_t c : free) {
        for (int32_t v : choosers_[c].values) {
            // Only real changes count: a chooser's value in `base` is skipped, since `base` itself
            // is not a condition.
            if (v == base[c]) continue;
            Choices choices = base;
            choices[c] = v;
            if (wanted(Under(choices))) found.push_back({{c, v}});
        }
    }
    // Pairs are tried only when no single change satisfies `wanted`, which keeps the number of
    // supervision passes down.
    if (!found.empty()) {
        return found;
    }
    for (size_t i = 0; i < free.size(); ++i) {
        for (size_t j = i + 1; j < free.size(); ++j) {
            const size_t a = free[i], b = free[j];
            for (int32_t va : choosers_[a].values) {
                for (int32_t vb : choosers_[b].values) {
                    // A pair where either side keeps its base value is a single change already
                    // tried, so it is skipped.
                    if (va == base[a] || vb == base[b]) continue;
                    Choices choices = base;
                    choices[a] = va;
                    choices[b] = vb;
                    if (wanted(Under(choices))) found.push_back({{a, va}, {b, vb}});
                }
            }
        }
    }
    return found;
}

const std::string& ControlLooks::LabelOf(int32_t index) const {
    return probe_->params()[size_t(index - 1)].label;
}

std::string ControlLooks::ValueName(size_t chooser, int32_t value) const {
    const host::ParamInfo& p = probe_->params()[size_t(choosers_[chooser].index - 1)];
    if (p.def.param_type == PF_Param_CHECKBOX) {
        return value ? "on" : "off";
    }
    // Popup value v names item v - 1, quoted.
    return Quoted(p.popup_items[size_t(value - 1)]);
}

// 'Solid Fill' is 'A', 'B' or 'C'; or, when that is shorter, 'Style' is not 'Outline'.
std::string ControlLooks::DescribeValues(size_t chooser, const std::vector<int32_t>& values) const {
    // Splits the chooser's values into those given and the rest: with values {1,2,3,4} and {1,2,3}
    // given, this says "'X' is not 'D'"; with {1,2} given (two against two) it says "'X' is 'A' or
    // 'B'".
    const std::vector<int32_t>& all = choosers_[chooser].values;
    std::vector<std::string> named, others;
    for (int32_t v : all) {
        (std::find(values.begin(), values.end(), v) != values.end() ? named : others).push_back(ValueName(chooser, v));
    }
    const std::string who = Quoted(LabelOf(choosers_[chooser].index));
    // The positive form is kept when every value is named or it is no longer than the negative
    // one.
    if (others.empty() || named.size() <= others.size()) {
        return who + " is " + Listed(named, "or");
    }
    if (others.size() == 1) return who + " is not " + others[0];
    if (others.size() == 2) return who + " is neither " + others[0] + " nor " + others[1];
    return who + " is none of " + Listed(others, "and");
}

std::string ControlLooks::Describe(const std::vector<Condition>& conditions) const {
    // Conditions on the same chooser (or the same two) are told together, in the order first met.
    std::vector<std::vector<size_t>> groups;
    std::vector<std::vector<const Condition*>> members;
    for (const Condition& condition : conditions) {
        std::vector<size_t> who;
        for (const auto& [chooser, value] : condition) who.push_back(chooser);
        // Groups are keyed by the list of chooser positions in the condition, so single changes of
        // one chooser and pairs of the same two choosers each form one group.
        auto it = std::find(groups.begin(), groups.end(), who);
        if (it == groups.end()) {
            groups.push_back(who);
            members.emplace_back();
            it = groups.end() - 1;
        }
        members[size_t(it - groups.begin())].push_back(&condition);
    }
    std::vector<std::string> parts;
    for (size_t g = 0; g < groups.size(); ++g) {
        std::vector<std::string> sides;
        std::set<std::pair<int32_t, int32_t>> pairs;
        // values[k] gathers, without repeats, the values found for the k-th chooser of the group.
        std::vector<std::vector<int32_t>> values(groups[g].size());
        for (const Condition* condition : members[g]) {
            for (size_t k = 0; k < condition->size(); ++k) {
                const int32_t v = (*condition)[k].second;
                if (std::find(values[k].begin(), values[k].end(), v) == values[k].end()) values[k].push_back(v);
            }
            if (condition->size() == 2) pairs.insert({(*condition)[0].second, (*condition)[1].second});
        }
        // Two choosers: told as "A is .. and B is .." when every combination of the values found
        // works; otherwise the first combination found.
        if (groups[g].size() == 2 && pairs.size() != values[0].size() * values[1].size()) {
            // Not every combination works, so only the first condition's pair is told: conditions
            // (a=1,b=2) and (a=3,b=4) make 2 pairs against 2 x 2 combinations, and only "a is 1
            // and b is 2" is said.
            values = {{(*members[g][0])[0].second}, {(*members[g][0])[1].second}};
        }
        for (size_t k = 0; k < groups[g].size(); ++k) {
            // Sorted so values are named in item order rather than the order they were found.
            std::sort(values[k].begin(), values[k].end());
            sides.push_back(DescribeValues(groups[g][k], values[k]));
        }
        // Within a group the choosers are joined by "and"; the groups are then alternatives joined
        // by "or".
        parts.push_back(Listed(sides, "and"));
    }
    return Listed(parts, "or");
}

// ---- scenes -----------------------------------------------------------------------------------------

SceneControls::SceneControls(const host::Host& registered, const Scene& scene) : registered_(registered), scene_(scene) {}

SceneControls::~SceneControls() = default;

ControlLooks& SceneControls::Looks() {
    // The probe instance is made on first use only, so scenes needing neither shown names nor
    // warnings never set up a second instance.
    if (!looks_) looks_ = std::make_unique<ControlLooks>(registered_);
    return *looks_;
}

Choices SceneControls::ChoicesAt(const std::vector<BoundParam>& bound, double time_s) const {
    // Needs `looks_` to exist already: both callers reach this only after Looks().
    Choices choices = looks_->Defaults();
    const std::vector<Chooser>& choosers = looks_->choosers();
    for (const BoundParam& b : bound) {
        for (size_t c = 0; c < choosers.size(); ++c) {
            // Values are rounded to the nearest integer (1.6 gives 2); a later setting of the same
            // chooser overwrites an earlier one.
            if (choosers[c].index == b.index) choices[c] = static_cast<int32_t>(std::lround(ValueAt(b.track, time_s)[0]));
        }
    }
    return choices;
}

std::vector<Choices> SceneControls::ChoicesOverTime(const std::vector<BoundParam>& bound, bool& complete) const {
    std::set<double> later;
    for (const BoundParam& b : bound) {
        for (const Chooser& c : looks_->choosers()) {
            // Only chooser tracks with more than one keyframe add times; a single keyframe gives
            // the same choice at every time.
            if (c.index == b.index && b.track.times_s.size() > 1) later.insert(b.track.times_s.begin(), b.track.times_s.end());
        }
    }
    // The scene's own time comes first; the std::set then gives the keyframe times in ascending
    // order without repeats.
    std::vector<Choices> all{ChoicesAt(bound, scene_.time)};
    complete = true;
    for (double t : later) {
        Choices choices = ChoicesAt(bound, t);
        if (std::find(all.begin(), all.end(), choices) != all.end()) continue;
        // The limit is hit only when a new distinct choice turns up with kMostChoices already
        // held; `complete` then tells callers some times were not looked at.
        if (all.size() == kMostChoices) {
            complete = false;
            break;
        }
        all.push_back(std::move(choices));
    }
    return all;
}

int32_t SceneControls::IndexOfShownName(const ParamSetting& setting) {
    ControlLooks& looks = Looks();
    // Built once and kept for every later key, since it depends only on the scene's settings.
    if (!direct_) {
        // The choices as the settings naming choosers by label or id give them (the choosers show
        // their own labels, so these never wait on a shown name).
        direct_.emplace();
        for (const ParamSetting& s : scene_.params) {
            // Settings whose key DirectParam does not resolve to a control are skipped here.
            const host::ParamInfo* p = DirectParam(registered_, s.key);
            if (p == nullptr) continue;
            for (const Chooser& c : looks.choosers()) {
                if (c.index == p->index) direct_->push_back(BindParam(registered_, ValueContext{}, s));
            }
        }
    }
    const std::string& key = setting.key;
    auto showing = [&](const std::vector<Look>& shown) {
        std::vector<int32_t> indices;
        for (size_t k = 0; k < shown.size(); ++k) {
            if (shown[k].label == key) indices.push_back(int32_t(k + 1));
        }
        return indices;
    };
    // Under the scene's own choices: at its time, then at each time a choice changes.
    bool complete = true;
    for (const Choices& choices : ChoicesOverTime(*direct_, complete)) {
        const std::vector<int32_t> indices = showing(looks.Under(choices));
        // The first choices (scene time first) under which exactly one control shows the name
        // decide the control.
        if (indices.size() == 1) return indices[0];
        // Two or more controls showing the same name under the same choices leave the key
        // ambiguous, so it is refused.
        if (indices.size() > 1) {
            std::vector<std::string> labels;
            for (int32_t i : indices) labels.push_back("\"" + looks.LabelOf(i) + "\"");
            throw InputError(setting.origin + ": key \"" + key + "\" is shown by " + Listed(labels, "and") +
                             " at once; expected one of their labels");
        }
    }
    // Under other choices: fine when the name belongs to one control whatever the choice.
    const Choices base = ChoicesAt(*direct_, scene_.time);
    const std::vector<Condition> found =
        looks.Search(base, {}, [&](const std::vector<Look>& shown) { return !showing(shown).empty(); });
    std::vector<int32_t> controls;
    std::vector<std::vector<Condition>> when;
    // Each condition is filed under every control it makes show the name, so one condition may
    // appear under several controls.
    for (const Condition& condition : found) {
        Choices choices = base;
        for (const auto& [chooser, value] : condition) choices[chooser] = value;
        for (int32_t index : showing(looks.Under(choices))) {
            auto it = std::find(controls.begin(), controls.end(), index);
            if (it == controls.end()) {
                controls.push_back(index);
                when.emplace_back();
                it = controls.end() - 1;
            }
            when[size_t(it - controls.begin())].push_back(condition);
        }
    }
    // A name shown by one control only, whatever other choice shows it, names that control even
    // though the scene's choices do not show it.
    if (controls.size() == 1) return controls[0];
    if (controls.size() > 1) {
        std::vector<std::string> cases;
        for (size_t k = 0; k < controls.size(); ++k) {
            cases.push_back("\"" + looks.LabelOf(controls[k]) + "\" when " + looks.Describe(when[k]));
        }
        throw InputError(setting.origin + ": key \"" + key +
                         "\" names no control under the scene's choices; it is the name shown by " +
                         Listed(cases, "and by") + "; expected such a choice in the scene, or the control's label");
    }
    // No control shows it: unknown, with the closest of every name seen.
    std::vector<std::string> names;
    // Gathers every name seen, for FindParam's message about the closest name.
    for (const Look& look : looks.Under(base)) names.push_back(look.label);
    // The predicate always answers false, so Search finds nothing and goes on to try every pair
    // too; it serves only to visit each look and collect new labels.
    looks.Search(base, {}, [&](const std::vector<Look>& shown) {
        for (const Look& look : shown) {
            if (std::find(names.begin(), names.end(), look.label) == names.end()) names.push_back(look.label);
        }
        return false;
    });
    // FindParam gets every label and shown name gathered, as the names to compare the key against.
    FindParam(registered_, setting, names); // throws: unknown key
    return 0;
}

std::vector<std::string> SceneControls::Warnings(const std::vector<ParamSetting>& settings,
                                                 const std::vector<BoundParam>& bound) {
    // With nothing bound there is nothing to warn about, and the probe instance is never made.
    if (bound.empty()) {
        return {};
    }
    ControlLooks& looks = Looks();
    bool complete = true;
    std::vector<const std::vector<Look>*> at;
    // The pointers stay valid while Under adds more choices, as std::map keeps its elements in
    // place.
    for (const Choices& choices : ChoicesOverTime(bound, complete)) at.push_back(&looks.Under(choices));
    if (!complete) {
        // When not every choice could be tried, no warning is given at all rather than a possibly
        // wrong one.
        return {}; // choices too many to try: a control may be enabled at a time not looked at
    }

    // One warning per control, naming the setting that decides its value (the last).
    std::vector<int32_t> order;
    // `order` keeps each control at its first setting; `last` maps it to the position of its last
    // binding, the one whose value holds.
    std::map<int32_t, size_t> last;
    for (size_t k = 0; k < bound.size(); ++k) {
        if (!last.count(bound[k].index)) order.push_back(bound[k].index);
        last[bound[k].index] = k;
    }
    std::vector<std::string> warnings;
    for (int32_t index : order) {
        // Position of the control's look: control index i is at [i - 1].
        const size_t k = size_t(index - 1);
        // A control enabled under any choice looked at is left without warning.
        if (std::any_of(at.begin(), at.end(), [&](const std::vector<Look>* shown) { return (*shown)[k].enabled; })) {
            continue;
        }
        // `settings` and `bound` must line up: bound[k] is the binding of settings[k].
        const ParamSetting& setting = settings[last[index]];
        // A key made only of digits names the control by id, so the control's label is shown
        // instead.
        const bool digits = setting.key.find_first_not_of("0123456789") == std::string::npos;
        const std::string name = Quoted(digits ? looks.LabelOf(index) : setting.key);
        // The control itself is fixed, so when it is a chooser the search never changes its own
        // value to enable it.
        const std::vector<Condition> enabling = looks.Search(
            ChoicesAt(bound, scene_.time), {index}, [&](const std::vector<Look>& shown) { return shown[k].enabled; });
        // Reads as "ORIGIN: 'NAME' has no effect unless ..." or, when no single or paired change
        // enables it, "... under any choice of the other controls".
        warnings.push_back(setting.origin + ": " + name + " has no effect " +
                           (enabling.empty() ? std::string("under any choice of the other controls")
                                             : "unless " + looks.Describe(enabling)));
    }
    return warnings;
}

} // namespace tessel::scene
