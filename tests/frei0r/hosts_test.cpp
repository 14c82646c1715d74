// The frei0r filter in the real hosts: ffmpeg, melt and gst-launch load tessel.so through FREI0R_PATH
// and their frames are compared, byte for byte, with `tessel render` of the same scene.
//
// The sanitizer builds leave these out: an instrumented tessel.so cannot be loaded into an
// uninstrumented host program.
#if defined(TESSEL_FREI0R_PATH) && defined(TESSEL_CLI_PATH) && defined(TESSEL_REAL_HOSTS)

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace fs = std::filesystem;

namespace {

// ---- helpers --------------------------------------------------------------------------------------

constexpr int kWidth = 320, kHeight = 240;
constexpr size_t kFrameBytes = size_t(kWidth) * kHeight * 4;

struct HostRun {
    int status = -1;
    bool timed_out = false; // killed after the time limit
    std::string err;
};

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteFile(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

fs::path TempFolder(const std::string& name) {
    const fs::path dir = fs::path(TESSEL_BINARY_DIR) / "test-output" / "frei0r" / name;
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

// The program's path on PATH, or empty.
std::string FindTool(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::string list = path != nullptr ? path : "/usr/bin:/bin";
    size_t start = 0;
    while (start <= list.size()) {
        const size_t end = list.find(':', start);
        const std::string dir = list.substr(start, end == std::string::npos ? std::string::npos : end - start);
        const std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return {};
}

// Runs a program in `dir` with FREI0R_PATH at the built filter, standard input from `in` and output
// to `out` (when given), capturing stderr.
// Runs a program in `dir`; one that has not exited after `limit_s` seconds is killed and reported as
// timed out, so a host that hangs fails its test instead of stalling the suite.
HostRun Spawn(const std::vector<std::string>& args, const fs::path& dir, const std::string& in = "",
          const std::string& out = "", int limit_s = 300) {
    std::vector<std::string> env_text;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        if (entry.rfind("FREI0R_PATH=", 0) != 0 && entry.rfind("GST_REGISTRY=", 0) != 0) env_text.push_back(entry);
    }
    env_text.push_back("FREI0R_PATH=" + fs::path(TESSEL_FREI0R_PATH).parent_path().string());
    env_text.push_back("GST_REGISTRY=" + (dir / "gst-registry.bin").string()); // no stale scan of an old build
    std::vector<char*> envp;
    for (std::string& e : env_text) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> all = args;
    std::vector<char*> argv;
    for (std::string& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);

    const fs::path err = dir / "stderr.txt";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
    posix_spawn_file_actions_addopen(&actions, 0, in.empty() ? "/dev/null" : in.c_str(), O_RDONLY, 0);
    if (!out.empty()) posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    HostRun run;
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) == 0) {
        int status = 0;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(limit_s);
        while (waitpid(pid, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() >= deadline) {
                kill(pid, SIGKILL);
                waitpid(pid, &status, 0);
                run.timed_out = true;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    posix_spawn_file_actions_destroy(&actions);
    run.err = ReadFile(err);
    return run;
}

HostRun Tessel(std::vector<std::string> args, const fs::path& dir, const std::string& in = "") {
    args.insert(args.begin(), TESSEL_CLI_PATH);
    args.push_back("-q");
    return Spawn(args, dir, in);
}

// Generates `frames` frames of ffmpeg's test picture at 25 fps as raw RGBA.
void TestClip(const std::string& ffmpeg, const fs::path& dir, int frames, const std::string& file) {
    const HostRun r = Spawn({ffmpeg, "-hide_banner", "-loglevel", "error", "-f", "lavfi", "-i",
                         "testsrc=size=320x240:rate=25", "-frames:v", std::to_string(frames), "-f", "rawvideo",
                         "-pix_fmt", "rgba", "-y", file},
                        dir);
    ASSERT_EQ(r.status, 0) << r.err;
}

// The index of the first frame that differs, or -1.
int FirstDifferentFrame(const std::string& a, const std::string& b) {
    for (size_t k = 0; k * kFrameBytes < std::max(a.size(), b.size()); ++k) {
        if (a.compare(k * kFrameBytes, kFrameBytes, b, k * kFrameBytes, kFrameBytes) != 0) return int(k);
    }
    return -1;
}

int Count(const std::string& text, const std::string& needle) {
    int n = 0;
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
    return n;
}

#define REQUIRE_TOOL(var, name)                                                                            \
    const std::string var = FindTool(name);                                                              \
    if (var.empty()) GTEST_SKIP() << name << " is not installed (.ci/frei0r-hosts installs it)"

// ---- ffmpeg ---------------------------------------------------------------------------------------

// Milliseconds on "auto": every frame of a keyframed scene equals `tessel render --input-raw`.
TEST(Frei0rInFfmpeg, EveryFrameEqualsTesselRenderOfTheSameFrames) {
    REQUIRE_TOOL(ffmpeg, "ffmpeg");
    const fs::path dir = TempFolder("ffmpeg");
    WriteFile(dir / "scene.json", R"({"params": {"Standard Figure": "Heart", "Base layer": true,
        "Rotation": {"keyframes": [[0, 0], [0.2, 90]]},
        "Glow Radius": {"keyframes": [[0, 0], [0.2, 10, "ease"]]},
        "Center": {"keyframes": [[0, [100, 100]], [0.2, [200, 140]]]}}})");
    TestClip(ffmpeg, dir, 6, "in.raw");
    const HostRun filtered = Spawn({ffmpeg, "-hide_banner", "-loglevel", "error", "-f", "lavfi", "-i",
                                "testsrc=size=320x240:rate=25", "-frames:v", "6", "-vf", "frei0r=tessel:scene.json",
                                "-f", "rawvideo", "-pix_fmt", "rgba", "-y", "out.raw"},
                               dir);
    ASSERT_EQ(filtered.status, 0) << filtered.err;
    EXPECT_EQ(filtered.err, "");
    const HostRun ref = Tessel({"render", "scene.json", "--input-raw", "320x240", "--fps", "25", "--raw", "-o", "ref.raw"},
                           dir, (dir / "in.raw").string());
    ASSERT_EQ(ref.status, 0) << ref.err;
    const std::string out = ReadFile(dir / "out.raw"), expected = ReadFile(dir / "ref.raw");
    ASSERT_EQ(out.size(), 6 * kFrameBytes);
    EXPECT_EQ(FirstDifferentFrame(out, expected), -1);
    // The scene moves: no two frames alike.
    EXPECT_NE(out.compare(0, kFrameBytes, out, kFrameBytes, kFrameBytes), 0);
    EXPECT_NE(out.compare(4 * kFrameBytes, kFrameBytes, out, 5 * kFrameBytes, kFrameBytes), 0);
}

// A scene that cannot be read or is invalid: frames pass through unchanged, ffmpeg exits 0, and the
// reason is said once, naming the file (and the key).
TEST(Frei0rInFfmpeg, UnreadableOrInvalidScenePassesFramesThrough) {
    REQUIRE_TOOL(ffmpeg, "ffmpeg");
    const fs::path dir = TempFolder("ffmpeg-pass-through");
    WriteFile(dir / "invalid.json", R"({"params": {"Outline Width": 250}})");
    TestClip(ffmpeg, dir, 4, "in.raw");
    const std::string in = ReadFile(dir / "in.raw");
    struct Case {
        const char* scene;
        const char* said; // in the message
    };
    for (const Case& c : {Case{"missing.json", "missing.json"}, Case{"invalid.json", "\"Outline Width\" = 250"}}) {
        const HostRun r = Spawn({ffmpeg, "-hide_banner", "-loglevel", "error", "-f", "rawvideo", "-pix_fmt", "rgba", "-s",
                             "320x240", "-r", "25", "-i", "in.raw", "-vf", std::string("frei0r=tessel:") + c.scene,
                             "-f", "rawvideo", "-pix_fmt", "rgba", "-y", "out.raw"},
                            dir);
        EXPECT_EQ(r.status, 0) << c.scene << ": " << r.err;
        EXPECT_EQ(ReadFile(dir / "out.raw"), in) << c.scene;
        EXPECT_EQ(Count(r.err, c.said), 1) << r.err;
        EXPECT_EQ(Count(r.err, "frames pass through unchanged"), 1) << r.err;
    }
}

// ---- melt -----------------------------------------------------------------------------------------

// A control keyframed by name: frame k equals `tessel render --frame k` of the same keyframes written
// in a scene. MLT sets a frame's values on the instance and then updates it, both outside its lock,
// so with several worker threads another frame's values may be set in between: keyframes by name
// need one worker thread (keyframes in the scene file are read at the frame's time, with any number).
TEST(Frei0rInMelt, KeyframedControlByNameEqualsTesselRenderOfTheFrame) {
    REQUIRE_TOOL(melt, "melt");
    const fs::path dir = TempFolder("melt");
    WriteFile(dir / "profile", "description=320x240 25\nframe_rate_num=25\nframe_rate_den=1\nwidth=320\nheight=240\n"
                               "progressive=1\nsample_aspect_num=1\nsample_aspect_den=1\ndisplay_aspect_num=4\n"
                               "display_aspect_den=3\ncolorspace=601\n");
    // MLT interpolates the frei0r value 0..1 of "Glow Radius" (0..50 on its slider) over frames 0..4.
    WriteFile(dir / "scene.json", R"({"input": {"width": 320, "height": 240, "color": "#336699"},
        "params": {"Standard Figure": "Ellipse", "Base layer": true,
                   "Glow Radius": {"keyframes": [[0, 0], [0.16, 50]]}}})");
    // melt itself (7.12, with no filter in the chain at all) now and then exits 0 having written no frame,
    // or never exits, when the cores are busy: its main loop races the consumer thread's start and stop
    // (4 and 1 of 32 runs of the bare command, four at once). Such a run is repeated; the first run that
    // writes anything is judged, and a filter that hangs or writes nothing every time still fails.
    HostRun r;
    std::string out;
    for (int attempt = 0; attempt < 4; ++attempt) {
        fs::remove(dir / "out.raw");
        r = Spawn({melt, "-quiet", "-profile", "profile", "color:0x336699ff", "out=4", "-filter", "frei0r.tessel",
                   "Glow Radius=0=0;4=1", "Base layer=1", "Standard Figure=ellipse", "-consumer", "avformat:out.raw",
                   "f=rawvideo", "pix_fmt=rgba", "real_time=-1"},
                  dir, "", "", 60);
        out = ReadFile(dir / "out.raw");
        if (!r.timed_out && !(r.status == 0 && out.empty())) break;
    }
    ASSERT_FALSE(r.timed_out) << "melt did not finish in 60 s, four times";
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(out.size(), 5 * kFrameBytes);
    for (int k = 0; k < 5; ++k) {
        const std::string name = "ref" + std::to_string(k) + ".raw";
        const HostRun ref = Tessel({"render", "scene.json", "--frame", std::to_string(k), "--fps", "25", "--raw", "-o", name}, dir);
        ASSERT_EQ(ref.status, 0) << ref.err;
        EXPECT_EQ(out.compare(size_t(k) * kFrameBytes, kFrameBytes, ReadFile(dir / name)), 0) << "frame " << k;
    }
    EXPECT_NE(out.compare(0, kFrameBytes, out, 4 * kFrameBytes, kFrameBytes), 0); // the glow grew
}

// ---- GStreamer ------------------------------------------------------------------------------------

// Properties by name (lower case, '-' for spaces): a frame equals `tessel render` of those values.
TEST(Frei0rInGstreamer, PropertiesByNameEqualTesselRenderOfTheValues) {
    REQUIRE_TOOL(gst, "gst-launch-1.0");
    const fs::path dir = TempFolder("gstreamer");
    const HostRun r = Spawn({gst, "-q", "videotestsrc", "num-buffers=2", "pattern=solid-color", "foreground-color=0xff336699",
                         "!", "video/x-raw,format=RGBA,width=320,height=240,framerate=25/1", "!", "videoconvert", "!",
                         "frei0r-filter-tessel", "glow-radius=0.2", "standard-figure=heart", "base-layer=true",
                         "center-x=0.25", "solid-color-r=0.2", "!", "videoconvert", "!",
                         "video/x-raw,format=RGBA", "!", "filesink", "location=out.raw"},
                        dir);
    ASSERT_EQ(r.status, 0) << r.err;
    WriteFile(dir / "scene.json", R"({"input": {"width": 320, "height": 240, "color": "#336699"},
        "params": {"Standard Figure": "Heart", "Base layer": true, "Glow Radius": 10, "Center": [80, 120],
                   "Solid Color": [51, 0, 0]}})");
    const HostRun ref = Tessel({"render", "scene.json", "--raw", "-o", "ref.raw"}, dir);
    ASSERT_EQ(ref.status, 0) << ref.err;
    const std::string out = ReadFile(dir / "out.raw"), expected = ReadFile(dir / "ref.raw");
    ASSERT_EQ(out.size(), 2 * kFrameBytes);
    EXPECT_EQ(out.compare(0, kFrameBytes, expected), 0);
    EXPECT_EQ(out.compare(kFrameBytes, kFrameBytes, expected), 0);
}

} // namespace

#endif
