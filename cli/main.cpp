// tessel: renders scene files through the Tessel plug-in on the emulated host.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "cli/commands.h"
#include "cli/help.h"
#include "cli/session.h"
#include "host/output_file.h"
#include "host/png_io.h"
#if defined(TESSEL_STUDIO_PROGRAM)
#include "host/platform.h"
#elif !defined(TESSEL_WITHOUT_STUDIO)
#include "studio/run.h"
#endif

#include <signal.h>
#if defined(TESSEL_STUDIO_PROGRAM)
#include <cerrno>
#include <cstring>
#include <unistd.h>
#endif

#ifndef TESSEL_VERSION
// Used when the build defines no version; --version prints it.
#define TESSEL_VERSION "unknown"
#endif

namespace {

using namespace tessel::cli;

// The command being parsed, for the pointer to its help in usage errors ("" before it is known).
std::string g_command;

// A usage error: one line naming the offending argument, and where the help is.
int Usage(const std::string& problem) {
    // Points to the command's help once the command is known, else to the general help. Example:
    // tessel: render: unknown option "--x"; see `tessel help render`.
    const std::string help = g_command.empty() ? "tessel --help" : "tessel help " + g_command;
    std::fprintf(stderr, "tessel: %s%s; see `%s`\n", g_command.empty() ? "" : (g_command + ": ").c_str(),
                 problem.c_str(), help.c_str());
    // Every usage error exits with 2, the bad-input status.
    return 2;
}

// Frames are numbered up to this; their times must also fit the host's 32-bit ticks.
constexpr long long kMaxFrame = 1000000000;
// --size and --input-raw accept 1 to this many pixels per side.
constexpr long long kMaxLayerSide = tessel::scene::kMaxLayerSide;

// --fps as given: a number (29.97) or a ratio ("30000/1001").
tessel::scene::Json ParseFpsText(const std::string& text) {
    // Only digits and dots are tried as JSON, so "29.97" becomes a number and "30000/1001" stays a
    // string. Text that fails to parse, such as "1.2.3", is passed on as a string for ParseRate to
    // judge.
    if (!text.empty() && text.find_first_not_of("0123456789.") == std::string::npos) {
        try {
            return tessel::scene::Json::parse(text);
        } catch (const tessel::scene::Json::exception&) {
        }
    }
    return text;
}

bool ParseWhole(const std::string& text, long long lo, long long hi, long long& out) {
    // Digits only, so signs, spaces and fractions fail. At most 18 digits keeps the value below
    // the range limit of long long, so stoll never throws. Leading zeros pass: "007" reads as 7.
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos || text.size() > 18) {
        return false;
    }
    out = std::stoll(text);
    return out >= lo && out <= hi;
}

std::string Quote(const std::string& s) {
    return "\"" + s + "\"";
}

// The first argument that is neither an option nor an option's value: the command.
std::string FindCommandWord(int argc, char** argv) {
    // Runs before the command is known, so options are looked up with an empty command. An option
    // that takes a value skips the next argument, so `tessel -o out.png render` finds render, not
    // out.png.
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--") {
            // After "--" the next argument is the command, even if it starts with '-'.
            return i + 1 < argc ? argv[i + 1] : "";
        }
        // A lone "-" is a word, not an option. Unknown options are skipped without taking a value.
        if (arg.size() > 1 && arg[0] == '-') {
            const OptionSpec* option = FindOption(arg.substr(0, arg.find('=')), "");
            // A --name=value argument carries its own value, so nothing is skipped.
            if (option != nullptr && option->value != nullptr && arg.find('=') == std::string::npos) {
                ++i; // its value
            }
            continue;
        }
        return arg;
    }
    return "";
}

// SIGINT, SIGTERM, SIGHUP: remove the temporary files of outputs being written, then die of the
// signal as usual (so the shell sees 128 + signal).
void OnDeadlySignal(int sig) {
    tessel::RemoveTemporaryOutputs();
    // The default action is restored before raise, so the re-raised signal ends the process
    // instead of reaching this handler again.
    signal(sig, SIG_DFL);
    raise(sig);
}

