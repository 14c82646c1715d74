// tessel: renders scene files through the Tessel plug-in on the emulated host.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "cli/commands.h"
#include "cli/session.h"
#include "host/png_io.h"

namespace {

const char kUsage[] =
    "usage: tessel COMMAND [options]\n"
    "\n"
    "commands:\n"
    "  render [SCENE.json] -o OUT.png [--set \"LABEL=VALUE\" ...]\n"
    "                       render one frame (without a scene: the built-in default scene)\n"
    "  render SCENE.json --frames A:B -o out/frame_%05d.png\n"
    "                       render frames A to B - 1, frame n at n / fps seconds\n"
    "  params [SCENE.json] [--set ...]\n"
    "                       the effect's controls as registered, with their current labels and state\n"
    "  info                 the PiPL as the host read it and the companion libraries found\n"
    "  bench SCENE.json [--frames N] [--set ...]\n"
    "                       render N frames (default 20) and print the timing\n"
    "  gallery -o DIR       contact sheets of every figure in every style and of the effects\n"
    "\n"
    "options:\n"
    "  --plugin PATH        the plug-in to load (default: $TESSEL_PLUGIN, else CRVTessel.AEX beside tessel)\n"
    "  --host-memory BYTES  the host refuses allocations beyond this many live bytes\n"
    "\n"
    "render options:\n"
    "  --frames A:B         frames A to B - 1; -o is a pattern with one integer conversion (%05d)\n"
    "  --frame N            frame N alone, as it is in any range\n"
    "  --fps RATE           frames per second: 25, 29.97 or 30000/1001 (default: the scene's \"fps\", else 30)\n"
    "  --raw                write the frames back to back as raw RGBA (8 bits: rgba, 16 bits: rgba64le)\n"
    "                       to the -o file, or to standard output with -o -\n"
    "  --input-raw WxH      read the input layer's frames from standard input, raw as --raw writes them;\n"
    "                       without --frames, as many frames as arrive\n"
    "  --jobs N, -j N       render N frames at once (default: one per core)\n"
    "  --progress           show progress on stderr even when it is not a terminal\n"
    "  --quiet, -q          no progress line\n"
    "\n"
    "exit status: 0 done, 1 a render failed, 2 bad input\n";

// Frames are numbered up to this; their times must also fit the host's 32-bit ticks.
constexpr long long kMaxFrame = 1000000000;
constexpr long long kMaxLayerSide = tessel::scene::kMaxLayerSide;

// --fps as given: a number (29.97) or a ratio ("30000/1001").
tessel::scene::Json ParseFpsText(const std::string& text) {
    if (!text.empty() && text.find_first_not_of("0123456789.") == std::string::npos) {
        try {
            return tessel::scene::Json::parse(text);
        } catch (const tessel::scene::Json::exception&) {
        }
    }
    return text;
}

int Usage(const std::string& problem) {
    std::fprintf(stderr, "tessel: %s\n\n%s", problem.c_str(), kUsage);
    return 2;
}

bool ParseWhole(const std::string& text, long long lo, long long hi, long long& out) {
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos || text.size() > 18) {
        return false;
    }
    out = std::stoll(text);
    return out >= lo && out <= hi;
}

} // namespace

