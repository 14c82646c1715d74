// tessel render over time, run as a program: ranges against single frames, raw video against PNG
// files at both depths, frame order with several jobs, a real ffmpeg on both ends of the pipe, input
// frames from standard input and PNG sequences, and the errors (bad keyframes, failing frames, a
// closed pipe).
#ifdef TESSEL_CLI_PATH

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "host/png_io.h"

namespace fs = std::filesystem;

namespace {

// The exit status, or 128 plus the signal number as a shell reports it, together with the captured
// stderr. It stays -1 until a run fills it in.
struct Outcome {
    int status = -1;
    std::string err;
};

// A file that cannot be opened yields an empty string.
std::string ReadBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteBytes(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// The folder sits under the build directory and is emptied on each call. The checks that a file
// does not exist depend on this.
fs::path Folder(const std::string& name) {
    fs::path dir = fs::path(TESSEL_BINARY_DIR) / "test-output" / "sequence" / name;
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

// The environment assignment prefixes the CLI path, so each shell line that starts with it runs
// tessel with TESSEL_PLUGIN set.
std::string Tessel() {
    return std::string("TESSEL_PLUGIN=") + TESSEL_PLUGIN_PATH + " " + TESSEL_CLI_PATH;
}

// Runs a shell command line in `dir` (bash, with pipefail unless told otherwise); stderr of the whole
// line is captured.
Outcome Shell(const fs::path& dir, const std::string& line, bool pipefail = true) {
    const fs::path err = dir / "stderr.txt";
    // With && a failing cd skips the command line entirely.
    const std::string script = std::string(pipefail ? "set -o pipefail; " : "") + "cd '" + dir.string() + "' && " + line;
    // The script is wrapped in single quotes for bash -c, with each quote inside it turned into
    // '\'' (close, escaped quote, reopen).
    const std::string command = "bash -c '" + [&] {
        std::string quoted;
        for (char c : script) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
        return quoted;
    }() + "' 2> '" + err.string() + "'";
    const int status = std::system(command.c_str());
    Outcome run;
    // A normal exit gives its code, and death by signal N gives 128+N.
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    run.err = ReadBytes(err);
    return run;
}

// A small animated scene: a star flying across while it turns and changes colour, over a layer that
// is opaque at depth 8 and half transparent at depth 16.
std::string AnimatedScene(int depth, const std::string& input_json = "") {
    // By default the input is a 48x32 solid layer whose alpha is 80 at depth 16 and ff at depth 8.
    // Passing input_json replaces the whole input object.
    const std::string input =
        input_json.empty() ? std::string("{\"width\": 48, \"height\": 32, \"color\": \"") +
                                 (depth == 16 ? "#20304080" : "#203040ff") + "\"}"
                           : input_json;
    // At 10 fps frame n is at n/10 seconds, so frames 0 to 5 cover the keyframe times from 0 to
    // 0.5.
    return "{\"input\": " + input + ", \"depth\": " + std::to_string(depth) +
           R"(, "fps": 10, "params": {
        "Standard Figure": "Star", "Base layer": true, "Horizontal Size": 30, "Vertical Size": 30,
        "Rotation": {"keyframes": [[0, 0], [0.5, 90, "ease"]]},
        "Center": {"keyframes": [[0, [0, 16]], [0.4, [48, 16]]]},
        "Solid Color": {"keyframes": [[0, "#ff0000"], [0.3, [0, 0, 255], "hold"], [0.5, "#00ff00"]]}}})";
}

// The pixels of a PNG as raw video bytes: RGBA, 8 bits, or 16 bits little-endian.
std::string RawOfPng(const fs::path& path) {
    const tessel::PngImage image = tessel::ReadPng(path.string());
    std::string raw;
    // The low byte comes first and the high byte follows only at depth 16, which gives
    // little-endian order. At depth 8 the value already fits in one byte.
    for (uint16_t v : image.rgba) {
        raw += char(v & 0xFF);
        if (image.bit_depth == 16) raw += char(v >> 8);
    }
    return raw;
}