#ifdef _WIN32
// Windows has SIGINT (Ctrl+C) and SIGTERM only, and no sigaction.
void RemoveTemporaryFilesOnSignals() {
    // No SIGHUP here, and no check for a signal the shell set to be ignored.
    for (int sig : {SIGINT, SIGTERM}) signal(sig, OnDeadlySignal);
}
#else
void RemoveTemporaryFilesOnSignals() {
    // The empty mask blocks no other signals while the handler runs.
    struct sigaction action{};
    action.sa_handler = OnDeadlySignal;
    sigemptyset(&action.sa_mask);
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction previous{};
        // A signal the shell set to be ignored (nohup, background jobs) stays ignored.
        if (sigaction(sig, nullptr, &previous) == 0 && previous.sa_handler != SIG_IGN) {
            sigaction(sig, &action, nullptr);
        }
    }
}
#endif

#if defined(TESSEL_STUDIO_PROGRAM)
// `tessel studio` is served by a program of its own, the same command built with the studio's HTTP
// server (and the TLS and compression libraries that server links), so that every other command
// starts without loading them. It lies beside this program in a build folder, and in
// ../lib/tessel/ when installed. It takes this process's place with the same arguments: the same
// process id, standard streams and environment, so that callers see one `tessel studio`.
int RunStudioProgram(char** argv) {
    // Looks beside this program first, then in the installed layout.
    const std::string folder = tessel::host::ProgramFolder();
    const std::string candidates[] = {folder + "/" TESSEL_STUDIO_PROGRAM,
                                      folder + "/../lib/tessel/" TESSEL_STUDIO_PROGRAM};
    for (const std::string& path : candidates) {
        // Only an executable candidate is tried; a file that exists but cannot be executed is
        // passed over.
        if (access(path.c_str(), X_OK) != 0) continue;
        // Flushes every stdio output stream, because execv replaces the process image and any
        // buffered output would be lost.
        std::fflush(nullptr);
        // argv is passed unchanged, so the studio program parses the same command line. execv
        // returns only on failure.
        execv(path.c_str(), argv);
        // A failed exec stops the search instead of trying the next candidate, and leads to exit
        // status 1.
        throw RenderFailure("studio: cannot start " + path + ": " + std::strerror(errno));
    }
    // Reached when neither candidate is executable.
    throw RenderFailure("studio: the studio program is missing (looked for " + candidates[0] + " and " +
                        candidates[1] + ")");
}
#endif

} // namespace

