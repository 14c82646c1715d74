// The tessel command, run as a program: scene parsing and its messages, the parameter listing,
// downsampling, the atomic write, golden renders at both depths, info and bench.
#ifdef TESSEL_CLI_PATH

#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/socket.h>
#include <unistd.h>
#include <sys/wait.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "host/png_io.h"

// posix_spawn takes the child's environment explicitly, so passing this variable lets tessel
// inherit the test's own environment.
extern char** environ;

namespace fs = std::filesystem;

namespace {

// ---- helpers --------------------------------------------------------------------------------------

struct CliRun {
    // Stays -1 when posix_spawn itself fails. Otherwise it is the program's exit code, or 128 plus
    // the signal number when a signal ended it, so a crash never reads as one of the 0, 1 or 2
    // exits the tests expect.
    int status = -1; // exit status
    std::string out, err;
};

// Reads the whole file as bytes. A file that cannot be opened yields an empty string rather than
// an error, which is also what a failed spawn leaves in `out` and `err`.
std::string ReadText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

fs::path TempFolder(const std::string& name) {
    // Each test gets its own folder under the build tree, emptied first so files from an earlier
    // run cannot satisfy or upset a check. FailedRenderWritesNoFile, for one, counts what is left
    // in its folder.
    fs::path dir = fs::path(TESSEL_BINARY_DIR) / "test-output" / "cli" / name;
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

// Runs tessel with the arguments (the plug-in given explicitly), capturing stdout and stderr.
CliRun Tessel(std::vector<std::string> args, const fs::path& dir) {
    // posix_spawn does not search PATH, so the first argument is the full path of the built
    // tessel, which the child also sees as argv[0].
    std::vector<std::string> all = {TESSEL_CLI_PATH};
    all.insert(all.end(), args.begin(), args.end());
    // Appended after the test's own arguments, so every run uses the built plug-in rather than the
    // usual search.
    all.push_back("--plugin");
    all.push_back(TESSEL_PLUGIN_PATH);
    std::vector<char*> argv;
    // argv points into the strings of `all`, so `all` must not change from here until the spawn,
    // since a reallocation would leave the pointers dangling.
    for (std::string& a : all) {
        argv.push_back(a.data());
    }
    // The exec-family argument vector must end with a null pointer.
    argv.push_back(nullptr);
    // Output goes to files in the test folder rather than pipes, so nothing has to read while the
    // child runs and a long listing cannot stall it on a full pipe.
    const fs::path out = dir / "stdout.txt", err = dir / "stderr.txt";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Opens the files in the child as descriptors 1 and 2, truncating them so nothing from an
    // earlier run remains.
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    CliRun run;
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0) {
        int status = 0;
        waitpid(pid, &status, 0);
        // For example, a child killed by signal 11 reports 139.
        run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    posix_spawn_file_actions_destroy(&actions);
    run.out = ReadText(out);
    run.err = ReadText(err);
    // Removed so these capture files never count as leftovers in a folder listing or mix with the
    // files a command writes.
    fs::remove(out);
    fs::remove(err);
    return run;
}

void WriteText(const fs::path& path, const std::string& text) {
    // Truncates or creates the file. A failed open writes nothing and reports nothing.
    std::ofstream(path, std::ios::binary) << text;
}

// A small opaque PNG for texture and input layers.
void WriteTestPng(const fs::path& path, int32_t w, int32_t h) {
    tessel::PngImage image;
    image.width = w;
    image.height = h;
    // Four uint16_t channels per pixel; the size_t casts keep the product from overflowing
    // int32_t.
    image.rgba.resize(size_t(w) * size_t(h) * 4);
    for (size_t i = 0; i < image.rgba.size(); i += 4) {
        // Red ramps with the pixel index modulo 200, blue mirrors it and green is fixed, all
        // within 0..255 and fully opaque. For example, pixel 0 is (0, 90, 255, 255) and pixel 5 is
        // (5, 90, 250, 255).
        image.rgba[i] = uint16_t((i / 4) % 200);
        image.rgba[i + 1] = 90;
        image.rgba[i + 2] = uint16_t(255 - (i / 4) % 200);
        image.rgba[i + 3] = 255;
    }
    tessel::WritePng(path.string(), image);
}

// Splits a listing line at runs of two or more spaces.
std::vector<std::string> Columns(const std::string& line) {
    std::vector<std::string> cols;
    // Splitting only at two or more spaces keeps a single-spaced label such as "Horizontal Size"
    // in one column.
    static const std::regex gap(" {2,}");
    // Leading spaces are dropped first, since a gap at the start of the line would otherwise
    // produce an empty first column and shift every other column. A line of nothing but spaces is
    // kept whole and gives fewer than ten columns.
    std::string trimmed = line.substr(line.find_first_not_of(' ') == std::string::npos ? 0 : line.find_first_not_of(' '));
    // Submatch -1 makes the iterator yield the text between matches, that is, the columns.
    for (std::sregex_token_iterator it(trimmed.begin(), trimmed.end(), gap, -1), end; it != end; ++it) {
        cols.push_back(*it);
    }
    return cols;
}

// The parameter lines of `tessel params`, by index (1..69): their columns.
std::vector<std::vector<std::string>> ParamRows(const std::string& listing) {
    // Seventy slots so that a parameter index can be used directly; slot 0 stays unused. A row
    // that never appears stays empty, which the tests catch by asserting ten columns before
    // indexing.
    std::vector<std::vector<std::string>> rows(70);
    std::istringstream in(listing);
    std::string line;
    while (std::getline(in, line)) {
        const std::vector<std::string> cols = Columns(line);
        // A parameter row has the ten columns named by Column and starts with a number. Headers,
        // item lines and the summary fail one test or the other.
        if (cols.size() >= 10 && std::regex_match(cols[0], std::regex("[0-9]+"))) {
            const int index = std::stoi(cols[0]);
            // Indexes outside 1..69 are ignored rather than written past the end of `rows`.
            if (index >= 1 && index <= 69) {
                rows[size_t(index)] = cols;
            }
        }
    }
    return rows;
}

// The order of a listing row's ten columns, used as indexes into the vectors from ParamRows.
enum Column { kIndex, kId, kType, kLabel, kValue, kDefault, kValid, kSlider, kFlags, kState };

// ---- scene parsing ------------------------------------------------------------------------------

TEST(CliScene, EachValueKindReachesTheHost) {
    const fs::path dir = TempFolder("values");
    // The texture named by "Solid Texture Layer" must be a readable PNG, or the scene is refused,
    // as ErrorsNameTheKeyTheValueAndWhatWasExpected shows.
    WriteTestPng(dir / "tex.png", 8, 8);
    // The scene uses every form of value: numbers, a boolean, a colour as [r, g, b] and as
    // "#rrggbb", points, popup items by name in any case and by number, a mask by its number, a
    // layer by file, and "997" naming a control by id. Each vertex of the mask is six numbers.
    WriteText(dir / "scene.json", R"({
      "input": {"width": 200, "height": 100, "color": "#10203040"},
      "masks": [{"vertices": [[10, 10, 10, 10, 10, 10], [90, 10, 90, 10, 90, 10], [50, 80, 50, 80, 50, 80]]}],
      "params": {
        "Horizontal Size": 120.5, "Star Node Count": 7, "Rotation": -45, "Base layer": true,
        "Solid Color": [1, 2, 3], "Outline Color": "#A0B0C0", "Center": [10.25, 20],
        "Style": "outline over fill", "Solid Fill": 3, "997": 12, "Figure Path": 1,
        "Solid Texture Layer": "tex.png", "Extrude Fill": "Texture Layer Fill", "Outline Width": 100,
        "Star Internal Size": -100, "Callout Anchor": [-5, 300], "Blurriness": 1
      }
    })");
    // The --set options are applied after the scene's params, so Blurriness shows 2.25 rather than
    // the scene's 1.
    const CliRun run = Tessel({"params", (dir / "scene.json").string(), "--set", "Blurriness=2.25", "--set",
                            "Rasterization=false", "--set", "Glow Color=#ffffff"},
                           dir);
    ASSERT_EQ(run.status, 0) << run.err;
    const auto rows = ParamRows(run.out);
    struct Case {
        int index;
        const char* value;
    };
    // Each case is the expected text of the value column. For example, [1, 2, 3] shows as
    // "#010203", and the lower-case "outline over fill" still selects item 4. Key "997" reaches
    // index 4, whose id column is 997 in ListsTheSixtyNineControlsWithTheirIds.
    const Case cases[] = {
        {6, "120.5"}, {9, "7"}, {13, "-45"}, {14, "on"}, {23, "#010203"}, {33, "#a0b0c0"}, {5, "10.25, 20"},
        {17, "4 (Outline Over Fill)"}, {22, "3 (Two Color Linear Gradient)"}, {4, "12 (Callout)"},
        {3, "mask 1"}, {28, "layer 1"}, {48, "10 (Texture Layer Fill)"}, {40, "100"}, {10, "-100"},
        {11, "-5, 300"}, {19, "2.25"} /* --set overrides the scene */, {18, "off"}, {66, "#ffffff"},
        // untouched parameters keep their defaults; points in pixels of the 200 x 100 layer
        {7, "100"}, {29, "0"}, {60, "135"}, {24, "#00ff00"}, {27, "0"}, {38, "none"},
    };
    for (const Case& c : cases) {
        // ASSERT rather than EXPECT, so a missing row stops the test before kValue indexes an
        // empty vector.
        ASSERT_EQ(rows[size_t(c.index)].size(), 10u) << "index " << c.index << "\n" << run.out;
        EXPECT_EQ(rows[size_t(c.index)][kValue], c.value) << "index " << c.index;
    }
}

TEST(CliScene, ErrorsNameTheKeyTheValueAndWhatWasExpected) {
    // The PNG-named text file feeds the case whose input is "text.png", which must fail as "not a
    // PNG file" rather than as unreadable.
    const fs::path dir = TempFolder("errors");
    WriteText(dir / "text.png", "not a picture");
    struct Case {
        std::string scene;            // the scene file's text
        std::vector<std::string> sets; // --set options
        std::string message;          // expected part of stderr
    };
    // Each message names the key path, its value as JSON and what was expected; for example,
    // {"depth": 12} gives "depth = 12: expected 8 or 16". The 1e400 case overflows a double, so
    // the JSON reader itself refuses the text.
    const Case cases[] = {
        {R"({"colour": 1})", {}, R"((scene) = "colour": expected only the keys input, depth, quality)"},
        {R"({"depth": 12})", {}, "depth = 12: expected 8 or 16"},
        {R"({"quality": "best"})", {}, R"(quality = "best": expected "high" or "draft")"},
        {R"({"downsample": [[2, 1], [1, 1]]})", {}, "downsample[0] = [2,1]: expected [[x numerator"},
        {R"({"time": -1})", {}, "time = -1: expected a time in seconds"},
        {R"({"input": {"width": 0}})", {}, "input.width = 0: expected a whole number of pixels from 1 to 16384"},
        {R"({"input": {"color": "#12345"}})", {}, R"(input.color = "#12345": expected a colour)"},
        {R"({"input": "missing.png"})", {}, R"(input = "missing.png": expected a readable PNG picture)"},
        {R"({"input": "text.png"})", {}, "not a PNG file"},
        {R"({"masks": [{"vertices": [[1, 2, 3, 4, 5]]}]})", {}, "masks[0].vertices[0] = [1,2,3,4,5]: expected six numbers"},
        {R"({"params": {"Colour": 1}})", {}, R"(params: unknown key "Colour": expected a control's label)"},
        {R"({"params": {"base layer": true}})", {}, R"(did you mean "Base layer"?)"},
        {R"({"params": {"Outline Width": 250}})", {}, R"(params."Outline Width" = 250: expected a number from 0 to 100)"},
        {R"({"params": {"Star Internal Size": -100.5}})", {}, "expected a number from -100 to 100"},
        {R"({"params": {"Star Node Count": 4.5}})", {}, R"("Star Node Count" = 4.5: expected a whole number from 3 to 100)"},
        {R"({"params": {"Base layer": 1}})", {}, R"("Base layer" = 1: expected true or false)"},
        {R"({"params": {"Solid Color": "#12g456"}})", {}, R"("Solid Color" = "#12g456": expected a colour "#rrggbb")"},
        {R"({"params": {"Solid Color": [1, 2, 300]}})", {}, R"("Solid Color" = [1,2,300]: expected a colour)"},
        {R"({"params": {"Center": [1]}})", {}, R"("Center" = [1]: expected a point [x, y])"},
        {R"({"params": {"Style": "Dotted"}})", {}, R"("Style" = "Dotted": expected one of "Solid", "Outline")"},
        {R"({"params": {"Solid Fill": 2}})", {}, R"("Solid Fill" = 2: expected one of "One Color Solid Fill")"},
        {R"({"params": {"Figure Path": 2}})", {}, R"("Figure Path" = 2: expected 0 (no mask): the scene has no masks)"},
        {R"({"params": {"Solid Texture Layer": "nope.png"}})", {}, R"("Solid Texture Layer" = "nope.png": expected a readable PNG)"},
        {R"({"params": {"0": 1}})", {}, R"(key "0": id 0 is shared)"},
        {R"({"params": {"Info": 1}})", {}, R"(key "Info" names the custom control "Info", which holds no value)"},
        {R"({"params": {"Rotation": "45"}})", {}, R"("Rotation" = "45": expected an angle in degrees)"},
        {R"({"params": )", {}, "not valid JSON"},
        {R"({"params": {"Center": [1e400, 2]}})", {}, "not valid JSON: [json.exception.out_of_range.406] number overflow"},
        {"{}", {"Style"}, R"(--set "Style": expected "LABEL=VALUE")"},
        {"{}", {"Outline Width=-1"}, R"(--set."Outline Width" = -1: expected a number from 0 to 100)"},
    };
    // The output file is refilled with a marker before each case, so any write by a refused
    // command, partial or whole, shows up.
    const fs::path out = dir / "out.png";
    for (const Case& c : cases) {
        WriteText(dir / "scene.json", c.scene);
        WriteText(out, "untouched");
        std::vector<std::string> args = {"render", (dir / "scene.json").string(), "-o", out.string()};
        for (const std::string& s : c.sets) {
            args.push_back("--set");
            args.push_back(s);
        }
        const CliRun run = Tessel(args, dir);
        // Every refusal of input exits with status 2, while a failed render exits with 1, as
        // FailedRenderWritesNoFile checks.
        EXPECT_EQ(run.status, 2) << c.scene << "\n" << run.err;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << "stderr: " << run.err << "expected: " << c.message;
        EXPECT_EQ(ReadText(out), "untouched") << c.scene;
    }
    // A scene path that cannot be read: the reason, not a complaint about its text.
    const std::pair<fs::path, std::string> unreadable[] = {
        {dir / "missing.json", "cannot open the scene file: No such file or directory"},
        {dir, "cannot read the scene: Is a directory"},
    };
    // A scene path that is missing, or is a folder, is reported with the system's reason for not
    // reading it.
    for (const auto& [path, message] : unreadable) {
        const CliRun run = Tessel({"render", path.string(), "-o", out.string()}, dir);
        EXPECT_EQ(run.status, 2) << path;
        EXPECT_NE(run.err.find(message), std::string::npos) << "stderr: " << run.err;
        EXPECT_EQ(ReadText(out), "untouched") << path;
    }
}

// ---- tessel params --------------------------------------------------------------------------------

TEST(CliParams, ListsTheSixtyNineControlsWithTheirIds) {
    const fs::path dir = TempFolder("params");
    const CliRun run = Tessel({"params"}, dir);
    ASSERT_EQ(run.status, 0) << run.err;
    // The expected id column, by parameter index. Slot 0 is a placeholder that the loop never
    // reads. Id 0 occurs at many indexes, which is why a scene key "0" is refused as shared.
    const int ids[70] = {
        -1,  0,   0,   998, 997, 996, 995, 994, 993, 992, 991, 969, 968, 990, 989, 0,   0,   988,
        980, 979, 0,   0,   920, 987, 919, 918, 917, 915, 916, 986, 0,   0,   911, 985, 914, 913,
        912, 910, 909, 908, 984, 983, 982, 981, 0,   0,   897, 889, 896, 895, 894, 893, 892, 898,
        891, 890, 888, 0,   0,   904, 907, 906, 905, 903, 0,   0,   902, 900, 899, 0,
    };
    const auto rows = ParamRows(run.out);
    for (int index = 1; index <= 69; ++index) {
        ASSERT_EQ(rows[size_t(index)].size(), 10u) << "index " << index << "\n" << run.out;
        EXPECT_EQ(rows[size_t(index)][kId], std::to_string(ids[index])) << "index " << index;
    }
    struct Case {
        int index;
        const char* type;
        const char* label;
        const char* dflt;
        const char* valid;
        const char* slider;
    };
    // Expected type, label, default, valid range and slider range columns; "-" stands where a
    // column does not apply to that type.
    const Case cases[] = {
        {1, "custom control", "Info", "1000 x 24 control", "-", "-"},
        {4, "popup", "Standard Figure", "6 (Wow! Star)", "-", "-"},
        {5, "point", "Center", "50%, 50%", "-", "-"},
        {6, "fixed slider", "Horizontal Size", "150", "0 to 20000", "0 to 200"},
        {9, "integer slider", "Star Node Count", "5", "3 to 100", "3 to 100"},
        {10, "fixed slider", "Star Internal Size", "50", "-100 to 100", "-100 to 100"},
        {14, "checkbox", "Base layer", "off (\"Composite On Original\")", "-", "-"},
        {17, "popup", "Style", "3 (Outline Over Wide Fill)", "-", "-"},
        {24, "colour", "Solid Unused Color 2", "#00ff00", "-", "-"},
        {28, "layer", "Solid Texture Layer", "none", "-", "-"},
        {48, "popup", "Extrude Fill", "5 (Four Color Linear Gradient)", "-", "-"},
        {53, "angle", "Extrude Direction", "45", "any", "-"},
        {69, "group end", "(end of group)", "-", "-", "-"},
    };
    for (const Case& c : cases) {
        const auto& row = rows[size_t(c.index)];
        EXPECT_EQ(row[kType], c.type) << c.index;
        EXPECT_EQ(row[kLabel], c.label) << c.index;
        EXPECT_EQ(row[kDefault], c.dflt) << c.index;
        EXPECT_EQ(row[kValid], c.valid) << c.index;
        EXPECT_EQ(row[kSlider], c.slider) << c.index;
    }
    // The popup's items appear on a line of their own as "number name", separated by " | ", with
    // item 2 listed as "-".
    EXPECT_NE(run.out.find("items: 1 One Color Solid Fill | 2 - | 3 Two Color Linear Gradient"), std::string::npos);
    // The summary line states both counts; the test pins the one-apart figures exactly as printed.
    EXPECT_NE(run.out.find("69 parameters registered, 70 reported"), std::string::npos);
}

TEST(CliParams, ShowsTheSupervisedLabelsAndStates) {
    // The scene picks figure "Tag", style "Solid" and a two-colour fill. The plug-in's supervision
    // then renames some controls and disables others, and the listing's state column reports that.
    const fs::path dir = TempFolder("params_state");
    WriteText(dir / "scene.json",
              R"({"params": {"Standard Figure": "Tag", "Style": "Solid", "Solid Fill": "Two Color Linear Gradient"}})");
    const CliRun run = Tessel({"params", (dir / "scene.json").string()}, dir);
    ASSERT_EQ(run.status, 0) << run.err;
    const auto rows = ParamRows(run.out);
    struct Case {
        int index;
        const char* state;
    };
    // The state reads "enabled", "disabled", or "enabled, shown as" plus the label the plug-in
    // set. For example, index 24, registered as "Solid Unused Color 2", shows as "Solid Bottom
    // Color".
    const Case cases[] = {
        {8, "enabled, shown as \"Tag Cut Size\""},
        {9, "disabled"},
        {11, "enabled"},
        {12, "disabled"},
        {23, "enabled, shown as \"Solid Top Color\""},
        {24, "enabled, shown as \"Solid Bottom Color\""},
        {25, "disabled"},
        {40, "disabled"},
        {6, "enabled"},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(rows[size_t(c.index)].size(), 10u) << c.index;
        EXPECT_EQ(rows[size_t(c.index)][kState], c.state) << "index " << c.index;
    }
}

// ---- renders --------------------------------------------------------------------------------------

// Bounding box of the pixels with alpha > 0: left, top, right, bottom (exclusive).
std::array<int, 4> OpaqueBox(const tessel::PngImage& image) {
    // Starts inverted (left = width, top = height, right = bottom = 0), so the first opaque pixel
    // sets all four edges. A fully transparent image keeps left greater than right.
    std::array<int, 4> box{image.width, image.height, 0, 0};
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            // The alpha channel is the fourth of the four values of pixel (x, y), in row-major
            // order.
            if (image.rgba[(size_t(y) * size_t(image.width) + size_t(x)) * 4 + 3] > 0) {
                box = {std::min(box[0], x), std::min(box[1], y), std::max(box[2], x + 1), std::max(box[3], y + 1)};
            }
        }
    }
    return box;
}

TEST(CliRender, DownsampledFrameIsSmallerWithTheFigureInTheSamePlace) {
    // downsample is [[x numerator, x denominator], [y numerator, y denominator]]. The frame size
    // is rounded up: 321 / 2 = 160.5 gives 161, 181 / 2 = 90.5 gives 91, and 321 / 4 = 80.25 gives
    // 81.
    const fs::path dir = TempFolder("downsample");
    struct Case {
        const char* downsample;
        int width, height;
        int scale_num, scale_den_x, scale_den_y; // the frame's scale against full size, per axis
    };
    const Case cases[] = {
        {"[[1, 1], [1, 1]]", 321, 181, 1, 1, 1},
        {"[[1, 2], [1, 2]]", 161, 91, 1, 2, 2},
        {"[[1, 4], [1, 2]]", 81, 91, 1, 4, 2},
    };
    // Filled by the full-size case, which must stay first in `cases` because the later cases are
    // measured against it.
    std::array<int, 4> full{};
    for (const Case& c : cases) {
        WriteText(dir / "scene.json", std::string(R"({"input": {"width": 321, "height": 181}, "downsample": )") +
                                          c.downsample +
                                          R"(, "params": {"Standard Figure": "Box", "Style": "Solid", "Center": [100, 60],
                                          "Horizontal Size": 80, "Vertical Size": 40, "Solid Color": "#ffffff"}})");
        const fs::path out = dir / "out.png";
        const CliRun run = Tessel({"render", (dir / "scene.json").string(), "-o", out.string()}, dir);
        ASSERT_EQ(run.status, 0) << run.err;
        const tessel::PngImage image = tessel::ReadPng(out.string());
        EXPECT_EQ(image.width, c.width) << c.downsample;
        EXPECT_EQ(image.height, c.height) << c.downsample;
        const std::array<int, 4> box = OpaqueBox(image);
        // At full size the box is checked absolutely: 80 x 40 around (100, 60) spans x 60..140 and
        // y 40..80, each within a pixel.
        if (c.scale_den_x == 1) {
            full = box;
            // The box is 80 x 40 around (100, 60).
            EXPECT_NEAR(box[0], 60, 1);
            EXPECT_NEAR(box[2], 140, 1);
            EXPECT_NEAR(box[1], 40, 1);
            EXPECT_NEAR(box[3], 80, 1);
            continue;
        }
        // Even k are the x edges (left, right) and odd k the y edges. For example, at [[1, 4], [1,
        // 2]] left 60 becomes 15 and top 40 becomes 20, each within one pixel.
        for (int k = 0; k < 4; ++k) {
            const double scale = double(c.scale_num) / (k % 2 == 0 ? c.scale_den_x : c.scale_den_y);
            EXPECT_NEAR(box[size_t(k)], full[size_t(k)] * scale, 1.0) << c.downsample << " edge " << k;
        }
    }
}

