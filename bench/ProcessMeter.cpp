// Runs one command as a child process with a given standard input and reports what the child
// used: peak resident memory and CPU time from wait4's resource usage, and the wall time.
//
//   vantrel_bench_process [--cwd DIR] [--input TEXT] -- COMMAND [ARGS...]
//
// TEXT is written to the child's standard input (\n in TEXT stands for a line end), which is then
// closed; the child's standard output goes to /dev/null. Prints one line:
//   maxrss_kb=N user_s=X sys_s=Y wall_s=Z exit=C
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

std::string Unescape(const std::string& text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == 'n') {
            out += '\n';
            ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

double Seconds(const timeval& tv)
{
    return static_cast<double>(tv.tv_sec) + static_cast<double>(tv.tv_usec) / 1e6;
}

int Usage()
{
    std::fprintf(stderr, "usage: vantrel_bench_process [--cwd DIR] [--input TEXT] -- COMMAND [ARGS...]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv)
{
    std::string cwd;
    std::string input;
    int first = -1;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--cwd" && i + 1 < argc) {
            cwd = argv[++i];
        } else if (arg == "--input" && i + 1 < argc) {
            input = Unescape(argv[++i]);
        } else if (arg == "--") {
            first = i + 1;
            break;
        } else {
            return Usage();
        }
    }
    if (first < 0 || first >= argc)
        return Usage();

    int toChild[2];
    if (::pipe(toChild) != 0) {
        std::perror("pipe");
        return 1;
    }
    std::signal(SIGPIPE, SIG_IGN);
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = ::fork();
    if (pid < 0) {
        std::perror("fork");
        return 1;
    }
    if (pid == 0) {
        ::dup2(toChild[0], 0);
        ::close(toChild[0]);
        ::close(toChild[1]);
        const int devNull = ::open("/dev/null", O_WRONLY);
        if (devNull >= 0) {
            ::dup2(devNull, 1);
            ::close(devNull);
        }
        if (!cwd.empty() && ::chdir(cwd.c_str()) != 0) {
            std::perror("chdir");
            _exit(126);
        }
        ::execvp(argv[first], argv + first);
        std::perror("exec");
        _exit(127);
    }
    ::close(toChild[0]);
    std::size_t written = 0;
    while (written < input.size()) {
        const ssize_t n = ::write(toChild[1], input.data() + written, input.size() - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        written += static_cast<std::size_t>(n);
    }
    ::close(toChild[1]);

    int status = 0;
    rusage usage{};
    while (::wait4(pid, &status, 0, &usage) < 0) {
        if (errno != EINTR) {
            std::perror("wait4");
            return 1;
        }
    }
    const double wallS = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const int exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    std::printf("maxrss_kb=%ld user_s=%.3f sys_s=%.3f wall_s=%.3f exit=%d\n", usage.ru_maxrss, Seconds(usage.ru_utime),
                Seconds(usage.ru_stime), wallS, exitCode);
    return 0;
}
