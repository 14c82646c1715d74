// The 64-bit Windows build at work: the Windows tessel.exe, run under wine, loads the Windows
// CRVTessel.AEX, reads its PiPL from the resource, registers the parameters and renders the example
// scenes, the gallery and a set of effect scenes with the pixels of the Linux build, byte for byte.
// A failed load of the companion libraries leaves it working. Skipped without a windows-x64 build and
// wine (tests.cmake).
#ifdef TESSEL_CLI_PATH

#include <gtest/gtest.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

#include "host/png_io.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

// ---- helpers --------------------------------------------------------------------------------------

const std::string kWindowsDir = TESSEL_WINDOWS_X64_DIR;
const std::string kWine = TESSEL_WINE;

struct ProcessRun {
    int status = -1;
    std::string out, err;
};

std::string ReadText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), {});
    // The Windows C runtime writes text with CR LF line ends.
    text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
    return text;
}

fs::path TempFolder(const std::string& name) {
    fs::path dir = fs::path(TESSEL_BINARY_DIR) / "test-output" / "windows" / name;
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

// A run that has not ended after this long is killed and fails: a wine that hangs (waiting for a
// display, a dialog nobody answers) must not hold the suite. Far beyond any run's real length.
constexpr auto kRunLimit = std::chrono::minutes(5);

ProcessRun Spawn(std::vector<std::string> args, const fs::path& dir) {
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const fs::path out = dir / "stdout.txt", err = dir / "stderr.txt";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = 0;
    ProcessRun run;
    bool killed = false;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0) {
        const auto deadline = std::chrono::steady_clock::now() + kRunLimit;
        int status = 0;
        while (waitpid(pid, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                kill(pid, SIGKILL);
                waitpid(pid, &status, 0);
                killed = true;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        run.status = !killed && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    run.out = ReadText(out);
    run.err = ReadText(err);
    if (killed) run.err += "\n(killed: still running after " + std::to_string(kRunLimit.count()) + " minutes)";
    return run;
}

// The Windows tessel under wine, with the Windows plug-in unless the arguments name another.
ProcessRun WindowsTessel(std::vector<std::string> args, const fs::path& dir, const std::string& plugin = "") {
    std::vector<std::string> all = {kWine, kWindowsDir + "/tessel.exe"};
    all.insert(all.end(), args.begin(), args.end());
    all.insert(all.end(), {"--plugin", plugin.empty() ? kWindowsDir + "/CRVTessel.AEX" : plugin});
    return Spawn(all, dir);
}

ProcessRun LinuxTessel(std::vector<std::string> args, const fs::path& dir) {
    std::vector<std::string> all = {TESSEL_CLI_PATH};
    all.insert(all.end(), args.begin(), args.end());
    all.insert(all.end(), {"--plugin", TESSEL_PLUGIN_PATH});
    return Spawn(all, dir);
}

// Both pictures decoded: same size, depth and every channel value. Prints the first difference.
void ExpectSamePixels(const fs::path& linux_png, const fs::path& windows_png) {
    const tessel::PngImage a = tessel::ReadPng(linux_png.string()), b = tessel::ReadPng(windows_png.string());
    ASSERT_EQ(a.width, b.width) << windows_png;
    ASSERT_EQ(a.height, b.height) << windows_png;
    ASSERT_EQ(a.bit_depth, b.bit_depth) << windows_png;
    const auto mismatch = std::mismatch(a.rgba.begin(), a.rgba.end(), b.rgba.begin());
    if (mismatch.first != a.rgba.end()) {
        const size_t i = size_t(mismatch.first - a.rgba.begin());
        const size_t count = size_t(std::inner_product(a.rgba.begin(), a.rgba.end(), b.rgba.begin(), size_t{0},
                                                       std::plus<>(), std::not_equal_to<>()));
        ADD_FAILURE() << windows_png << ": first difference at pixel (" << (i / 4) % size_t(a.width) << ", "
                      << (i / 4) / size_t(a.width) << ") channel " << i % 4 << ": Linux " << *mismatch.first
                      << ", Windows " << *mismatch.second << "; " << count << " channel values differ";
    }
}

class WindowsBuildUnderWine : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        if (kWindowsDir.empty() || kWine.empty()) return;
        // A wine configuration of the suite's own (the WINEPREFIX given, as .ci/windows gives a temporary
        // one, or one in the build folder), quiet, without the browser and .NET add-ons, and one wine
        // server kept for the whole suite so that every run does not start its own.
        const char* given = std::getenv("WINEPREFIX");
        const std::string prefix = given != nullptr && *given != '\0' ? given : std::string(TESSEL_BINARY_DIR) + "/wineprefix";
        setenv("WINEPREFIX", prefix.c_str(), 1);
        setenv("WINEDEBUG", "-all", 1);
        // The loader itself, not the wrapper script: set as the wrapper would.
        if (fs::path(kWine).filename() == "wine64") setenv("WINELOADER", kWine.c_str(), 1);
        setenv("WINEDLLOVERRIDES", "mscoree,mshtml=", 1);
        const fs::path dir = TempFolder("wineserver");
        const fs::path server = fs::path(kWine).parent_path() / "wineserver";
        if (fs::exists(server)) Spawn({server.string(), "-p", "60"}, dir);
    }
    void SetUp() override {
        if (kWindowsDir.empty()) GTEST_SKIP() << "no windows-x64 build given (TESSEL_WINDOWS_X64_DIR)";
        if (kWine.empty()) GTEST_SKIP() << "wine not found";
    }
};

// ---- tests ------------------------------------------------------------------------------------------

TEST_F(WindowsBuildUnderWine, InfoReadsThePiPLFromTheResource) {
    const fs::path dir = TempFolder("info");
    const ProcessRun run = WindowsTessel({"info"}, dir);
    ASSERT_EQ(run.status, 0) << run.err;
    for (const char* line : {"resource:      PIPL 16000, language 1033\n", "kind:          eFKT\n",
                             "name:          Tessel\n", "category:      Corvane Effect\n",
                             "match name:    ADBE CRV Tessel\n", "entry point:   main\n",
                             "version:       0x00080600 (1.0.0, stage 3, build 0)\n"}) {
        EXPECT_NE(run.out.find(line), std::string::npos) << "missing: " << line << run.out;
    }
    EXPECT_NE(run.out.find("out-flags:     0x06008454"), std::string::npos) << run.out;
}

TEST_F(WindowsBuildUnderWine, RegistersTheParametersAsOnLinux) {
    const fs::path windows_dir = TempFolder("params-windows"), linux_dir = TempFolder("params-linux");
    const ProcessRun windows = WindowsTessel({"params"}, windows_dir);
    const ProcessRun linux_run = LinuxTessel({"params"}, linux_dir);
    ASSERT_EQ(windows.status, 0) << windows.err;
    EXPECT_NE(windows.out.find("69 parameters registered, 70 reported"), std::string::npos) << windows.out;
    EXPECT_EQ(windows.out, linux_run.out);
}

// Every example scene, and the effect scenes again at angles that are no round numbers, where the
// figure's points and the offsets and directions depend on sines and cosines.
TEST_F(WindowsBuildUnderWine, RendersEqualTheLinuxBuild) {
    struct Scene {
        std::string file;
        std::vector<std::string> sets;
    };
    std::vector<Scene> scenes;
    const fs::path examples = fs::path(TESSEL_SOURCE_DIR) / "examples";
    for (const auto& entry : fs::directory_iterator(examples)) {
        if (entry.path().extension() == ".json") scenes.push_back({entry.path().string(), {}});
    }
    std::sort(scenes.begin(), scenes.end(), [](const Scene& a, const Scene& b) { return a.file < b.file; });
    ASSERT_GE(scenes.size(), 20u);
    const std::string e = (examples / "").string();
    scenes.push_back({e + "figure_kaboom_star.json", {"Rotation=37.3", "Star Node Count=23"}});
    scenes.push_back({e + "extrusion.json", {"Rotation=-211.7", "Extrude Direction=123.45"}});
    scenes.push_back({e + "shadow.json", {"Rotation=9.99", "Shadow Direction=301.1"}});
    scenes.push_back({e + "gradient_four_color_linear.json", {"Solid Fill Direction=77.7", "Rotation=-12.5"}});
    scenes.push_back({e + "figure_cloud_with_anchor.json", {"Rotation=1234.5"}});

    const fs::path dir = TempFolder("renders");
    int k = 0;
    for (const Scene& scene : scenes) {
        const std::string name = std::to_string(k++) + "-" + fs::path(scene.file).stem().string();
        std::vector<std::string> args = {"render", scene.file};
        for (const std::string& set : scene.sets) args.insert(args.end(), {"--set", set});
        std::vector<std::string> linux_args = args, windows_args = args;
        linux_args.insert(linux_args.end(), {"-o", (dir / (name + "-linux.png")).string()});
        windows_args.insert(windows_args.end(), {"-o", (dir / (name + "-windows.png")).string()});
        const ProcessRun l = LinuxTessel(linux_args, dir);
        ASSERT_EQ(l.status, 0) << name << ": " << l.err;
        const ProcessRun w = WindowsTessel(windows_args, dir);
        ASSERT_EQ(w.status, 0) << name << ": " << w.err;
        ExpectSamePixels(dir / (name + "-linux.png"), dir / (name + "-windows.png"));
    }
}

TEST_F(WindowsBuildUnderWine, GalleryEqualsTheLinuxBuild) {
    const fs::path dir = TempFolder("gallery");
    const ProcessRun l = LinuxTessel({"gallery", "-o", (dir / "linux").string()}, dir);
    ASSERT_EQ(l.status, 0) << l.err;
    const ProcessRun w = WindowsTessel({"gallery", "-o", (dir / "windows").string()}, dir);
    ASSERT_EQ(w.status, 0) << w.err;
    for (const char* picture : {"figures.png", "effects.png"}) ExpectSamePixels(dir / "linux" / picture, dir / "windows" / picture);
}

// Companion files that are no libraries (and one missing): the loads fail, the plug-in renders on.
TEST_F(WindowsBuildUnderWine, FailedCompanionLoadLeavesThePluginWorking) {
    const fs::path dir = TempFolder("companions");
    const fs::path plugin = dir / "CRVTessel.AEX";
    fs::copy_file(kWindowsDir + "/CRVTessel.AEX", plugin);
    std::ofstream(dir / "CRVTessel.dll") << "not a library";
    const ProcessRun info = WindowsTessel({"info"}, dir, plugin.string());
    ASSERT_EQ(info.status, 0) << info.err;
    EXPECT_NE(info.out.find("CRVTessel.dll: found, does not load"), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("ZQLUtils.dll: not found"), std::string::npos) << info.out;

    const std::string scene = std::string(TESSEL_SOURCE_DIR) + "/examples/glow.json";
    const ProcessRun w = WindowsTessel({"render", scene, "-o", (dir / "windows.png").string()}, dir, plugin.string());
    ASSERT_EQ(w.status, 0) << w.err;
    const ProcessRun l = LinuxTessel({"render", scene, "-o", (dir / "linux.png").string()}, dir);
    ASSERT_EQ(l.status, 0) << l.err;
    ExpectSamePixels(dir / "linux.png", dir / "windows.png");
}

} // namespace

#endif // TESSEL_CLI_PATH