TEST(CliRender, DownsampleShrinksTheLayerByAreaAveraging) {
    const fs::path dir = TempFolder("area_average");
    // Four pixels in a row: opaque red, faint green, opaque blue-grey, transparent.
    tessel::PngImage input;
    input.width = 4;
    input.height = 1;
    // Four pixels: (200, 0, 0, 255), (0, 100, 0, 51), (10, 20, 30, 255) and (0, 0, 0, 0).
    input.rgba = {200, 0, 0, 255, 0, 100, 0, 51, 10, 20, 30, 255, 0, 0, 0, 0};
    tessel::WritePng((dir / "row.png").string(), input);
    struct Case {
        const char* downsample;
        std::vector<uint16_t> rgba; // the frame: the shrunk layer, the figure lying far outside
    };
    // First half: red = 200 * 255 / (255 + 51) = 166.7, giving 167; green = 100 * 51 / 306 = 16.7,
    // giving 17; alpha = 306 / 2 = 153. Thirds: the first output pixel covers p0 fully and half of
    // p1, so alpha = (255 + 25.5) / 1.5 = 187 and red = 51000 / 280.5 = 181.8, giving 182.
    const Case cases[] = {
        // halves: (p0 + p1) / 2 weighted by alpha, then (p2 + p3) / 2 with alpha 127.5 rounded up
        {"[[1, 2], [1, 1]]", {167, 17, 0, 153, 10, 20, 30, 128}},
        // thirds of two pixels: weights 2:1, 1:2, and the last pixel clipped to the transparent p3
        {"[[2, 3], [1, 1]]", {182, 9, 0, 187, 9, 27, 27, 187, 0, 0, 0, 0}},
        {"[[1, 1], [1, 1]]", input.rgba},
    };
    for (const Case& c : cases) {
        WriteText(dir / "scene.json", std::string(R"({"input": "row.png", "downsample": )") + c.downsample +
                                          R"(, "params": {"Base layer": true, "Center": [-5000, -5000]}})");
        const fs::path out = dir / "out.png";
        const CliRun run = Tessel({"render", (dir / "scene.json").string(), "-o", out.string()}, dir);
        ASSERT_EQ(run.status, 0) << run.err;
        const tessel::PngImage image = tessel::ReadPng(out.string());
        // Compared exactly, so any change in weighting or rounding fails here.
        EXPECT_EQ(image.rgba, c.rgba) << c.downsample;
    }
}

