// Starts the private Xvfb display (it picks a free display number itself, -displayfd), openbox
// on it and, once openbox has taken the screen, the wx back end; stops them when the test
// program ends.
#include "tests/platform/wx/DesktopSession.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

extern char** environ;

namespace {

// Whether an executable of that name is on PATH.
bool OnPath(const std::string& name)
{
    const char* pszPath = std::getenv("PATH");
    std::string path = pszPath ? pszPath : "/usr/bin:/bin";
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find(':', start);
        if (end == std::string::npos)
            end = path.size();
        std::string candidate = path.substr(start, end - start) + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0)
            return true;
        start = end + 1;
    }
    return false;
}

pid_t Spawn(const std::vector<std::string>& args)
{
    std::vector<char*> argv;
    for (const std::string& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The helpers' chatter (openbox's warnings about a missing session) stays out of the log.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? pid : -1;
}

void Stop(pid_t& pid)
{
    if (pid <= 0)
        return;
    kill(pid, SIGTERM);
    for (int i = 0; i < 50; ++i) {
        if (waitpid(pid, nullptr, WNOHANG) == pid) {
            pid = -1;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    pid = -1;
}

// Reads the display number Xvfb writes to fd once it accepts connections; empty on failure.
std::string ReadDisplayNumber(int fd, int timeoutMs)
{
    std::string number;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd pfd{fd, POLLIN, 0};
        if (poll(&pfd, 1, 100) <= 0)
            continue;
        char c = 0;
        ssize_t n = read(fd, &c, 1);
        if (n <= 0)
            return std::string();
        if (c == '\n')
            return number;
        number += c;
    }
    return std::string();
}

// Waits until a window manager has taken the screen of display: it receives the root's map
// requests (a window mapped before that is never managed: no frame, no focus) and names its
// check window on the root. False when that does not happen within timeoutMs.
bool WaitForWindowManager(const std::string& display, int timeoutMs)
{
    Display* pDisplay = XOpenDisplay(display.c_str());
    if (pDisplay == nullptr)
        return false;
    const Window root = DefaultRootWindow(pDisplay);
    const Atom check = XInternAtom(pDisplay, "_NET_SUPPORTING_WM_CHECK", False);
    bool bReady = false;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!bReady && std::chrono::steady_clock::now() < deadline) {
        XWindowAttributes attributes{};
        const bool bRedirected = XGetWindowAttributes(pDisplay, root, &attributes) != 0 &&
                                 (attributes.all_event_masks & SubstructureRedirectMask) != 0;
        Atom type = None;
        int format = 0;
        unsigned long count = 0;
        unsigned long after = 0;
        unsigned char* pData = nullptr;
        const bool bNamed = XGetWindowProperty(pDisplay, root, check, 0, 1, False, XA_WINDOW, &type, &format, &count,
                                               &after, &pData) == Success &&
                            count == 1;
        if (pData != nullptr)
            XFree(pData);
        bReady = bRedirected && bNamed;
        if (!bReady)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    XCloseDisplay(pDisplay);
    return bReady;
}

const bool s_bRegistered = [] {
    ::testing::AddGlobalTestEnvironment(&CDesktopSession::Get());
    return true;
}();

}  // namespace

CDesktopSession& CDesktopSession::Get()
{
    // Owned by GoogleTest once registered (it deletes its environments at exit).
    static CDesktopSession* s_pSession = new CDesktopSession;
    (void)s_bRegistered;
    return *s_pSession;
}

void CDesktopSession::SetUp()
{
    if (!OnPath("Xvfb")) {
        m_strSkipReason = "Xvfb is not installed (Debian: xvfb)";
        return;
    }
    if (!OnPath("openbox")) {
        m_strSkipReason = "openbox is not installed (Debian: openbox); focus and the close box need a window manager";
        return;
    }
    int fds[2];
    if (pipe(fds) != 0) {
        m_strSkipReason = std::string("pipe: ") + std::strerror(errno);
        return;
    }
    fcntl(fds[0], F_SETFD, FD_CLOEXEC);
    m_xvfbPid = Spawn({"Xvfb", "-displayfd", std::to_string(fds[1]), "-noreset", "-nolisten", "tcp", "-screen", "0",
                       "1024x768x24"});
    close(fds[1]);
    // Installed tools that do not come up are a failure, not a skip: a loaded machine must not
    // turn the desktop tests into silent passes.
    std::string number = m_xvfbPid > 0 ? ReadDisplayNumber(fds[0], 30000) : std::string();
    close(fds[0]);
    if (number.empty()) {
        m_strSkipReason = "Xvfb did not start";
        ADD_FAILURE() << m_strSkipReason;
        Stop(m_xvfbPid);
        return;
    }
    m_strDisplay = ":" + number;
    setenv("DISPLAY", m_strDisplay.c_str(), 1);
    setenv("GDK_BACKEND", "x11", 1);
    setenv("NO_AT_BRIDGE", "1", 1);  // no accessibility bus on a bare display
    unsetenv("WAYLAND_DISPLAY");

    m_wmPid = Spawn({"openbox", "--sm-disable"});
    if (m_wmPid <= 0 || !WaitForWindowManager(m_strDisplay, 30000)) {
        m_strSkipReason = "openbox did not take display " + m_strDisplay;
        ADD_FAILURE() << m_strSkipReason;
        Stop(m_wmPid);
        Stop(m_xvfbPid);
        return;
    }

    m_pBackend = WxBackend::Create("vantrel");
    if (!m_pBackend)
        m_strSkipReason = "wxWidgets could not open the Xvfb display " + m_strDisplay;
}

void CDesktopSession::TearDown()
{
    m_pBackend.reset();
    Stop(m_wmPid);
    Stop(m_xvfbPid);
}

bool CDesktopSession::Screenshot(const std::string& fileName) const
{
    if (m_strDisplay.empty())
        return false;
    std::error_code ec;
    std::filesystem::create_directories(VANTREL_SCREENSHOT_DIR, ec);
    const std::string path = std::string(VANTREL_SCREENSHOT_DIR) + "/" + fileName;
    std::string command = "import -display " + m_strDisplay + " -window root '" + path + "' 2>/dev/null";
    return std::system(command.c_str()) == 0 && access(path.c_str(), R_OK) == 0;
}
