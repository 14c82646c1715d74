// tessel in pipes and on special files: -o -, render -, FIFOs, devices and symlinks written through
// (never replaced), the system's reason for a failed write, the extension check, and no temporary
// file left behind by SIGTERM.
#ifdef TESSEL_CLI_PATH

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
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

// A test's own folder, with a "scratch" folder for the command's captured output.
fs::path TempFolder(const std::string& name) {
    // The scratch folder sits inside the test's folder, so it counts as one of the five entries
    // checked after each run.
    fs::path dir = tessel::testing::TestFolder("streams", name);
    fs::create_directories(dir / "scratch");
    return dir;
}

std::string ReadText(const fs::path& path) { return tessel::testing::ReadFileBytes(path); }

// A PNG of the default scene's size, given as bytes.
bool IsDefaultFramePng(const std::string& bytes, const fs::path& scratch) {
    // ReadPng takes a path, so the bytes go to a file in scratch first. Any PngError, such as
    // empty or partial output, counts as "not the default frame".
    const fs::path file = scratch / "check.png";
    std::ofstream(file, std::ios::binary) << bytes;
    try {
        const tessel::PngImage image = tessel::ReadPng(file.string());
        return image.width == 640 && image.height == 360;
    } catch (const tessel::PngError&) {
        return false;
    }
}

bool Is(const fs::path& path, fs::file_type type) {
    // symlink_status does not follow links, so a link reports symlink rather than its target's
    // type. This is how a link replaced by a regular file would show.
    return fs::symlink_status(path).type() == type;
}

TEST(CliStreams, OutputsAreWrittenThroughAndNeverReplaced) {
    const fs::path dir = TempFolder("outputs");
    const fs::path scratch = dir / "scratch";
    const fs::path fifo = dir / "frame.fifo", link = dir / "link.png", link_fifo = dir / "fifo-link.png",
                   regular = dir / "regular.png";
    // Every case below depends on the FIFO existing, so a failed mkfifo stops the test here.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    fs::create_symlink(fifo, link_fifo);
    // The target starts as "old". A frame found in it at the end can only have come through the
    // link.
    std::ofstream(regular) << "old";
    fs::create_symlink(regular, link);

    struct Case {
        const char* name;
        std::string output;
        bool read_fifo;        // a reader takes the frame from the FIFO
        bool png_on_stdout;    // the frame arrives on standard output
    };
    // Only "-" should put a PNG on standard output. For every other case the test expects none
    // there.
    const Case cases[] = {
        {"standard output", "-", false, true},
        {"a FIFO with a reader", fifo.string(), true, false},
        {"a symlink to a FIFO", link_fifo.string(), true, false},
        {"/dev/null", "/dev/null", false, false},
        {"a symlink to a regular file", link.string(), false, false},
    };
    for (const Case& c : cases) {
        std::string from_fifo;
        std::thread reader;
        if (c.read_fifo) {
            // Opening a FIFO for writing waits for a reader, so the reader starts before the
            // command. It fills from_fifo by reference and is read only after the join.
            reader = std::thread([&] { from_fifo = ReadText(fifo); });
        }
        const CliResult run = RunCli(Call({"render", "-o", c.output}), scratch.string());
        // No thread was started when read_fifo is false, and joinable() skips the join then.
        if (reader.joinable()) reader.join();
        EXPECT_EQ(run.status, 0) << c.name << ": " << run.err;
        EXPECT_EQ(IsDefaultFramePng(run.out, scratch), c.png_on_stdout) << c.name;
        if (c.read_fifo) {
            EXPECT_TRUE(IsDefaultFramePng(from_fifo, scratch)) << c.name;
        }
        // Nothing was replaced, and nothing but the frame was left behind.
        EXPECT_TRUE(Is(fifo, fs::file_type::fifo)) << c.name;
        EXPECT_TRUE(Is(link_fifo, fs::file_type::symlink)) << c.name;
        EXPECT_TRUE(Is(link, fs::file_type::symlink)) << c.name;
        EXPECT_TRUE(Is("/dev/null", fs::file_type::character)) << c.name;
        // The five entries are the FIFO, the two links, regular.png and scratch. A temporary file
        // left beside an output would make six.
        EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 5) << c.name;
    }
    // Through the symlink, the file it names got the frame.
    EXPECT_TRUE(IsDefaultFramePng(ReadText(regular), scratch));
}