TEST(CliRender, FailedRenderWritesNoFile) {
    // The output is prefilled so the test can tell that a failed render left it untouched.
    const fs::path dir = TempFolder("failed_render");
    const fs::path out = dir / "out.png";
    WriteText(out, "untouched");
    // A host with no memory to give: the render answers out of memory.
    const CliRun run = Tessel({"render", "-o", out.string(), "--host-memory", "0"}, dir);
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_NE(run.err.find("out of memory"), std::string::npos) << run.err;
    EXPECT_EQ(ReadText(out), "untouched");
    // Nothing else was left in the folder (no temporary file).
    int files = 0;
    // Tessel has already deleted its capture files, so anything besides out.png here would be a
    // temporary file left by the write.
    for (const auto& entry : fs::directory_iterator(dir)) {
        files += entry.path().filename() == "out.png" ? 0 : 1;
    }
    EXPECT_EQ(files, 0);

    // An output path in a folder that does not exist is bad input, found before rendering.
    const CliRun missing = Tessel({"render", "-o", (dir / "no" / "out.png").string()}, dir);
    EXPECT_EQ(missing.status, 2);
    EXPECT_NE(missing.err.find("expected a file in an existing folder"), std::string::npos) << missing.err;
}

TEST(CliRender, DefaultSceneIsATransparentLayerOf640By360) {
    // With no scene path tessel renders its built-in default scene.
    const fs::path dir = TempFolder("default");
    const fs::path out = dir / "out.png";
    const CliRun run = Tessel({"render", "-o", out.string()}, dir);
    ASSERT_EQ(run.status, 0) << run.err;
    const tessel::PngImage image = tessel::ReadPng(out.string());
    EXPECT_EQ(image.width, 640);
    EXPECT_EQ(image.height, 360);
    EXPECT_EQ(image.bit_depth, 8);
    // rgba[3] is the alpha of the top-left pixel.
    EXPECT_EQ(image.rgba[3], 0); // the corner is outside the figure and the layer is transparent
}

