// The browser on POSIX systems: xdg-open, started directly (no shell sees the address) with its
// standard streams on /dev/null, so it neither reads the console panel's commands nor writes
// into its output; a thread waits for it, since xdg-open may wait for the browser itself.
#include "platform/system/OpenBrowser.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <thread>
#include <vector>

extern char** environ;

void OpenInBrowser(const std::string& url, std::function<void(const std::string& why)> onFailure)
{
    std::thread([url, onFailure = std::move(onFailure)] {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        // The browser starts as any program would: SIGPIPE, which the console panel and the
        // server ignore, back to its default, and no signal blocked.
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        sigset_t signals;
        sigemptyset(&signals);
        posix_spawnattr_setsigmask(&attributes, &signals);
        sigaddset(&signals, SIGPIPE);
        posix_spawnattr_setsigdefault(&attributes, &signals);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
        std::string program = "xdg-open";
        std::string argument = url;
        std::vector<char*> argv{program.data(), argument.data(), nullptr};
        pid_t pid = 0;
        const int error = posix_spawnp(&pid, "xdg-open", &actions, &attributes, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
        if (error != 0) {
            onFailure(error == ENOENT ? "xdg-open is not installed" : "cannot start xdg-open: " + std::string(std::strerror(error)));
            return;
        }
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
            onFailure(WIFEXITED(status) ? "xdg-open found no browser (exit code " + std::to_string(WEXITSTATUS(status)) + ")"
                                        : "xdg-open ended abnormally");
    }).detach();
}