// Two passes over argv. FindCommandWord first finds the command so each option can be checked
// against it, then the loop below parses every argument. A --version or --help request is answered
// before any command runs.
int main(int argc, char** argv) {
    // Installed first, so a signal at any later point removes temporary outputs.
    RemoveTemporaryFilesOnSignals();
    g_command = FindCommandWord(argc, argv);
    const CommandSpec* command = FindCommand(g_command);
    // The command is cleared so the error points to `tessel --help`, not to a help page that does
    // not exist.
    if (!g_command.empty() && command == nullptr) {
        const std::string unknown = g_command;
        g_command.clear();
        return Usage("unknown command " + Quote(unknown));
    }

    Options options;
    options.command = g_command;
    bool help = false, version = false, seen_command = false, only_positional = false;
    std::vector<std::string> positional;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        // After "--" every argument is positional. A lone "-" is positional too.
        const bool is_option = !only_positional && arg.size() > 1 && arg[0] == '-';
        if (!is_option) {
            // The first non-option word is the command FindCommandWord found, because both passes
            // skip option values the same way. Later words are positional.
            if (!seen_command && !g_command.empty()) {
                seen_command = true; // the command word itself
            } else {
                positional.push_back(arg);
            }
            continue;
        }
        if (arg == "--") {
            only_positional = true;
            continue;
        }
        // "--name=value" is the same as "--name value".
        std::string inline_value;
        bool has_inline_value = false;
        // Only the long form splits at '=': "-o=x" stays whole and is reported as an unknown
        // option.
        if (arg.rfind("--", 0) == 0 && arg.find('=') != std::string::npos) {
            inline_value = arg.substr(arg.find('=') + 1);
            arg = arg.substr(0, arg.find('='));
            has_inline_value = true;
        }
        const OptionSpec* option = FindOption(arg, g_command);
        if (option == nullptr) {
            return Usage("unknown option " + Quote(arg));
        }
        // FindOption may return another command's entry when none of this command's entries match;
        // that case is reported here. With no command, any known option passes this check.
        if (!g_command.empty() && !OptionApplies(*option, g_command)) {
            return Usage("option " + Quote(arg) + " does not apply to " + g_command);
        }
        std::string text;
        if (option->value != nullptr) {
            if (has_inline_value) {
                text = inline_value;
            } else if (i + 1 < argc) {
                text = argv[++i];
            } else {
                return Usage(arg + " needs a value: " + arg + " " + option->value);
            }
        } else if (has_inline_value) {
            return Usage(arg + " takes no value");
        }
        // Dispatch uses the long name, so "-o" and "--output" reach the same branch.
        const std::string name = option->name;
        if (name == "--output") {
            options.output = text;
        } else if (name == "--plugin") {
            options.plugin = text;
        } else if (name == "--set") {
            options.sets.push_back(text);
        } else if (name == "--frames" && g_command == "bench") {
            long long n = 0;
            if (!ParseWhole(text, 1, 100000, n)) {
                return Usage("--frames " + Quote(text) + ": expected a whole number from 1 to 100000");
            }
            options.frames = static_cast<int>(n);
        } else if (name == "--frames") {
            long long a = 0, b = 0;
            // Example: "0:1" is frame 0 alone. "5:5" and "7:3" fail because B must exceed A, and a
            // missing colon fails too.
            if (text.find(':') == std::string::npos || !ParseWhole(text.substr(0, text.find(':')), 0, kMaxFrame, a) ||
                !ParseWhole(text.substr(text.find(':') + 1), 1, kMaxFrame, b) || b <= a) {
                return Usage("--frames " + Quote(text) + ": expected A:B, whole numbers 0 <= A < B <= " +
                             std::to_string(kMaxFrame) + " (frames A to B - 1)");
            }
            options.sequencing.first = a;
            options.sequencing.end = b;
        } else if (name == "--frame") {
            long long n = 0;
            if (!ParseWhole(text, 0, kMaxFrame, n)) {
                return Usage("--frame " + Quote(text) + ": expected a whole number from 0 to " + std::to_string(kMaxFrame));
            }
            options.sequencing.frame = n;
        } else if (name == "--fps") {
            try {
                // ParseRate's InputError becomes a usage error here, with the pointer to the
                // command's help.
                options.sequencing.fps = tessel::scene::ParseRate(ParseFpsText(text), "--fps");
            } catch (const InputError& e) {
                return Usage(e.what());
            }
        } else if (name == "--raw") {
            options.sequencing.raw = true;
        } else if (name == "--input-raw") {
            long long w = 0, h = 0;
            // Lowercase 'x' only, so "640X360" is rejected. The bounds match --size.
            if (text.find('x') == std::string::npos ||
                !ParseWhole(text.substr(0, text.find('x')), 1, kMaxLayerSide, w) ||
                !ParseWhole(text.substr(text.find('x') + 1), 1, kMaxLayerSide, h)) {
                return Usage("--input-raw " + Quote(text) + ": expected WxH, the frame size in pixels (1 to " +
                             std::to_string(kMaxLayerSide) + " each)");
            }
            options.sequencing.input_width = static_cast<int32_t>(w);
            options.sequencing.input_height = static_cast<int32_t>(h);
        } else if (name == "--jobs") {
            long long n = 0;
            if (!ParseWhole(text, 1, 256, n)) {
                return Usage(arg + " " + Quote(text) + ": expected a whole number of parallel renders from 1 to 256");
            }
            options.sequencing.jobs = static_cast<int>(n);
        } else if (name == "--progress") {
            options.sequencing.progress = Sequencing::Progress::kOn;
        } else if (name == "--quiet") {
            options.sequencing.progress = Sequencing::Progress::kOff;
        } else if (name == "--png-compression") {
            if (text != "fast" && text != "small") {
                return Usage("--png-compression " + Quote(text) + ": expected fast or small");
            }
            options.png_compression = text == "fast" ? tessel::PngCompression::kFast : tessel::PngCompression::kSmall;
        } else if (name == "--host-memory") {
            long long n = 0;
            // Accepts 0 up to 2^50 bytes. Without the option, host_memory stays -1.
            if (!ParseWhole(text, 0, 1LL << 50, n)) {
                return Usage("--host-memory " + Quote(text) + ": expected a number of bytes");
            }
            options.host_memory = n;
        } else if (name == "--port") {
            long long n = 0;
            if (!ParseWhole(text, 1, 65535, n)) {
                return Usage("--port " + Quote(text) + ": expected a port number from 1 to 65535");
            }
            options.port = static_cast<int>(n);
        } else if (name == "--open") {
            options.open = true;
        } else if (name == "--size") {
            long long w = 0, h = 0;
            if (text.find('x') == std::string::npos || !ParseWhole(text.substr(0, text.find('x')), 1, kMaxLayerSide, w) ||
                !ParseWhole(text.substr(text.find('x') + 1), 1, kMaxLayerSide, h)) {
                return Usage("--size " + Quote(text) + ": expected WxH, the layer's size in pixels (1 to " +
                             std::to_string(kMaxLayerSide) + " each)");
            }
            options.size_width = static_cast<int32_t>(w);
            options.size_height = static_cast<int32_t>(h);
        } else if (name == "--depth") {
            if (text != "8" && text != "16") {
                return Usage("--depth " + Quote(text) + ": expected 8 or 16");
            }
            // stoi cannot fail here: only "8" and "16" get this far.
            options.depth = std::stoi(text);
        } else if (name == "--quality") {
            if (text != "high" && text != "draft") {
                return Usage("--quality " + Quote(text) + ": expected high or draft");
            }
            // 1 for high, 0 for draft. Without the option, quality stays -1, meaning the scene's
            // own setting.
            options.quality = text == "high" ? 1 : 0;
        } else if (name == "--input") {
            // An empty value is refused because an empty Options::input means the scene's own
            // input.
            if (text.empty()) {
                return Usage("--input: expected the path of a PNG picture or a colour");
            }
            options.input = text;
        } else if (name == "--help") {
            help = true;
        } else if (name == "--version") {
            version = true;
        }
    }

    // Checked before anything else about the command, so `tessel --version` needs no command. Any
    // error here exits with 2.
    if (version) {
        try {
            return RunVersion(options, TESSEL_VERSION);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "tessel: %s\n", e.what());
            return 2;
        }
    }
    // Without a command, only --help (or --version above) is valid.
    if (command == nullptr) {
        if (help) {
            std::fputs(GeneralHelp().c_str(), stdout);
            return 0;
        }
        return Usage("no command given");
    }
    // `tessel COMMAND --help` prints that command's help before its positional arguments are
    // checked.
    if (help) {
        std::fputs(CommandHelp(*command).c_str(), stdout);
        return 0;
    }
    // help takes its topic as the first positional argument, as in `tessel help render`.
    if (g_command == "help") {
        if (positional.empty()) {
            std::fputs(GeneralHelp().c_str(), stdout);
            return 0;
        }
        const CommandSpec* topic = FindCommand(positional[0]);
        if (topic == nullptr) {
            // Cleared so the usage line points to `tessel --help`.
            g_command.clear();
            return Usage("help: unknown command " + Quote(positional[0]));
        }
        if (positional.size() > 1) {
            return Usage("unexpected argument " + Quote(positional[1]));
        }
        std::fputs(CommandHelp(*topic).c_str(), stdout);
        return 0;
    }
    // Names the first surplus argument. info takes none, so `tessel info x` reports "x".
    if (positional.size() > static_cast<size_t>(command->max_positional)) {
        return Usage("unexpected argument " + Quote(positional[static_cast<size_t>(command->max_positional)]));
    }
    if (!positional.empty()) {
        options.scene_path = positional[0];
    }

    try {
        // Each command returns its own status; exceptions from any of them are mapped to statuses
        // below.
        if (g_command == "render") return RunRender(options);
        if (g_command == "params") return RunParams(options);
        if (g_command == "info") return RunInfo(options);
        if (g_command == "bench") return RunBench(options);
        if (g_command == "gallery") return RunGallery(options);
        if (g_command == "make-texture") return RunMakeTexture(options);
        if (g_command == "studio") {
#if defined(TESSEL_WITHOUT_STUDIO)
            // Reported as bad input, status 2.
            throw InputError("studio: not part of this build (the Windows build has no local server)");
#elif defined(TESSEL_STUDIO_PROGRAM)
            // On success this never returns, because the studio program replaces this process.
            return RunStudioProgram(argv);
#else
            return tessel::studio::RunStudio({options.scene_path, options.plugin}, options.port, options.open);
#endif
        }
        // Reached only for a command in the table that has no branch above.
        return Usage("unknown command " + Quote(g_command));
    } catch (const UsageError& e) {
        return Usage(e.what());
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