// Both PNG compressions are lossless; the small one makes smaller files; anything else is bad input.
TEST(CliRender, PngCompressionFastOrSmall) {
    // A gradient fill and a glow give the encoder enough detail for the two compressions to differ
    // in size.
    const fs::path dir = TempFolder("png_compression");
    WriteText(dir / "scene.json", R"({"input": {"width": 320, "height": 200, "color": "#204060"},
      "params": {"Base layer": true, "Glow Radius": 6, "Solid Fill": "Two Color Linear Gradient"}})");
    std::vector<uint16_t> pixels[2];
    uintmax_t bytes[2] = {};
    const char* const names[2] = {"fast", "small"};
    for (int i = 0; i < 2; ++i) {
        // Each compression writes its own file, so the pixels and sizes of both can be compared
        // afterwards.
        const fs::path out = dir / (std::string(names[i]) + ".png");
        const CliRun run = Tessel({"render", (dir / "scene.json").string(), "-o", out.string(), "--png-compression",
                                   names[i]}, dir);
        ASSERT_EQ(run.status, 0) << run.err;
        pixels[i] = tessel::ReadPng(out.string()).rgba;
        bytes[i] = fs::file_size(out);
    }
    // Decoded pixels must match exactly, which shows both compressions are lossless; only the file
    // size may differ.
    EXPECT_EQ(pixels[0], pixels[1]);
    EXPECT_LT(bytes[1], bytes[0]);
    const CliRun bad = Tessel({"render", "-o", (dir / "bad.png").string(), "--png-compression", "best"}, dir);
    EXPECT_EQ(bad.status, 2);
    EXPECT_NE(bad.err.find("--png-compression \"best\": expected fast or small"), std::string::npos) << bad.err;
    // The refused option must not create the output file.
    EXPECT_FALSE(fs::exists(dir / "bad.png"));
}