int main(int argc, char** argv) {
    using namespace tessel::cli;
    if (argc < 2) {
        return Usage("no command given");
    }
    Options options;
    options.command = argv[1];
    if (options.command == "-h" || options.command == "--help" || options.command == "help") {
        std::fputs(kUsage, stdout);
        return 0;
    }
    std::vector<std::string> positional;
    for (int i = 2; i < argc; ++i) {
        const std::string arg = argv[i];
        auto value = [&](std::string& out) {
            if (i + 1 >= argc) {
                return false;
            }
            out = argv[++i];
            return true;
        };
        std::string text;
        if (arg == "-o" || arg == "--output") {
            if (!value(options.output)) return Usage(arg + " needs a path");
        } else if (arg == "--plugin") {
            if (!value(options.plugin)) return Usage("--plugin needs a path");
        } else if (arg == "--set") {
            if (!value(text)) return Usage("--set needs \"LABEL=VALUE\"");
            options.sets.push_back(text);
        } else if (arg == "--frames" && options.command == "bench") {
            long long n = 0;
            if (!value(text) || !ParseWhole(text, 1, 100000, n)) {
                return Usage("--frames = \"" + text + "\": expected a whole number from 1 to 100000");
            }
            options.frames = static_cast<int>(n);
        } else if (arg == "--frames") {
            long long a = 0, b = 0;
            if (!value(text) || (text.find(':') == std::string::npos) ||
                !ParseWhole(text.substr(0, text.find(':')), 0, kMaxFrame, a) ||
                !ParseWhole(text.substr(text.find(':') + 1), 1, kMaxFrame, b) || b <= a) {
                return Usage("--frames = \"" + text + "\": expected A:B, whole numbers 0 <= A < B <= " +
                             std::to_string(kMaxFrame) + " (frames A to B - 1)");
            }
            options.sequencing.first = a;
            options.sequencing.end = b;
        } else if (arg == "--frame") {
            long long n = 0;
            if (!value(text) || !ParseWhole(text, 0, kMaxFrame, n)) {
                return Usage("--frame = \"" + text + "\": expected a whole number from 0 to " + std::to_string(kMaxFrame));
            }
            options.sequencing.frame = n;
        } else if (arg == "--fps") {
            if (!value(text)) return Usage("--fps needs a rate such as 30 or 30000/1001");
            try {
                options.sequencing.fps = tessel::scene::ParseRate(ParseFpsText(text), "--fps");
            } catch (const InputError& e) {
                return Usage(e.what());
            }
        } else if (arg == "--raw") {
            options.sequencing.raw = true;
        } else if (arg == "--input-raw") {
            long long w = 0, h = 0;
            if (!value(text) || text.find('x') == std::string::npos ||
                !ParseWhole(text.substr(0, text.find('x')), 1, kMaxLayerSide, w) ||
                !ParseWhole(text.substr(text.find('x') + 1), 1, kMaxLayerSide, h)) {
                return Usage("--input-raw = \"" + text + "\": expected WxH, the frame size in pixels (1 to " +
                             std::to_string(kMaxLayerSide) + " each)");
            }
            options.sequencing.input_width = static_cast<int32_t>(w);
            options.sequencing.input_height = static_cast<int32_t>(h);
        } else if (arg == "--jobs" || arg == "-j") {
            long long n = 0;
            if (!value(text) || !ParseWhole(text, 1, 256, n)) {
                return Usage(arg + " = \"" + text + "\": expected a whole number of parallel renders from 1 to 256");
            }
            options.sequencing.jobs = static_cast<int>(n);
        } else if (arg == "--progress") {
            options.sequencing.progress = Sequencing::Progress::kOn;
        } else if (arg == "--quiet" || arg == "-q") {
            options.sequencing.progress = Sequencing::Progress::kOff;
        } else if (arg == "--host-memory") {
            long long n = 0;
            if (!value(text) || !ParseWhole(text, 0, 1LL << 50, n)) {
                return Usage("--host-memory = \"" + text + "\": expected a number of bytes");
            }
            options.host_memory = n;
        } else if (arg == "-h" || arg == "--help") {
            std::fputs(kUsage, stdout);
            return 0;
        } else if (!arg.empty() && arg[0] == '-') {
            return Usage("unknown option \"" + arg + "\"");
        } else {
            positional.push_back(arg);
        }
    }
    const bool takes_scene = options.command == "render" || options.command == "params" || options.command == "bench";
    if (positional.size() > (takes_scene ? 1u : 0u)) {
        return Usage("unexpected argument \"" + positional.back() + "\"");
    }
    if (!positional.empty()) {
        options.scene_path = positional[0];
    }

    try {
        if (options.command == "render") return RunRender(options);
        if (options.command == "params") return RunParams(options);
        if (options.command == "info") return RunInfo(options);
        if (options.command == "bench") return RunBench(options);
        if (options.command == "gallery") return RunGallery(options);
        if (options.command == "make-texture") return RunMakeTexture(options);
        return Usage("unknown command \"" + options.command + "\"");
    } catch (const InputError& e) {
        std::fprintf(stderr, "tessel: %s\n", e.what());
        return 2;
    } catch (const RenderFailure& e) {
        std::fprintf(stderr, "tessel: %s\n", e.what());
        return 1;
    } catch (const tessel::PngError& e) {
        std::fprintf(stderr, "tessel: %s\n", e.what());
        return 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "tessel: %s\n", e.what());
        return 1;
    }
}
