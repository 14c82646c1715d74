// Test support: running tessel with posix_spawn.
#include "support/cli_run.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <iterator>

extern char** environ;

namespace tessel::testing {

namespace {

// A file that cannot be opened reads as an empty string.
std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

} // namespace

// An empty call.program falls back to TESSEL_CLI_PATH when that is defined; --plugin is appended
// after the caller's arguments.
int StartCli(const CliCall& call, const std::string& out_path, const std::string& err_path) {
#ifdef TESSEL_CLI_PATH
    const std::string program = call.program.empty() ? TESSEL_CLI_PATH : call.program;
#else
    const std::string program = call.program;
#endif
    std::vector<std::string> all = {program};
    all.insert(all.end(), call.args.begin(), call.args.end());
    if (call.give_plugin) {
        all.push_back("--plugin");
        all.push_back(TESSEL_PLUGIN_PATH);
    }
    std::vector<char*> argv;
    for (std::string& a : all) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);

    std::vector<std::string> env_text;
    // An inherited entry is dropped when its text starts with "NAME=" for any name in call.env, so
    // setting FOO does not drop FOO2.
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        bool replaced = false;
        for (const auto& [name, value] : call.env) {
            replaced = replaced || entry.rfind(name + "=", 0) == 0;
        }
        if (!replaced) {
            env_text.push_back(entry);
        }
    }
    // An empty value removes a variable: its inherited entry was dropped above and nothing is
    // added back, so {"HOME", ""} runs the child without HOME.
    for (const auto& [name, value] : call.env) {
        if (!value.empty()) {
            env_text.push_back(name + "=" + value);
        }
    }
    std::vector<char*> envp;
    for (std::string& e : env_text) {
        envp.push_back(e.data());
    }
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The opens run before the chdir below, so relative stdin, stdout and stderr paths resolve
    // against the parent's working folder, not call.folder.
    posix_spawn_file_actions_addopen(&actions, 0, call.stdin_path.empty() ? "/dev/null" : call.stdin_path.c_str(),
                                     O_RDONLY, 0);
    // Each run truncates the output files, so a result never carries text from an earlier run.
    posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (!call.folder.empty()) {
        posix_spawn_file_actions_addchdir_np(&actions, call.folder.c_str());
    }
    pid_t pid = -1;
    // A failed spawn answers -1, which WaitCli turns into status -1.
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) {
        pid = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

int WaitCli(int pid) {
    if (pid <= 0) {
        return -1;
    }
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) {
        return -1;
    }
    // A child ended by a signal answers 128 plus the signal number.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Output goes through .stdout and .stderr files in scratch, which are read and then unlinked.
CliResult RunCli(const CliCall& call, const std::string& scratch) {
    const std::string out = scratch + "/.stdout", err = scratch + "/.stderr";
    CliResult result;
    result.status = WaitCli(StartCli(call, out, err));
    result.out = ReadAll(out);
    result.err = ReadAll(err);
    unlink(out.c_str());
    unlink(err.c_str());
    return result;
}

} // namespace tessel::testing