// Golden renders: one scene per depth, compared exactly. TESSEL_UPDATE_GOLDEN=1 rewrites them.
void CompareWithGolden(const std::string& name, const std::string& scene_text, int depth) {
    // Renders the scene and compares it pixel for pixel with the checked-in golden image of the
    // same name.
    const fs::path dir = TempFolder("golden_" + name);
    WriteText(dir / "scene.json", scene_text);
    const fs::path out = dir / (name + ".png");
    const CliRun run = Tessel({"render", (dir / "scene.json").string(), "-o", out.string()}, dir);
    ASSERT_EQ(run.status, 0) << run.err;
    const fs::path golden = fs::path(TESSEL_SOURCE_DIR) / "tests" / "cli" / "golden" / (name + ".png");
    const char* update = std::getenv("TESSEL_UPDATE_GOLDEN");
    // With TESSEL_UPDATE_GOLDEN=1 the render replaces the golden image and the test is skipped
    // rather than passed.
    if (update != nullptr && std::string(update) == "1") {
        fs::create_directories(golden.parent_path());
        fs::copy_file(out, golden, fs::copy_options::overwrite_existing);
        GTEST_SKIP() << "golden image rewritten: " << golden;
    }
    ASSERT_TRUE(fs::exists(golden)) << "no golden image " << golden << " (TESSEL_UPDATE_GOLDEN=1 makes it)";
    const tessel::PngImage expected = tessel::ReadPng(golden.string());
    const tessel::PngImage actual = tessel::ReadPng(out.string());
    // The depth is checked against what the scene asked for, independently of the golden image, so
    // a golden image rewritten at the wrong depth is still caught.
    ASSERT_EQ(actual.bit_depth, depth);
    ASSERT_EQ(actual.width, expected.width);
    ASSERT_EQ(actual.height, expected.height);
    ASSERT_EQ(actual.bit_depth, expected.bit_depth);
    size_t differing = 0, first = 0;
    // The diff image copies the render's size; its values are only 0 or 255, hence 8 bits.
    tessel::PngImage diff = actual;
    diff.bit_depth = 8;
    for (size_t p = 0; p < actual.rgba.size(); p += 4) {
        bool same = true;
        for (size_t c = 0; c < 4; ++c) {
            same = same && actual.rgba[p + c] == expected.rgba[p + c];
        }
        // The post-increment makes the test true only at the first differing pixel, whose index is
        // kept for the failure message.
        if (!same && differing++ == 0) {
            first = p / 4;
        }
        const uint16_t v = same ? 0 : 255;
        // Red marks a differing pixel and black a matching one, both opaque.
        diff.rgba[p] = v, diff.rgba[p + 1] = 0, diff.rgba[p + 2] = 0, diff.rgba[p + 3] = 255;
    }
    if (differing > 0) {
        tessel::WritePng((dir / (name + "_diff.png")).string(), diff);
        // Turns the pixel index into coordinates; for example, pixel 170 of a 160-wide image is
        // (10, 1).
        const size_t x = first % size_t(actual.width), y = first / size_t(actual.width);
        const uint16_t* a = &actual.rgba[first * 4];
        const uint16_t* e = &expected.rgba[first * 4];
        ADD_FAILURE() << differing << " pixels differ from " << golden << "; first at (" << x << ", " << y
                      << "): actual RGBA " << a[0] << " " << a[1] << " " << a[2] << " " << a[3] << ", expected "
                      << e[0] << " " << e[1] << " " << e[2] << " " << e[3] << "; actual and diff saved in " << dir;
    }
}