// A range render must give byte-identical PNGs to single-frame renders, and the raw output must be
// the pixels of those frames in order.
TEST(SequenceRender, RangeEqualsSingleFramesAndRawEqualsPng) {
    const fs::path dir = Folder("range");
    for (int depth : {8, 16}) {
        const std::string d = std::to_string(depth);
        WriteBytes(dir / ("s" + d + ".json"), AnimatedScene(depth));
        // --frames 2:5 is half-open, covering frames 2, 3 and 4. %02d zero-pads the frame number.
        Outcome run = Shell(dir, Tessel() + " render s" + d + ".json --frames 2:5 -o r" + d + "_%02d.png");
        ASSERT_EQ(run.status, 0) << run.err;
        run = Shell(dir, Tessel() + " render s" + d + ".json --frames 2:5 --raw -o r" + d + ".raw");
        ASSERT_EQ(run.status, 0) << run.err;
        std::string concatenated;
        for (int n = 2; n < 5; ++n) {
            const std::string single = "f" + d + "_" + std::to_string(n) + ".png";
            run = Shell(dir, Tessel() + " render s" + d + ".json --frame " + std::to_string(n) + " -o " + single);
            ASSERT_EQ(run.status, 0) << run.err;
            char name[32];
            // The name is built with the same %02d pattern the range render used.
            std::snprintf(name, sizeof name, "r%d_%02d.png", depth, n);
            // The files must match byte for byte, not just in pixels.
            EXPECT_EQ(ReadBytes(dir / name), ReadBytes(dir / single)) << name;
            concatenated += RawOfPng(dir / single);
        }
        EXPECT_FALSE(fs::exists(dir / ("r" + d + "_01.png")));
        EXPECT_FALSE(fs::exists(dir / ("r" + d + "_05.png")));
        // 48*32 pixels times 3 frames times depth/2 bytes per pixel, which is 4 or 8: 18432 bytes
        // at 8 bits and 36864 at 16.
        EXPECT_EQ(concatenated.size(), size_t(48 * 32 * 3 * (depth / 2)));
        EXPECT_EQ(ReadBytes(dir / ("r" + d + ".raw")), concatenated) << "depth " << depth;
        // The frames do move.
        EXPECT_NE(concatenated.substr(0, concatenated.size() / 3), concatenated.substr(concatenated.size() / 3,
                                                                                        concatenated.size() / 3));
    }
}

// Raw frames leave in frame order whichever thread writes each: the scene's small frames, and frames
// large enough that a worker writing its own frame out does so in several pieces. Over an opaque layer
// every row is converted; over a transparent one most rows are all zero and are written from one block
// of zeros instead, at both depths and through a pipe.
TEST(SequenceRender, ParallelJobsKeepFrameOrderAndPixels) {
    const fs::path dir = Folder("jobs");
    // The three runs cover an opaque 8-bit layer and a transparent layer at each depth.
    for (const auto& [depth, color] : {std::pair<int, std::string>{8, "#203040ff"}, {8, "#00000000"}, {16, "#00000000"}}) {
        WriteBytes(dir / "s.json", AnimatedScene(depth, "{\"width\": 48, \"height\": 32, \"color\": \"" + color + "\"}"));
        // The scene's own 48x32 size and a 3000x100 override, which gives large frames.
        for (const auto& [size, width, height] : {std::tuple<std::string, int, int>{"", 48, 32},
                                                  std::tuple<std::string, int, int>{" --size 3000x100", 3000, 100}}) {
            const std::string what = std::to_string(depth) + " bits over " + color + size;
            // The reference render uses one job, with stdout redirected to a file.
            Outcome run = Shell(dir, Tessel() + " render s.json" + size + " --frames 0:9 --raw --jobs 1 -o - > one.raw");
            ASSERT_EQ(run.status, 0) << run.err;
            // Four jobs write into a pipe through cat rather than into a file.
            run = Shell(dir, Tessel() + " render s.json" + size + " --frames 0:9 --raw --jobs 4 -o - | cat > four.raw");
            ASSERT_EQ(run.status, 0) << run.err;
            // %d without padding gives p_0.png to p_8.png.
            run = Shell(dir, Tessel() + " render s.json" + size + " --frames 0:9 --jobs 4 -o p_%d.png");
            ASSERT_EQ(run.status, 0) << run.err;
            const std::string one = ReadBytes(dir / "one.raw");
            // Frames 0:9 are 9 frames, so 3000x100 at 8 bits comes to 3000*100*4*9 = 10,800,000
            // bytes.
            ASSERT_EQ(one.size(), size_t(width) * size_t(height) * size_t(depth / 2) * 9) << what;
            // EXPECT_TRUE on == keeps multi-megabyte strings out of the failure message.
            EXPECT_TRUE(ReadBytes(dir / "four.raw") == one) << what;
            std::string pngs;
            for (int n = 0; n < 9; ++n) pngs += RawOfPng(dir / ("p_" + std::to_string(n) + ".png"));
            EXPECT_TRUE(pngs == one) << what;
        }
    }
}

