// The command line of `tessel`: which commands exist, which options each takes, and the help texts
// made from that one table, so help and argument checking never disagree.
#pragma once

#include <string>
#include <vector>

namespace tessel::cli {

struct CommandSpec {
    const char* name;
    const char* synopsis; // the arguments after the command name
    const char* summary;  // one line for the general help
    const char* details;  // paragraphs for `tessel help NAME`
    int max_positional;   // positional arguments it takes (a scene file: 1)
};

struct OptionSpec {
    const char* name;     // "--set"; a short spelling goes in `alias`
    const char* alias;    // "-o", or nullptr
    const char* value;    // the value's name ("PATH"), or nullptr for a flag
    const char* commands; // the commands that take it, separated by spaces; "*" every command
    const char* help;     // one line
};

const std::vector<CommandSpec>& Commands();
const std::vector<OptionSpec>& AllOptions();

const CommandSpec* FindCommand(const std::string& name);
// The option spelled `arg` ("--set", "-o") as `command` takes it (one name may mean different things
// to different commands); else any option of that spelling; else nullptr.
const OptionSpec* FindOption(const std::string& arg, const std::string& command);
bool OptionApplies(const OptionSpec& option, const std::string& command);

// `tessel --help`: the commands, the options for every command, the exit statuses.
std::string GeneralHelp();
// `tessel help NAME`: usage, what it does, its options.
std::string CommandHelp(const CommandSpec& command);

} // namespace tessel::cli