// %DEPTH% is replaced by GoldenScene, so both golden renders share one scene that differs only in
// depth.
const char kGoldenScene[] = R"({
  "input": {"width": 160, "height": 120, "color": "#204060ff"},
  "depth": %DEPTH%,
  "params": {"Standard Figure": "Callout", "Center": [70, 50], "Horizontal Size": 90, "Vertical Size": 60,
             "Callout Anchor": [140, 110], "Style": "Outline Over Wide Fill", "Outline Width": 3,
             "Solid Fill": "Three Color Linear Gradient", "Solid Fill Direction": 30,
             "Solid Color": "#ff8000", "Solid Unused Color 2": "#ffffff", "Solid Unused Color 3": "#0080ff",
             "Base layer": true, "Rotation": 10}
})";

std::string GoldenScene(int depth) {
    std::string s = kGoldenScene;
    // 7 is the length of "%DEPTH%", which must appear in the scene text or find() returns npos.
    s.replace(s.find("%DEPTH%"), 7, std::to_string(depth));
    return s;
}

TEST(CliGolden, Callout8) {
    CompareWithGolden("callout8", GoldenScene(8), 8);
}

TEST(CliGolden, Callout16) {
    CompareWithGolden("callout16", GoldenScene(16), 16);
}

// ---- info and bench ------------------------------------------------------------------------------

