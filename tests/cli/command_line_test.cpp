// The tessel command's manners: --version, per-command help, one-line usage errors, the installed
// layout, bench's default scene and first frame, the gallery's output folder, the README's scene.
#ifdef TESSEL_CLI_PATH

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "host/png_io.h"
#include "support/cli_run.h"
#include "support/test_files.h"

namespace fs = std::filesystem;
using tessel::testing::Call;
using tessel::testing::CliCall;
using tessel::testing::CliResult;
using tessel::testing::RunCli;

namespace {

// Gives each test its own folder named after the test, grouped under "command_line", so files
// written by one test cannot be picked up by another.
fs::path TempFolder(const std::string& name) { return tessel::testing::TestFolder("command_line", name); }
// Returns the file's whole content as a string; the README test then searches it with a regex.
std::string ReadText(const fs::path& path) { return tessel::testing::ReadFileBytes(path); }

// Returns the text after the last newline once trailing newlines are dropped; for example
// "a\nb\n\n" becomes "a\nb" and yields "b", text with no newline comes back whole, and empty text
// gives empty.
std::string LastLine(const std::string& text) {
    std::string s = text;
    while (!s.empty() && s.back() == '\n') s.pop_back();
    // When no newline remains, find_last_of gives npos and the substring starts at 0; otherwise it
    // starts one past that newline.
    return s.substr(s.find_last_of('\n') == std::string::npos ? 0 : s.find_last_of('\n') + 1);
}

// The seven commands the help test walks; each must appear in the general help and have its own
// help page.
const char* const kCommands[] = {"render", "params", "info", "bench", "gallery", "make-texture", "help"};

// ---- version and help -----------------------------------------------------------------------------

TEST(CliVersion, ShowsTheVersionThePluginPathAndThePiPLVersions) {
    const fs::path dir = TempFolder("version");
    const CliResult run = RunCli(Call({"--version"}), dir.string());
    ASSERT_EQ(run.status, 0) << run.err;
    // With std::regex's default grammar, ^ matches only at the very start of the output, so the
    // version line must be the first line printed.
    EXPECT_TRUE(std::regex_search(run.out, std::regex(R"(^tessel \d+\.\d+\n)"))) << run.out;
    // The plug-in path must be echoed exactly as built, followed by a newline.
    EXPECT_NE(run.out.find(std::string("plug-in: ") + TESSEL_PLUGIN_PATH + "\n"), std::string::npos) << run.out;
    // The plug-in version line is compared word for word, including the hex value in brackets.
    EXPECT_NE(run.out.find("plug-in version: 1.0.0, stage 3, build 0 (0x00080600)\n"), std::string::npos) << run.out;
    EXPECT_TRUE(std::regex_search(run.out, std::regex(R"(\nPiPL version: \d+\.\d+\n)"))) << run.out;

    // Without a plug-in to read, the program's own version still shows, and the status says what failed.
    const CliResult missing = RunCli(Call({"--version", "--plugin", (dir / "none.AEX").string()}, false), dir.string());
    // Status 2 is the same code the usage errors use, while the program's own version line is
    // still printed first on stdout.
    EXPECT_EQ(missing.status, 2);
    EXPECT_TRUE(std::regex_search(missing.out, std::regex(R"(^tessel \d+\.\d+\n)"))) << missing.out;
    EXPECT_NE(missing.err.find("cannot load the plug-in"), std::string::npos) << missing.err;
}

TEST(CliHelp, EveryCommandHasItsOwnHelp) {
    const fs::path dir = TempFolder("help");
    // The general help is captured once; "help" with no command must print exactly the same text.
    const CliResult general = RunCli(Call({"--help"}), dir.string());
    ASSERT_EQ(general.status, 0);
    EXPECT_EQ(RunCli(Call({"help"}), dir.string()).out, general.out);
    for (const char* command : kCommands) {
        // Each command must start its own two-space indented line and be followed by a space, so a
        // name cannot match only as the start of a longer word.
        EXPECT_NE(general.out.find(std::string("\n  ") + command + " "), std::string::npos) << command;
        const CliResult help = RunCli(Call({"help", command}), dir.string());
        EXPECT_EQ(help.status, 0) << command;
        // rfind with position 0 checks that the output starts with the usage line for that
        // command.
        EXPECT_EQ(help.out.rfind(std::string("usage: tessel ") + command, 0), 0u) << help.out;
        EXPECT_NE(help.out, general.out) << command;
        // "COMMAND --help" must print the same page as "help COMMAND", with the same status.
        const CliResult flag = RunCli(Call({command, "--help"}), dir.string());
        EXPECT_EQ(flag.status, 0) << command;
        EXPECT_EQ(flag.out, help.out) << command;
    }
    // Each command's help lists its own options and no other command's.
    const std::string render = RunCli(Call({"help", "render"}), dir.string()).out;
    EXPECT_NE(render.find("--set"), std::string::npos);
    // render takes a frame range A:B while bench takes a count N; each page must show only its own
    // form.
    EXPECT_NE(render.find("--frames A:B"), std::string::npos);
    EXPECT_EQ(render.find("--frames N"), std::string::npos);
    EXPECT_NE(RunCli(Call({"help", "bench"}), dir.string()).out.find("--frames N"), std::string::npos);
    // --set belongs to render and params, and must not leak into info's page.
    EXPECT_EQ(RunCli(Call({"help", "info"}), dir.string()).out.find("--set"), std::string::npos);
}

TEST(CliUsage, ErrorsAreOneLineNamingTheArgument) {
    const fs::path dir = TempFolder("usage");
    struct Case {
        std::vector<std::string> args;
        const char* line; // the whole of stderr, less the newline
    };
    // Each case lists the arguments and the exact single line stderr must hold; the suggested help
    // command names the subcommand when one was recognised and falls back to `tessel --help`
    // otherwise.
    const Case cases[] = {
        {{}, "tessel: no command given; see `tessel --help`"},
        {{"rendr"}, "tessel: unknown command \"rendr\"; see `tessel --help`"},
        {{"help", "nope"}, "tessel: help: unknown command \"nope\"; see `tessel --help`"},
        {{"render", "--fo"}, "tessel: render: unknown option \"--fo\"; see `tessel help render`"},
        {{"info", "--set", "Style=Solid"}, "tessel: info: option \"--set\" does not apply to info; see `tessel help info`"},
        {{"render", "-o"}, "tessel: render: -o needs a value: -o PATH; see `tessel help render`"},
        {{"bench", "--frames", "0"},
         "tessel: bench: --frames \"0\": expected a whole number from 1 to 100000; see `tessel help bench`"},
        {{"info", "extra"}, "tessel: info: unexpected argument \"extra\"; see `tessel help info`"},
        {{"render", "a.json", "b.json", "-o", "x.png"}, "tessel: render: unexpected argument \"b.json\"; see `tessel help render`"},
        {{"--version=2"}, "tessel: --version takes no value; see `tessel --help`"},
        {{"render"}, "tessel: render: missing the output: -o OUT.png (or a pattern for --frames, or -o - with --raw); see `tessel help render`"},
        // Options before the command belong to it: the complaint is about the missing output.
        {{"--plugin", TESSEL_PLUGIN_PATH, "render", "scene.json"},
         "tessel: render: missing the output: -o OUT.png (or a pattern for --frames, or -o - with --raw); see `tessel help render`"},
        {{"gallery"}, "tessel: gallery: missing the output folder: -o DIR; see `tessel help gallery`"},
    };
    // For every case the exit status is 2, stderr is exactly that line plus one newline, and
    // nothing reaches stdout.
    for (const Case& c : cases) {
        const CliResult run = RunCli(Call(c.args, false), dir.string());
        EXPECT_EQ(run.status, 2) << c.line;
        EXPECT_EQ(run.err, std::string(c.line) + "\n");
        EXPECT_EQ(run.out, "") << c.line;
    }
}

TEST(CliUsage, OptionsGoBeforeOrAfterTheCommandAndTakeInlineValues) {
    const fs::path dir = TempFolder("option_places");
    // "--plugin=" and the macro are adjacent literals joined at compile time; render with no scene
    // argument must still succeed and write the inline --output path.
    const CliResult run =
        RunCli(Call({"--plugin=" TESSEL_PLUGIN_PATH, "render", "--output=" + (dir / "a.png").string()}, false),
               dir.string());
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(fs::exists(dir / "a.png"));
}

// ---- flags over the scene ------------------------------------------------------------------------

TEST(CliOverrides, SizeDepthQualityAndInputReplaceTheScenes) {
    const fs::path dir = TempFolder("overrides");
    // The temporary ofstream is closed at the end of the statement, so the scene is on disk before
    // any run: a 20x10 black input layer at depth 8.
    std::ofstream(dir / "scene.json") << R"({"input": {"width": 20, "height": 10, "color": "#000000"}, "depth": 8})";
    fs::copy_file(fs::path(TESSEL_SOURCE_DIR) / "examples" / "texture.png", dir / "layer.png");
    struct Case {
        std::vector<std::string> flags;
        int width, height, bit_depth;
        // Four 16-bit samples (RGBA) so that both 8-bit and 16-bit output fit the same check.
        std::array<uint16_t, 4> corner; // the top left pixel, outside the figure
    };
    const Case cases[] = {
        {{}, 20, 10, 8, {0, 0, 0, 255}},
        {{"--size", "64x48", "--input", "red"}, 64, 48, 8, {255, 0, 0, 255}},
        {{"--input", "#00f", "--depth", "16", "--quality", "draft"}, 20, 10, 16, {0, 0, 65535, 65535}},
        {{"--input", "layer.png"}, 256, 256, 8, {40, 90, 160, 255}}, // relative to the current folder
    };
    for (const Case& c : cases) {
        // The same two --set values go into every case, so only the appended flags differ between
        // them; the corner field relies on the top-left pixel lying outside the figure.
        CliCall call = Call({"render", "scene.json", "-o", "out.png", "--set", "Center=[-5000, -5000]", "--set", "Base layer=true"});
        call.args.insert(call.args.end(), c.flags.begin(), c.flags.end());
        // Setting the folder to dir lets the relative scene.json, out.png and layer.png resolve
        // there, as the case comment says.
        call.folder = dir.string();
        const CliResult run = RunCli(call, dir.string());
        ASSERT_EQ(run.status, 0) << run.err;
        const tessel::PngImage image = tessel::ReadPng((dir / "out.png").string());
        EXPECT_EQ(image.width, c.width);
        EXPECT_EQ(image.height, c.height);
        EXPECT_EQ(image.bit_depth, c.bit_depth);
        // The first four samples of rgba are the top-left pixel; for example #00f at depth 16
        // gives {0, 0, 65535, 65535}, the full 16-bit scale in blue and alpha.
        EXPECT_EQ((std::array<uint16_t, 4>{image.rgba[0], image.rgba[1], image.rgba[2], image.rgba[3]}), c.corner);
    }
    // A sequence takes them too: every frame at the overridden size and depth.
    CliCall frames = Call({"render", "scene.json", "-o", "f_%d.png", "--frames", "0:2", "--size", "7x5", "--depth", "16"});
    frames.folder = dir.string();
    ASSERT_EQ(RunCli(frames, dir.string()).status, 0);
    for (const char* name : {"f_0.png", "f_1.png"}) {
        const tessel::PngImage image = tessel::ReadPng((dir / name).string());
        // width*100+height packs both sides into one number: 7x5 gives 7*100+5 = 705.
        EXPECT_EQ(image.width * 100 + image.height, 705) << name;
        EXPECT_EQ(image.bit_depth, 16) << name;
    }
}

TEST(CliOverrides, BadValuesAreUsageErrorsNamingTheValue) {
    const fs::path dir = TempFolder("overrides_bad");
    // The picture-backed scene exists for the --size case, which must be refused because the input
    // is a file rather than one colour.
    std::ofstream(dir / "picture.json") << R"({"input": "layer.png"})";
    fs::copy_file(fs::path(TESSEL_SOURCE_DIR) / "examples" / "texture.png", dir / "layer.png");
    struct Case {
        std::vector<std::string> args;
        const char* line; // the whole of stderr, less the newline
    };
    const Case cases[] = {
        {{"render", "-o", "x.png", "--size", "64"},
         "tessel: render: --size \"64\": expected WxH, the layer's size in pixels (1 to 16384 each); see `tessel help render`"},
        {{"bench", "--size", "0x5"},
         "tessel: bench: --size \"0x5\": expected WxH, the layer's size in pixels (1 to 16384 each); see `tessel help bench`"},
        {{"params", "--depth", "12"}, "tessel: params: --depth \"12\": expected 8 or 16; see `tessel help params`"},
        {{"render", "-o", "x.png", "--quality", "best"},
         "tessel: render: --quality \"best\": expected high or draft; see `tessel help render`"},
        {{"render", "-o", "x.png", "--input", "#ff000"},
         "tessel: render: --input \"#ff000\": expected a PNG picture or a colour (#rgb, #rrggbb, #rrggbbaa or a CSS "
         "colour name such as red); there is no such file; see `tessel help render`"},
        {{"render", "-o", "x.png", "--input", "redd"},
         "tessel: render: --input \"redd\": expected a PNG picture or a colour (#rgb, #rrggbb, #rrggbbaa or a CSS "
         "colour name such as red); there is no such file; see `tessel help render`"},
        {{"render", "-o", "-", "--raw", "--input-raw", "4x4", "--input", "red"},
         "tessel: render: --input and --input-raw both give the input layer; expected one of them; see `tessel help render`"},
        {{"render", "picture.json", "-o", "x.png", "--size", "8x8"},
         "tessel: render: --size sets the size of a layer of one colour; the input is a picture (give --input COLOUR "
         "too, or resize the picture); see `tessel help render`"},
        {{"info", "--depth", "16"}, "tessel: info: option \"--depth\" does not apply to info; see `tessel help info`"},
    };
    // Unlike the usage test, these calls use Call's default form, yet a bad value must still end
    // with status 2 and exactly one stderr line.
    for (const Case& c : cases) {
        CliCall call = Call(c.args);
        call.folder = dir.string();
        const CliResult run = RunCli(call, dir.string());
        EXPECT_EQ(run.status, 2) << c.line;
        EXPECT_EQ(run.err, std::string(c.line) + "\n");
    }
    // Each render case fails before writing anything, so x.png never appears.
    EXPECT_FALSE(fs::exists(dir / "x.png"));
}

// ---- names as people type them ----------------------------------------------------------------

TEST(CliNames, TrimmedKeysCssColoursAndSuggestions) {
    const fs::path dir = TempFolder("names");
    // The key " Solid Color " carries spaces that must be trimmed, and --set below adds spaces
    // around "=" and the value.
    std::ofstream(dir / "scene.json") << R"({"params": {" Solid Color ": "red", "Outline Color": "#0f8"}})";
    const CliResult run =
        RunCli(Call({"params", (dir / "scene.json").string(), "--set", "Outline Width = 5", "--set", "Style= Solid"}),
               dir.string());
    ASSERT_EQ(run.status, 0) << run.err;
    // A CSS name becomes #ff0000 and the short form #0f8 widens to #00ff88 in the listing; the
    // width 5 and the choice Solid must show in their columns.
    for (const char* shown : {"#ff0000", "#00ff88", "  5  ", "(Solid)"}) {
        EXPECT_NE(run.out.find(shown), std::string::npos) << shown;
    }
    struct Case {
        const char* scene;
        const char* message;
    };
    // Each misspelling must be named and paired with the nearest valid key or choice; the first
    // scene appears twice to check both parts of one message.
    const Case cases[] = {
        {R"({"params": {"Standard Figur": "Box"}})", R"(unknown key "Standard Figur")"},
        {R"({"params": {"Standard Figur": "Box"}})", R"(did you mean "Standard Figure"?)"},
        {R"({"params": {"Outline Widht": 3}})", R"(did you mean "Outline Width"?)"},
        {R"({"params": {"Solid Colour": "red"}})", R"(did you mean "Solid Color"?)"},
        {R"({"params": {"Style": "Outlin"}})", R"(did you mean "Outline"?)"},
        {R"({"parms": {}})", R"(did you mean "params"?)"},
        {R"({"params": {"Solid Color": "reddish"}})", R"(expected a colour "#rrggbb", "#rgb", a CSS colour name)"},
    };
    for (const Case& c : cases) {
        // Opening without append truncates, so each case fully replaces the previous scene.
        std::ofstream(dir / "scene.json") << c.scene;
        const CliResult bad = RunCli(Call({"params", (dir / "scene.json").string()}), dir.string());
        EXPECT_EQ(bad.status, 2) << c.scene;
        EXPECT_NE(bad.err.find(c.message), std::string::npos) << bad.err << "expected: " << c.message;
    }
}

TEST(CliNames, ShownNamesInScenesAndSetAndWarningsForDisabledControls) {
    const fs::path dir = TempFolder("shown_names");
    std::ofstream(dir / "scene.json") << R"({"params": {"Solid Fill": "Two Color Linear Gradient", "Solid Bottom Color": "#0000ff"}})";
    // The scene and --set use the names "Solid Bottom Color" and "Extrude Top Color"; the listing
    // must still show those values, with nothing on stderr.
    const CliResult run =
        RunCli(Call({"params", (dir / "scene.json").string(), "--set", "Extrude Top Color = red"}), dir.string());
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    // The value given under "Solid Bottom Color" appears on row 24, listed as "Solid Unused Color
    // 2".
    EXPECT_TRUE(std::regex_search(run.out, std::regex(R"(\n +24 .*Solid Unused Color 2 +#0000ff )"))) << run.out;
    EXPECT_TRUE(std::regex_search(run.out, std::regex(R"(\n +50 .*Extrude Unused Color 2 +#ff0000 )"))) << run.out;

    // A value the choices leave without effect: a warning on stderr, once, and the render goes on.
    const CliResult warned = RunCli(Call({"render", (dir / "scene.json").string(), "-o", (dir / "a.png").string(), "--set",
                                          "Solid Texture Layer=null", "--set", "Solid Texture Layer=null"}),
                                    dir.string());
    EXPECT_EQ(warned.status, 0) << warned.err;
    EXPECT_EQ(warned.err, "tessel: warning: --set: 'Solid Texture Layer' has no effect unless 'Solid Fill' is "
                          "'Texture Layer Fill'\n");
    EXPECT_TRUE(fs::exists(dir / "a.png"));
    // With Solid Fill switched to Texture Layer Fill in the same call, the texture setting takes
    // effect and no warning is printed; no scene file is given here.
    const CliResult enabled = RunCli(Call({"render", "-o", (dir / "b.png").string(), "--set",
                                           "Solid Texture Layer=null", "--set", "Solid Fill=Texture Layer Fill"}),
                                     dir.string());
    EXPECT_EQ(enabled.status, 0) << enabled.err;
    EXPECT_EQ(enabled.err, "");
}

// ---- installed layout -----------------------------------------------------------------------------

TEST(CliInstall, InstalledTesselFindsItsPluginRelativeToItself) {
    const fs::path prefix = TempFolder("install");
    fs::create_directories(prefix / "bin");
    fs::create_directories(prefix / "lib" / "tessel");
    // Copies the built program and plug-in into a bin / lib/tessel layout under a fresh prefix.
    fs::copy_file(TESSEL_CLI_PATH, prefix / "bin" / "tessel");
    fs::copy_file(TESSEL_PLUGIN_PATH, prefix / "lib" / "tessel" / "CRVTessel.AEX");
    CliCall call = Call({"--version"}, false);
    call.program = (prefix / "bin" / "tessel").string();
    // TESSEL_PLUGIN is set to empty, so the plug-in path reported must come from the lookup
    // relative to the copied binary.
    call.env = {{"TESSEL_PLUGIN", ""}};
    const CliResult run = RunCli(call, prefix.string());
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("plug-in: " + (prefix / "lib" / "tessel" / "CRVTessel.AEX").string() + "\n"),
              std::string::npos)
        << run.out;

    // A copy with no plug-in beside it or under ../lib/tessel says so, and how to name one.
    fs::remove(prefix / "lib" / "tessel" / "CRVTessel.AEX");
    // The same program, environment and folder are reused; only the arguments change once the
    // plug-in is removed.
    call.args = {"render", "-o", (prefix / "x.png").string()};
    const CliResult lost = RunCli(call, prefix.string());
    // The failure uses status 2 and the message must point to --plugin PATH as the way out.
    EXPECT_EQ(lost.status, 2);
    EXPECT_NE(lost.err.find("cannot load the plug-in"), std::string::npos) << lost.err;
    EXPECT_NE(lost.err.find("--plugin PATH"), std::string::npos) << lost.err;
}

// ---- bench, gallery, README -----------------------------------------------------------------------

TEST(CliBench, WithoutASceneTimesTheDefaultSceneAndShowsTheFirstFrame) {
    const fs::path dir = TempFolder("bench_default");
    // No scene is given, so bench runs its default scene for two frames.
    const CliResult run = RunCli(Call({"bench", "--frames", "2"}), dir.string());
    ASSERT_EQ(run.status, 0) << run.err;
    // regex_match needs the whole last line to fit: three timings with three decimals, the frame
    // count echoed as 2, and peak memory with one decimal.
    EXPECT_TRUE(std::regex_match(
        LastLine(run.out),
        std::regex(R"(median_ms=\d+\.\d{3} min_ms=\d+\.\d{3} first_ms=\d+\.\d{3} frames=2 peak_rss_mb=\d+\.\d)")))
        << run.out;
}

TEST(CliGallery, WritesOnlyItsTwoSheetsIntoTheOutputFolder) {
    const fs::path dir = TempFolder("gallery");
    fs::create_directories(dir / "scratch");
    // The working folder is a separate empty scratch folder, so any stray file written relative to
    // it would show up in the listing.
    const CliResult run = RunCli(Call({"gallery", "-o", (dir / "sheets").string()}), (dir / "scratch").string());
    ASSERT_EQ(run.status, 0) << run.err;
    std::set<std::string> written;
    // Collects every path under the test folder, relative to it, so that it can be compared
    // against the exact set expected.
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
        written.insert(fs::relative(entry.path(), dir).string());
    }
    // Exactly the two sheets in the output folder and an untouched scratch folder; any extra file
    // fails the comparison.
    EXPECT_EQ(written, (std::set<std::string>{"scratch", "sheets", "sheets/effects.png", "sheets/figures.png"}));
}