TEST(CliStreams, SceneFromStandardInputResolvesPathsInTheCurrentFolder) {
    const fs::path dir = TempFolder("stdin_scene");
    fs::copy_file(fs::path(TESSEL_SOURCE_DIR) / "examples" / "texture.png", dir / "tex.png");
    std::ofstream(dir / "scratch" / "scene.json")
        << R"({"input": {"width": 64, "height": 48}, "params": {"Solid Fill": "Texture Layer Fill",
              "Solid Texture Layer": "tex.png"}})";
    CliCall call = Call({"render", "-", "-o", "out.png"});
    // The scene comes from scratch/scene.json on standard input, while the command runs in dir. So
    // "tex.png" and "out.png" resolve against dir, where the texture was copied.
    call.folder = dir.string();
    call.stdin_path = (dir / "scratch" / "scene.json").string();
    const CliResult run = RunCli(call, (dir / "scratch").string());
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(tessel::ReadPng((dir / "out.png").string()).width, 64);

    // An error names standard input as the scene's source.
    std::ofstream(dir / "scratch" / "scene.json") << R"({"depth": 12})";
    const CliResult bad = RunCli(call, (dir / "scratch").string());
    EXPECT_EQ(bad.status, 2);
    EXPECT_NE(bad.err.find("(standard input): depth = 12"), std::string::npos) << bad.err;
}

TEST(CliStreams, FailedWritesAndWrongNamesSayWhy) {
    const fs::path dir = TempFolder("failures");
    struct Case {
        std::vector<std::string> args;
        int status;
        const char* message;
    };
    // Writes to /dev/full fail with ENOSPC, giving status 1 and the system's reason. The remaining
    // cases are refused with status 2: a wrong extension for the mode, or several frames to "-".
    const Case cases[] = {
        {{"render", "-o", "/dev/full"}, 1, "cannot write '/dev/full': No space left on device"},
        {{"render", "-o", (dir / "x.jpg").string()}, 2, "expected a name ending in .png (tessel writes PNG pictures), not .jpg"},
        {{"render", "--raw", "-o", (dir / "x.png").string()}, 2, "expected a name ending in .raw"},
        {{"make-texture", "-o", (dir / "t.tif").string()}, 2, "expected a name ending in .png"},
        {{"render", "--frames", "0:2", "-o", "-"}, 2, "-o - takes one PNG frame"},
    };
    for (const Case& c : cases) {
        const CliResult run = RunCli(Call(c.args), (dir / "scratch").string());
        EXPECT_EQ(run.status, c.status) << c.message << ": " << run.err;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    }
    // The name is checked before anything is created, so no x.jpg may appear.
    EXPECT_FALSE(fs::exists(dir / "x.jpg"));
}

TEST(CliStreams, SigtermDuringALargePngWriteLeavesNoTemporaryFile) {
    const fs::path dir = TempFolder("sigterm");
    // A 4096 x 4096 picture makes the write last long enough for the polling below to see the
    // temporary file.
    std::ofstream(dir / "scratch" / "big.json")
        << R"({"input": {"width": 4096, "height": 4096, "color": "#336699ff"}, "quality": "draft",
              "params": {"Solid Fill": "Four Color Circle Gradient", "Horizontal Size": 200, "Vertical Size": 200,
                         "Center": [2048, 2048], "Style": "Solid"}})";
    const CliCall call = Call({"render", (dir / "scratch" / "big.json").string(), "-o", (dir / "big.png").string()});
    const std::string out = (dir / "scratch" / "out.txt").string(), err = (dir / "scratch" / "err.txt").string();
    const int pid = tessel::testing::StartCli(call, out, err);
    ASSERT_GT(pid, 0);
    // Wait for the temporary file to appear, then stop the program.
    bool seen = false;
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    // The loop ends when the file is seen, after 120 seconds, or when kill(pid, 0) fails because
    // the process is gone.
    while (!seen && std::chrono::steady_clock::now() < give_up && kill(pid, 0) == 0) {
        for (const auto& entry : fs::directory_iterator(dir)) {
            // rfind(prefix, 0) == 0 tests whether the name starts with ".tessel-".
            seen = seen || entry.path().filename().string().rfind(".tessel-", 0) == 0;
        }
        if (!seen) std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    // SIGTERM is sent even if the file was never seen. WaitCli then reaps the process before the
    // assertion can end the test.
    kill(pid, SIGTERM);
    const int status = tessel::testing::WaitCli(pid);
    ASSERT_TRUE(seen) << "the temporary file never showed; status " << status << ": " << ReadText(err);
    // Death by signal is reported as 128 plus its number, for example 143 where SIGTERM is 15.
    EXPECT_EQ(status, 128 + SIGTERM) << ReadText(err);
    // Killed before the rename, no picture; killed just after it, the whole picture. Never a
    // temporary file.
    for (const auto& entry : fs::directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        EXPECT_TRUE(name == "scratch" || name == "big.png") << name;
    }
    if (fs::exists(dir / "big.png")) {
        // A height of 4096 shows that the whole picture was renamed into place, not a partial one.
        EXPECT_EQ(tessel::ReadPng((dir / "big.png").string()).height, 4096) << "a partial picture was put in place";
    }
}

} // namespace

#endif // TESSEL_CLI_PATH