// The input layer's frames from standard input equal the same frames as a PNG sequence, and both
// through the real ffmpeg.
TEST(SequenceRender, ParallelInputRawRoundTripsAndMatchesAPngSequence) {
    const fs::path dir = Folder("input_raw");
    std::string input;
    for (int n = 0; n < 4; ++n) {
        tessel::PngImage image;
        image.width = 48;
        image.height = 32;
        image.rgba.resize(48 * 32 * 4);
        for (size_t i = 0; i < image.rgba.size(); i += 4) {
            // The pattern changes with the pixel and with n, so every frame differs. Every value
            // stays within 0 to 255: green at most 235, blue at most 180, and alpha from 224 to
            // 255.
            image.rgba[i] = uint16_t((i / 4 * 7 + size_t(n) * 40) % 256);
            image.rgba[i + 1] = uint16_t((i / 4) % 48 * 5);
            image.rgba[i + 2] = uint16_t(n * 60);
            image.rgba[i + 3] = uint16_t(255 - (i / 4) % 32);
        }
        // File numbers start at 1 to match the sequence's "start": 1.
        tessel::WritePng((dir / ("in_" + std::to_string(n + 1) + ".png")).string(), image);
        // The raw input is the same four frames as 8-bit RGBA, one after another.
        input += RawOfPng(dir / ("in_" + std::to_string(n + 1) + ".png"));
    }
    WriteBytes(dir / "in.raw", input);
    WriteBytes(dir / "raw.json", AnimatedScene(8));
    WriteBytes(dir / "seq.json", AnimatedScene(8, R"({"sequence": "in_%d.png", "start": 1})"));

    // Without --frames, the frame count comes from standard input: four frames of 6144 bytes each.
    Outcome run = Shell(dir, Tessel() + " render raw.json --input-raw 48x32 --raw -o - --jobs 3 < in.raw > from_raw.raw");
    ASSERT_EQ(run.status, 0) << run.err;
    // Matching the raw run means frame 0 of the sequence reads in_1.png.
    run = Shell(dir, Tessel() + " render seq.json --frames 0:4 --raw -o from_seq.raw");
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string from_raw = ReadBytes(dir / "from_raw.raw");
    EXPECT_EQ(from_raw.size(), input.size());
    EXPECT_EQ(from_raw, ReadBytes(dir / "from_seq.raw"));

    // A whole video filtered: ffmpeg decodes into the pipe, ffmpeg encodes what comes out (lossless),
    // and decoding that file gives our frames back.
    run = Shell(dir, "ffmpeg -v error -f rawvideo -pix_fmt rgba -s 48x32 -r 10 -i in.raw -c:v ffv1 -y in.mkv");
    // A failure of the first ffmpeg call is reported as ffmpeg being absent.
    ASSERT_EQ(run.status, 0) << "ffmpeg (Debian package ffmpeg) is needed: " << run.err;
    // In this three-stage pipeline, pipefail makes a failure in any stage fail the whole line.
    run = Shell(dir, "ffmpeg -v error -i in.mkv -f rawvideo -pix_fmt rgba - | " + Tessel() +
                         " render raw.json --input-raw 48x32 --raw -o - | "
                         "ffmpeg -v error -f rawvideo -pix_fmt rgba -s 48x32 -r 10 -i - -c:v ffv1 -y out.mkv");
    ASSERT_EQ(run.status, 0) << run.err;
    run = Shell(dir, "ffmpeg -v error -i out.mkv -f rawvideo -pix_fmt rgba -y decoded.raw");
    ASSERT_EQ(run.status, 0) << run.err;
    // What comes back through lossless ffv1 must equal tessel's own file output, so neither pipe
    // end changes a byte.
    EXPECT_EQ(ReadBytes(dir / "decoded.raw"), from_raw);
}