// The scene shown in the README, saved where the README says, renders without a word on stderr.
TEST(CliReadme, SampleSceneRendersAsPasted) {
    const fs::path dir = TempFolder("readme");
    const std::string readme = ReadText(fs::path(TESSEL_SOURCE_DIR) / "README.md");
    std::smatch match;
    // The lazy [\s\S]*? takes the first json fence after the heading, and the group stops at the
    // first backtick, which ends the block.
    ASSERT_TRUE(std::regex_search(readme, match, std::regex(R"(A scene file \(all keys optional\)[\s\S]*?```json\n([^`]*)```)")));
    std::ofstream(dir / "scene.json") << match[1].str();
    // Links the examples folder beside the scene so that relative paths inside the README sample
    // resolve.
    fs::create_directory_symlink(fs::path(TESSEL_SOURCE_DIR) / "examples", dir / "examples");
    CliCall call = Call({"render", "scene.json", "-o", "scene.png"});
    call.folder = dir.string();
    const CliResult run = RunCli(call, dir.string());
    EXPECT_EQ(run.status, 0) << run.err;
    // An empty stderr means the pasted sample raises no warnings, such as for controls that have
    // no effect.
    EXPECT_EQ(run.err, "");
    EXPECT_TRUE(fs::exists(dir / "scene.png"));
}

} // namespace

#endif // TESSEL_CLI_PATH