TEST(CliInfo, ShowsThePiPLAsRead) {
    const fs::path dir = TempFolder("info");
    // Each expected line must appear somewhere in stdout; their order is not checked.
    const CliRun run = Tessel({"info"}, dir);
    ASSERT_EQ(run.status, 0) << run.err;
    const char* const lines[] = {
        "resource:      PIPL 16000, language 1033",
        "name:          Tessel",
        "category:      Corvane Effect",
        "match name:    ADBE CRV Tessel",
        "entry point:   main",
        "version:       0x00080600 (1.0.0, stage 3, build 0)",
        "out-flags:     0x06008454 (NON_PARAM_VARY | SEQUENCE_DATA_NEEDS_FLATTENING | USE_OUTPUT_EXTENT | "
        "PIX_INDEPENDENT | CUSTOM_UI | DEEP_COLOR_AWARE | SEND_UPDATE_PARAMS_UI)",
        "companion libraries:",
    };
    for (const char* line : lines) {
        EXPECT_NE(run.out.find(line), std::string::npos) << line << "\n" << run.out;
    }
}

TEST(CliBench, LastLineHasTheTimingSummary) {
    const fs::path dir = TempFolder("bench");
    WriteText(dir / "scene.json", R"({"input": {"width": 64, "height": 48}})");
    const CliRun run = Tessel({"bench", (dir / "scene.json").string(), "--frames", "3"}, dir);
    ASSERT_EQ(run.status, 0) << run.err;
    // Drops the final newline, then keeps what follows the last remaining one. With no newline
    // left, find_last_of gives npos, npos + 1 wraps to 0, and the whole text is kept.
    std::string last = run.out.substr(0, run.out.size() - 1);
    last = last.substr(last.find_last_of('\n') + 1);
    // Three timings with exactly three decimals, the frame count asked for, and the peak memory
    // with one decimal.
    EXPECT_TRUE(std::regex_match(last, std::regex(R"(median_ms=\d+\.\d{3} min_ms=\d+\.\d{3} first_ms=\d+\.\d{3} frames=3 peak_rss_mb=\d+\.\d)")))
        << last;
}

