// Names as the controls show them, read from the real plug-in's supervision: accepted as keys under
// the scene's choices, suggested for slips, and warnings for values the choices leave disabled.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/host.h"
#include "scene/animation.h"
#include "scene/plugin.h"

namespace tessel::scene {
namespace {

class SceneShownNames : public ::testing::Test {
protected:
    Plugin plugin{TESSEL_PLUGIN_PATH};

    Animation Bound(const std::string& params_json) {
        return Animation(ParseScene(Json::parse(R"({"params": )" + params_json + "}"), "test.json", "."),
                         plugin.host());
    }
    // The registered label of the control a setting's key came to name, or the error.
    std::string ControlOf(const std::string& params_json, const std::string& key) {
        try {
            const Animation animation = Bound(params_json);
            for (const ParamSetting& setting : animation.scene().params) {
                if (setting.key == key) return FindParam(plugin.host(), setting).label;
            }
            return "(no such setting)";
        } catch (const InputError& e) {
            return e.what();
        }
    }
};

TEST_F(SceneShownNames, AliasesAndSuggestions) {
    struct Case {
        const char* params;
        const char* key;
        const char* control; // the registered label, or with `refused` a part of the error
        bool refused = false;
    };
    const Case cases[] = {
        // The control showing the name under the scene's choices; the same name, another control.
        {R"({"Solid Fill": "Two Color Linear Gradient", "Solid Bottom Color": "red"})", "Solid Bottom Color",
         "Solid Unused Color 2"},
        {R"({"Solid Fill": "Three Color Linear Gradient", "Solid Bottom Color": "red"})", "Solid Bottom Color",
         "Solid Unused Color 3"},
        {R"({"Solid Fill": "Four Color Linear Gradient", "Solid Top Color": "red"})", "Solid Top Color",
         "Solid Unused Color 2"},
        {R"({"Solid Fill": "Two Color Linear Gradient", "Solid Top Color": "red"})", "Solid Top Color", "Solid Color"},
        // The choice may come after the name; a choice that changes over time counts at each time.
        {R"({"Outline Bottom Color": "red", "Style": "Outline", "Outline Fill": "Three Color Linear Gradient"})",
         "Outline Bottom Color", "Outline Unused Color 3"},
        {R"({"Solid Fill": {"keyframes": [[0, "One Color Solid Fill"], [1, "Two Color Linear Gradient"]]},
            "Solid Bottom Color": "red"})",
         "Solid Bottom Color", "Solid Unused Color 2"},
        // The default choices; a name that belongs to one control whatever the choice.
        {R"({"Extrude Top Color": "red"})", "Extrude Top Color", "Extrude Unused Color 2"},
        {R"({"Standard Figure": "Tag", "Tag Cut Size": 5})", "Tag Cut Size", "Box Round Size"},
        {R"({"Round Size": 5})", "Round Size", "Box Round Size"},
        {R"({"Standard Figure": "Callout", "Round Size": 5})", "Round Size", "Box Round Size"},
        // Several controls show it under other choices: they are named, with those choices.
        {R"({"Solid Bottom Color": "red"})", "Solid Bottom Color",
         R"(test.json: params: key "Solid Bottom Color" names no control under the scene's choices; it is the name )"
         R"(shown by "Solid Unused Color 2" when 'Solid Fill' is 'Two Color Linear Gradient' and by "Solid Unused )"
         R"(Color 3" when 'Solid Fill' is 'Three Color Linear Gradient' or 'Four Color Linear Gradient')",
         true},
        // Slips: labels and shown names alike.
        {R"({"Solid Fill": "Two Color Linear Gradient", "Solid Botom Color": "red"})", "Solid Botom Color",
         R"(unknown key "Solid Botom Color": expected a control's label, as registered or as the control shows it, or )"
         R"(its id in digits, as `tessel params` lists them (did you mean "Solid Bottom Color"?))", true},
        {R"({"solid bottom color": "red"})", "solid bottom color", R"((did you mean "Solid Bottom Color"?))", true},
        {R"({"Extrude Top Colour": "red"})", "Extrude Top Colour", R"((did you mean "Extrude Top Color"?))", true},
        {R"({"Standard Figur": "Box"})", "Standard Figur", R"((did you mean "Standard Figure"?))", true},
        {R"({"Colour": 1})", "Colour", R"(lists them)", true},
    };
    for (const Case& c : cases) {
        const std::string got = ControlOf(c.params, c.key);
        if (c.refused) {
            EXPECT_NE(got.find(c.control), std::string::npos) << c.params << "\n  got:      " << got;
        } else {
            EXPECT_EQ(got, c.control) << c.params;
        }
    }
    // A value given under a shown name reaches its control.
    Animation animation = Bound(R"({"Solid Fill": "Three Color Linear Gradient", "Solid Bottom Color": "#102030"})");
    animation.Prepare(plugin.host());
    animation.Apply(plugin.host(), TimeAt(animation.rate(), 0));
    const PF_Pixel8 color = plugin.host().value("Solid Unused Color 3").u.cd.value;
    EXPECT_EQ((std::vector<int>{color.red, color.green, color.blue}), (std::vector<int>{0x10, 0x20, 0x30}));
}

TEST_F(SceneShownNames, WarningsForValuesTheChoicesLeaveDisabled) {
    struct Case {
        const char* params;
        std::vector<std::string> warnings;
    };
    const Case cases[] = {
        {R"({"Solid Texture Layer": null})",
         {"test.json: params: 'Solid Texture Layer' has no effect unless 'Solid Fill' is 'Texture Layer Fill'"}},
        {R"({"Solid Fill": "Texture Layer Fill", "Solid Texture Layer": null})", {}},
        // Two choices needed.
        {R"({"Style": "Outline", "Solid Texture Layer": null})",
         {"test.json: params: 'Solid Texture Layer' has no effect unless 'Style' is not 'Outline' and 'Solid Fill' "
          "is 'Texture Layer Fill'"}},
        {R"({"Round Size": 5, "Callout Width": 10})",
         {"test.json: params: 'Round Size' has no effect unless 'Standard Figure' is 'Round Box', 'Tag' or 'Callout'",
          "test.json: params: 'Callout Width' has no effect unless 'Standard Figure' is 'Callout'"}},
        {R"({"Standard Figure": "Callout", "Round Size": 5, "Callout Width": 10})", {}},
        // A disabled choice; a control named by its id.
        {R"({"Style": "Outline", "Solid Fill": "Two Color Linear Gradient"})",
         {"test.json: params: 'Solid Fill' has no effect unless 'Style' is not 'Outline'"}},
        {R"({"Style": "Solid", "984": 4})", {"test.json: params: 'Outline Width' has no effect unless 'Style' is not 'Solid'"}},
        // Enabled at some time of the scene: no warning.
        {R"({"Solid Fill": {"keyframes": [[0, "One Color Solid Fill"], [2, "Texture Layer Fill"]]}, "Solid Texture Layer": null})",
         {}},
        // Controls the supervision never disables.
        {R"({"Outline Width": 3, "Glow Radius": 4, "Standard Figure": "Star"})", {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Bound(c.params).warnings(), c.warnings) << c.params;
    }
}

} // namespace
} // namespace tessel::scene