TEST(SequenceRender, FfmpegDecodesTheRawPipeAtBothDepths) {
    const fs::path dir = Folder("ffmpeg");
    for (int depth : {8, 16}) {
        // rgba64le matches the little-endian 16-bit layout of the raw output.
        const std::string d = std::to_string(depth), fmt = depth == 16 ? "rgba64le" : "rgba";
        WriteBytes(dir / ("s" + d + ".json"), AnimatedScene(depth));
        Outcome run = Shell(dir, Tessel() + " render s" + d + ".json --frames 0:6 --raw -o ours" + d + ".raw");
        ASSERT_EQ(run.status, 0) << run.err;
        run = Shell(dir, Tessel() + " render s" + d + ".json --frames 0:6 --raw -o - | ffmpeg -v error -f rawvideo -pix_fmt " +
                             fmt + " -s 48x32 -r 10 -i - -c:v ffv1 -y clip" + d + ".mkv");
        ASSERT_EQ(run.status, 0) << "ffmpeg (Debian package ffmpeg) is needed: " << run.err;
        run = Shell(dir, "ffmpeg -v error -i clip" + d + ".mkv -f rawvideo -pix_fmt " + fmt + " -y back" + d + ".raw");
        ASSERT_EQ(run.status, 0) << run.err;
        const std::string ours = ReadBytes(dir / ("ours" + d + ".raw"));
        // Frames 0:6 are six frames, so the size is 36864 bytes at 8 bits.
        EXPECT_EQ(ours.size(), size_t(48 * 32 * 6 * (depth / 2)));
        EXPECT_EQ(ReadBytes(dir / ("back" + d + ".raw")), ours) << "depth " << depth;
    }
}

// Each bad scene or argument must exit with status 2, print its message and write no frame.
TEST(SequenceRender, BadKeyframesAreRefusedBeforeAnyFrame) {
    const fs::path dir = Folder("errors");
    struct Case {
        std::string scene;
        std::string args;
        std::string message; // part of stderr
    };
    // Messages quote the JSON path and the value as written, then state what was expected. An
    // empty range such as 3:3 gets the same message as a malformed range.
    const Case cases[] = {
        {R"({"params": {"Outline Width": {"keyframes": [[1, 2], [0.5, 3]]}}})", "",
         R"(params."Outline Width".keyframes[1][0] = 0.5: expected a time after the previous keyframe's 1)"},
        {R"({"params": {"Outline Width": {"keyframes": [[0, 2], [1, "wide"]]}}})", "",
         R"(params."Outline Width".keyframes[1][1] = "wide": expected a number from 0 to 100)"},
        {R"({"params": {"Style": {"keyframes": [[0, "Solid"], [1, "Dotted"]]}}})", "",
         R"(params."Style".keyframes[1][1] = "Dotted": expected one of "Solid")"},
        {R"({"params": {"Rotation": {"keyframes": [[0, 2, "bounce"]]}}})", "",
         R"(params."Rotation".keyframes[0][2] = "bounce": expected "linear", "ease" or "hold")"},
        {R"({"params": {"Rotation": {"keyframes": []}}})", "", R"(params."Rotation".keyframes = []: expected a non-empty list)"},
        {R"({"params": {"Rotation": {"keyframes": [[0, 1]], "ease": 1}}})", "", R"(expected only the key "keyframes")"},
        {R"({"masks": [{"keyframes": [[0, [[0,0,0,0,0,0]]], [1, [[0,0,0,0,0,0], [1,1,1,1,1,1]]]]}]})", "",
         "masks[0].keyframes[1][1] = [[0,0,0,0,0,0],[1,1,1,1,1,1]]: expected 1 vertices, as many as the mask's first"},
        {R"({"fps": "30/0"})", "", R"(fps = "30/0": expected frames per second)"},
        {"{}", "--frames 0:3 -o plain.png", R"(-o "plain.png": expected a file name pattern with one integer conversion)"},
        {"{}", "--frames 0:3 -o f_%s.png", R"(-o "f_%s.png": expected a conversion %d)"},
        {"{}", "--frames 3:3 -o f_%d.png", "--frames \"3:3\": expected A:B"},
        {"{}", "--input-raw 12 --raw -o -", "--input-raw \"12\": expected WxH"},
        {R"({"input": {"sequence": "nope_%03d.png"}})", "--frames 0:2 -o f_%d.png",
         "frame 0 needs the file nope_000.png, which does not exist"},
    };
    for (const Case& c : cases) {
        WriteBytes(dir / "bad.json", c.scene);
        // The default arguments write f_%d.png, so f_0.png would exist had any frame been
        // rendered.
        const std::string args = c.args.empty() ? "--frames 0:3 -o f_%d.png" : c.args;
        const Outcome run = Shell(dir, Tessel() + " render bad.json " + args);
        // Status 2 marks input refused before rendering. The failing-frame test expects 1 for
        // failures during a render.
        EXPECT_EQ(run.status, 2) << c.scene << " " << args << "\n" << run.err;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << "stderr: " << run.err << "expected: " << c.message;
        // The folder is not emptied between cases, so an f_0.png left by one case would also fail
        // every later one.
        EXPECT_FALSE(fs::exists(dir / "f_0.png")) << c.scene;
    }
}