// `tessel studio` is served by a program of its own, which the command runs in its place: its server
// answers here, refusing a port the test holds, with the studio's own message and status.
TEST(CliStudio, TheCommandRunsTheStudioProgram) {
    const fs::path dir = TempFolder("studio");
    // The test holds a listening socket on a port so the studio is certain to find that port busy.
    const int held = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(held, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // getsockname reads the address back through `length`, which is why it is a variable rather
    // than a constant.
    socklen_t length = sizeof address;
    // Port 0 in the zeroed address lets the system choose a free loopback port, read back by
    // getsockname below.
    ASSERT_EQ(bind(held, reinterpret_cast<sockaddr*>(&address), length), 0);
    // listen makes the port busy for another listener; binding alone would leave the studio's
    // outcome less certain.
    ASSERT_EQ(listen(held, 1), 0);
    ASSERT_EQ(getsockname(held, reinterpret_cast<sockaddr*>(&address), &length), 0);
    const int port = ntohs(address.sin_port);
    WriteText(dir / "scene.json", R"({"input": {"width": 64, "height": 48}})");
    const CliRun run = Tessel({"studio", (dir / "scene.json").string(), "--port", std::to_string(port)}, dir);
    // Closed only after tessel has exited, so the port stays held for the whole run.
    close(held);
    // The studio's refusal to listen arrives as its own status 2 and message, through the tessel
    // command.
    EXPECT_EQ(run.status, 2) << run.err;
    EXPECT_NE(run.err.find("cannot listen on 127.0.0.1:" + std::to_string(port)), std::string::npos) << run.err;
}

} // namespace

#endif // TESSEL_CLI_PATH
