// The studio command: the Studio, the server on 127.0.0.1, and a clean stop on SIGINT or SIGTERM.
//
// Both signals are blocked in every thread before the server starts its workers; one thread waits for
// them with sigwait and stops the server, so the handlers finish, the host sends global set-down and
// the process exits with 0.
#include "studio/run.h"

#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdio>
#include <string>
#include <thread>

#include "studio/server.h"

extern char** environ;

namespace tessel::studio {

namespace {

// Asks the desktop to open the URL; a missing opener is only reported.
void OpenBrowser(const std::string& url) {
    std::string opener = "xdg-open", target = url;
    char* argv[] = {opener.data(), target.data(), nullptr};
    pid_t pid = 0;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", 1, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", 1, 0);
    if (posix_spawnp(&pid, opener.c_str(), &actions, nullptr, argv, environ) != 0) {
        std::fprintf(stderr, "tessel: cannot start xdg-open; open %s in a browser\n", url.c_str());
    } else {
        std::thread([pid] { waitpid(pid, nullptr, 0); }).detach();
    }
    posix_spawn_file_actions_destroy(&actions);
}

} // namespace

int RunStudio(const StudioOptions& options, int port, bool open_browser) {
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGINT);
    sigaddset(&stop_signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

    Studio studio(options);
    Server server(studio);
    if (!server.Bind(port)) {
        std::fprintf(stderr, "tessel: studio: cannot listen on 127.0.0.1:%d (is the port in use? choose another with --port P)\n", port);
        return 2;
    }
    const std::string url = "http://127.0.0.1:" + std::to_string(server.port()) + "/";
    std::printf("tessel studio: %s on %s (Ctrl-C stops)\n",
                options.scene_path.empty() ? "the default scene" : options.scene_path.c_str(), url.c_str());
    std::fflush(stdout);

    std::thread waiter([&] {
        int sig = 0;
        sigwait(&stop_signals, &sig);
        server.Stop();
    });
    if (open_browser) OpenBrowser(url);
    const bool served = server.Run();
    // Wake the waiter if the server ended by itself; the signal stays blocked, so it only ends sigwait.
    pthread_kill(waiter.native_handle(), SIGTERM);
    waiter.join();
    std::printf("tessel studio: stopped\n");
    return served ? 0 : 1;
}

} // namespace tessel::studio
