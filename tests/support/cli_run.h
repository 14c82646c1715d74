// Test support: the tessel command run as a program, as a shell would run it.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace tessel::testing {

struct CliCall {
    std::vector<std::string> args;   // after the program name
    std::string program;             // empty: the built tessel
    bool give_plugin = true;         // append --plugin with the built plug-in
    std::string folder;              // working folder; empty: the test's own
    std::string stdin_path;          // standard input from this file; empty: /dev/null
    std::vector<std::pair<std::string, std::string>> env; // set (or, with an empty value, unset)
};

// A call of the built tessel with the arguments (and, with `plugin`, --plugin naming the built
// plug-in), everything else as default.
inline CliCall Call(std::vector<std::string> args, bool plugin = true) {
    CliCall call;
    call.args = std::move(args);
    call.give_plugin = plugin;
    return call;
}

struct CliResult {
    int status = -1; // exit status, or 128 + the signal that ended it
    std::string out, err;
};

// Runs the call to its end, capturing standard output and standard error (through files in
// `scratch`, an existing folder).
CliResult RunCli(const CliCall& call, const std::string& scratch);

// Starts the call with standard output and error going to the given files; returns its process id.
int StartCli(const CliCall& call, const std::string& out_path, const std::string& err_path);
// Waits for a process started by StartCli; its exit status or 128 + signal.
int WaitCli(int pid);

} // namespace tessel::testing