TEST(SequenceRender, AFailingFrameStopsTheRunAndKeepsWhatWasWritten) {
    const fs::path dir = Folder("failing");
    // Frame 2's texture is not a PNG: frames 0 and 1 are complete files, frame 2 names the reason.
    tessel::PngImage image;
    // An 8x8 texture with every channel 200.
    image.width = image.height = 8;
    image.rgba.assign(8 * 8 * 4, 200);
    // All four textures are written, then tex_2.png is overwritten with text.
    for (int n = 0; n < 4; ++n) tessel::WritePng((dir / ("tex_" + std::to_string(n) + ".png")).string(), image);
    WriteBytes(dir / "tex_2.png", "not a picture");
    WriteBytes(dir / "s.json", R"({"input": {"width": 40, "height": 30}, "params": {"Solid Fill": "Texture Layer Fill",
        "Solid Texture Layer": {"sequence": "tex_%d.png"}}})");
    // One job fixes the render order, so which output files exist is determined.
    Outcome run = Shell(dir, Tessel() + " render s.json --frames 0:4 --jobs 1 -o out_%d.png");
    // Status 1 marks a failure during rendering.
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_NE(run.err.find("tessel: frame 2: cannot read a texture frame: "), std::string::npos) << run.err;
    EXPECT_NO_THROW(tessel::ReadPng((dir / "out_0.png").string()));
    EXPECT_NO_THROW(tessel::ReadPng((dir / "out_1.png").string()));
    EXPECT_FALSE(fs::exists(dir / "out_2.png"));
    // No file with "partial" in its name is left behind.
    for (const auto& entry : fs::directory_iterator(dir)) {
        EXPECT_EQ(entry.path().filename().string().find("partial"), std::string::npos) << entry.path();
    }

    // A raw file is written whole or not at all.
    run = Shell(dir, Tessel() + " render s.json --frames 0:4 --raw -o out.raw");
    EXPECT_EQ(run.status, 1) << run.err;
    // The file is absent even though frames 0 and 1 rendered before the failure.
    EXPECT_FALSE(fs::exists(dir / "out.raw"));

    // A render the host refuses memory for.
    WriteBytes(dir / "plain.json", R"({"input": {"width": 64, "height": 64}})");
    // The host's memory limit of 1000 is too small for frame 0, and the plug-in's error code 4 is
    // reported with its name.
    run = Shell(dir, Tessel() + " render plain.json --frames 0:2 --raw -o - --host-memory 1000 > /dev/null");
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_NE(run.err.find("tessel: frame 0: the plug-in answered the render with host error 4 (out of memory)"),
              std::string::npos)
        << run.err;

    // Standard input ending inside a frame.
    WriteBytes(dir / "short.raw", std::string(40 * 30 * 4 + 100, '\x7f'));
    // The input holds one full 40x30 frame of 4800 bytes plus 100 bytes. Frame 0 renders, and
    // frame 1 is cut at 100 of its 4800 bytes.
    run = Shell(dir, Tessel() + " render plain.json --input-raw 40x30 --raw -o - < short.raw > /dev/null");
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_NE(run.err.find("frame 1: standard input ended inside the frame (100 of 4800 bytes"), std::string::npos)
        << run.err;
}

TEST(SequenceRender, ABrokenPipeEndsTheRunQuietly) {
    const fs::path dir = Folder("pipe");
    // A 320x240 frame at 8 bits is 307200 bytes, so head's 1000 bytes close the pipe during frame
    // 0 with hundreds of frames still to come.
    WriteBytes(dir / "s.json", R"({"input": {"width": 320, "height": 240}})");
    // The subshell saves tessel's own status and stderr to files, because the status of the
    // pipeline is head's.
    const Outcome run = Shell(dir, "(" + Tessel() + " render s.json --frames 0:500 --raw -o - --jobs 2 2> tessel.txt; "
                               "echo $? > status.txt) | head -c 1000 > /dev/null");
    EXPECT_EQ(run.status, 0) << run.err;
    // Status 1 with nothing on stderr means the run ended itself quietly rather than dying from
    // SIGPIPE, which $? would show as 141.
    EXPECT_EQ(ReadBytes(dir / "status.txt"), "1\n");
    EXPECT_EQ(ReadBytes(dir / "tessel.txt"), "");
}

} // namespace

#endif // TESSEL_CLI_PATH
