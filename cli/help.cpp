// The command table of `tessel` and the help texts made from it.
#include "cli/help.h"

#include <algorithm>
#include <cstring>
#include <sstream>

namespace tessel::cli {

namespace {

// ---- tables ---------------------------------------------------------------------------------------

const std::vector<CommandSpec> kCommands = {
    {"render", "[SCENE.json] -o OUT.png [--set \"LABEL=VALUE\" ...] [--frames A:B | --frame N] [--raw]",
     "render a frame or a range of frames to PNG pictures or raw video",
     "Renders one frame of the scene (without a scene: the built-in default scene, a 640 x 360\n"
     "transparent layer with every control at its default) and writes it as an RGBA PNG picture, 8 bits\n"
     "per channel at depth 8 and 16 at depth 16. The picture goes to a temporary file in the target\n"
     "folder and is renamed over OUT.png when complete, so a failed render leaves no file behind.\n"
     "\n"
     "With --frames A:B it renders frames A to B - 1, frame n at n / fps seconds, into files named by\n"
     "the pattern given to -o (one integer conversion: out/frame_%05d.png). With --raw the frames go\n"
     "back to back as raw RGBA (8 bits: ffmpeg's rgba, 16 bits: rgba64le) to the -o file, or to\n"
     "standard output with -o -.\n"
     "\n"
     "The input layer and the render settings of the scene may be replaced for one run with --size,\n"
     "--depth, --quality and --input.\n"
     "\n"
     "Controls are named by label, by id, or by a name they show under the scene's choices (as `tessel\n"
     "params` lists them). A value given to a control those choices leave disabled draws a warning on\n"
     "stderr naming what would enable it; the render goes on.\n",
     1},
    {"params", "[SCENE.json] [--set \"LABEL=VALUE\" ...]", "list the effect's controls and their values",
     "Lists the controls as the plug-in registered them: index, id, type, label, current value, default,\n"
     "valid and slider ranges, flags, and the label and enabled state the controls show once the\n"
     "scene's values are in. Popups list their items.\n"
     "The input layer and the render settings of the scene may be replaced for one run with --size,\n"
     "--depth, --quality and --input.\n",
     1},
    {"info", "", "show the PiPL as the host read it and the companion libraries found",
     "Shows the plug-in's PiPL as the host read it (resource, name, category, match name, version,\n"
     "out-flags) and which companion libraries lie beside the plug-in.\n",
     0},
    {"bench", "[SCENE.json] [--frames N] [--set \"LABEL=VALUE\" ...]", "render frames in one process and time them",
     "Renders the scene N times (default 20) in one session without writing files and prints each\n"
     "frame's time. The last line is\n"
     "  median_ms=M min_ms=M first_ms=F frames=N peak_rss_mb=R\n"
     "where F is the first frame's time (it pays for the session's first allocations, as every\n"
     "`tessel render` does) and the median and minimum are over the later frames (over the one frame\n"
     "when N is 1).\n"
     "Without a scene: the built-in default scene.\n"
     "The input layer and the render settings of the scene may be replaced for one run with --size,\n"
     "--depth, --quality and --input.\n",
     1},
    {"gallery", "-o DIR", "render contact sheets of every figure in every style and of the effects",
     "Writes DIR/figures.png (a column per standard figure, a row per style) and DIR/effects.png\n"
     "(extrusion, shadow, glow, blur, the five gradients, a texture fill and a mask path). DIR is\n"
     "created when missing; nothing else is written.\n",
     0},
    {"studio", "[SCENE.json] [--port P] [--open]", "the effect's controls and a live preview in the browser",
     "Serves the effect's controls, its Info strip and a live preview as a web page on 127.0.0.1 (port\n"
     "8741 unless --port says otherwise) until Ctrl-C. Edits render through the plug-in; Save writes\n"
     "the scene file, Export renders PNG files beside it. Without a scene: the built-in default scene,\n"
     "saved into the current folder.\n",
     1},
    {"make-texture", "-o OUT.png", "write the procedural texture the examples use",
     "Writes the 256 x 256 procedural texture (rings crossed by diagonal bands) that the example\n"
     "scenes use as a texture layer (examples/texture.png).\n",
     0},
    {"help", "[COMMAND]", "show the help of a command",
     "Shows the help of COMMAND, or without one the list of commands. `tessel COMMAND --help` does the\n"
     "same.\n",
     1},
};

// The order here is the order of the option lists in help. One spelling may appear twice for
// different commands, as --frames does (a count for bench, A:B for render); FindOption picks the
// entry whose commands include the current one. "*" marks an option of every command.
const std::vector<OptionSpec> kOptions = {
    {"--output", "-o", "PATH", "render gallery make-texture", "where to write (for gallery: a folder)"},
    {"--set", nullptr, "\"LABEL=VALUE\"", "render params bench",
     "set a control (its label, a name it shows, or its id) after the scene's values (repeatable)"},
    {"--frames", nullptr, "N", "bench", "how many frames to render (default 20)"},
    {"--frames", nullptr, "A:B", "render", "frames A to B - 1; -o is a pattern with one integer conversion (%05d)"},
    {"--frame", nullptr, "N", "render", "frame N alone, as it is in any range"},
    {"--fps", nullptr, "RATE", "render", "frames per second: 25, 29.97 or 30000/1001 (default: the scene's, else 30)"},
    {"--raw", nullptr, nullptr, "render", "raw RGBA frames back to back to the -o file, or to standard output (-o -)"},
    {"--input-raw", nullptr, "WxH", "render",
     "the input layer's frames from standard input, raw as --raw writes them; without --frames, as many as arrive"},
    {"--jobs", "-j", "N", "render", "render N frames at once (default: one per core; with --input-raw one fewer, for reading)"},
    {"--progress", nullptr, nullptr, "render", "show progress on stderr even when it is not a terminal"},
    {"--quiet", "-q", nullptr, "render", "no progress line"},
    {"--size", nullptr, "WxH", "render params bench", "the input layer's size (a layer of one colour), over the scene's"},
    {"--depth", nullptr, "8|16", "render params bench", "bits per channel, over the scene's"},
    {"--quality", nullptr, "high|draft", "render params bench", "8 x 8 supersampling or none, over the scene's"},
    {"--input", nullptr, "PATH|COLOUR", "render params bench",
     "the input layer: a PNG picture (relative to the current folder) or a colour, over the scene's"},
    {"--host-memory", nullptr, "BYTES", "render bench", "the host refuses allocations beyond this many live bytes"},
    {"--png-compression", nullptr, "fast|small", "render gallery",
     "PNG files written quickly (default) or smaller; both lossless"},
    {"--port", nullptr, "P", "studio", "the port to serve on, on 127.0.0.1 (default 8741)"},
    {"--open", nullptr, nullptr, "studio", "ask the desktop to open the page in a browser"},
    {"--plugin", nullptr, "PATH", "*",
     "the plug-in to load (default: $TESSEL_PLUGIN, else the one installed with tessel)"},
    {"--help", "-h", nullptr, "*", "show help (after a command: that command's help)"},
    {"--version", nullptr, nullptr, "*", "show the version, the plug-in's path and its PiPL version"},
};

// The shared tail of both help texts; the numbers match the statuses main returns.
const char kExitStatus[] =
    "exit status:\n"
    "  0  done\n"
    "  1  a render failed (the plug-in answered with an error) or the output could not be written\n"
    "  2  bad input: usage, scene file, values, pictures, a missing plug-in or output folder\n";

// For example, "  -o, --output PATH" is 19 characters, or 21 with two spaces. That fits, so it is
// padded to 26 and its help follows on the same line.
constexpr size_t kHelpColumn = 26; // where an option's description starts

// ---- helpers --------------------------------------------------------------------------------------

std::string OptionSpelling(const OptionSpec& o) {
    // Without an alias the name is indented four spaces, the width of "-o, ", so unaliased long
    // names line up with aliased ones.
    std::string s = o.alias != nullptr ? std::string(o.alias) + ", " + o.name : std::string("    ") + o.name;
    if (o.value != nullptr) {
        s += std::string(" ") + o.value;
    }
    return s;
}

void OptionLines(std::ostringstream& out, const std::string& command, bool only_global) {
    for (const OptionSpec& o : kOptions) {
        const bool global = std::strcmp(o.commands, "*") == 0;
        // With only_global, only "*" options pass. Otherwise only options naming this command
        // pass, so a command's own list never repeats the every-command list printed after it.
        if (only_global ? !global : (global || !OptionApplies(o, command))) {
            continue;
        }
        std::string spelling = "  " + OptionSpelling(o);
        // Spelling and help need at least two spaces between them. "    --png-compression
        // fast|small" with its indent is 34 characters, past the column, so its help goes on the
        // next line, indented 26.
        if (spelling.size() + 2 <= kHelpColumn) {
            spelling.resize(kHelpColumn, ' ');
            out << spelling << o.help << "\n";
        } else {
            out << spelling << "\n" << std::string(kHelpColumn, ' ') << o.help << "\n";
        }
    }
}

} // namespace

// ---- entry points -----------------------------------------------------------------------------------

const std::vector<CommandSpec>& Commands() {
    // The tables are built once at static initialisation, and these accessors return references
    // that stay valid for the program's life.
    return kCommands;
}

const std::vector<OptionSpec>& AllOptions() {
    return kOptions;
}

// Exact, case-sensitive match on the name. An unknown name gives nullptr, which main reports as a
// usage error.
const CommandSpec* FindCommand(const std::string& name) {
    for (const CommandSpec& c : kCommands) {
        if (name == c.name) {
            return &c;
        }
    }
    return nullptr;
}

const OptionSpec* FindOption(const std::string& arg, const std::string& command) {
    // Remembers the first entry with this spelling, whatever its commands. This lets the caller
    // tell an option that exists but does not apply from one that does not exist.
    const OptionSpec* any = nullptr;
    for (const OptionSpec& o : kOptions) {
        // Matches the long name or the short alias. Callers split "--set=x" at '=' before calling.
        if (arg == o.name || (o.alias != nullptr && arg == o.alias)) {
            if (OptionApplies(o, command)) {
                return &o;
            }
            any = any != nullptr ? any : &o;
        }
    }
    return any;
}

// Whole-word match against the space-separated list: "render gallery make-texture" applies to
// gallery but not to "gall". An empty command matches only "*", since the stream never yields an
// empty word.
bool OptionApplies(const OptionSpec& option, const std::string& command) {
    if (std::strcmp(option.commands, "*") == 0) {
        return true;
    }
    std::istringstream names(option.commands);
    std::string name;
    while (names >> name) {
        if (name == command) {
            return true;
        }
    }
    return false;
}

std::string GeneralHelp() {
    std::ostringstream out;
    out << "usage: tessel COMMAND [options]\n"
           "\n"
           "Renders scene files through the Tessel plug-in on an emulated host.\n"
           "\n"
           "commands:\n";
    for (const CommandSpec& c : kCommands) {
        std::string name = "  " + std::string(c.name);
        // Pads to 16 columns, but resize also cuts longer text, so a command name must stay within
        // 14 characters to show in full.
        name.resize(16, ' ');
        out << name << c.summary << "\n";
    }
    out << "\noptions of every command:\n";
    // The empty command with only_global lists just the "*" options: --plugin, --help and
    // --version.
    OptionLines(out, "", true);
    out << "\n" << kExitStatus << "\nSee `tessel help COMMAND` for a command's arguments and options.\n";
    return out.str();
}

std::string CommandHelp(const CommandSpec& command) {
    std::ostringstream out;
    // info has an empty synopsis, so no space follows its name.
    out << "usage: tessel " << command.name << (*command.synopsis != '\0' ? " " : "") << command.synopsis << "\n\n"
        << command.details;
    // Collected separately so the "options:" heading is left out for commands with no options of
    // their own, such as info and help.
    std::ostringstream own;
    OptionLines(own, command.name, false);
    if (!own.str().empty()) {
        out << "\noptions:\n" << own.str();
    }
    out << "\noptions of every command:\n";
    // The every-command options follow the command's own, so --plugin, --help and --version appear
    // in every command's help.
    OptionLines(out, command.name, true);
    out << "\n" << kExitStatus;
    return out.str();
}

} // namespace tessel::cli
