// The program itself on the private display: without --headless it loads the desktop module
// beside it (and the toolkit with it), shows the panel, and closes it on SIGTERM as its close
// box does. The loader's listing (LD_DEBUG=files) tells what the process loaded.
#include "tests/platform/wx/DesktopSession.h"

#include "tests/support/TestFiles.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

// Runs the built program as a child process on the test display and judges it from outside: by a
// window carrying its process id and title, its exit status, its standard error and the dynamic
// loader's log. The window search walks the X window tree over a connection of its own, polled
// while the child runs. The log and the error text are read only once the child has been reaped,
// so nothing is still being written to them.
extern char** environ;

namespace fs = std::filesystem;

namespace {

// Whether window, or a window below it, is a viewable one of process pid titled title.
bool HasWindowOf(Display* pDisplay, Window window, long pid, const std::string& title)
{
    // With True the atom is looked up, not created: None means no client has used the name yet, so
    // no window can carry the property.
    const Atom pidAtom = XInternAtom(pDisplay, "_NET_WM_PID", True);
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* pData = nullptr;
    bool bOurs = false;
    // Xlib hands back format 32 items as C longs, 8 bytes each on 64-bit Linux, so the value is
    // read as unsigned long.
    if (pidAtom != None && XGetWindowProperty(pDisplay, window, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format,
                                              &count, &after, &pData) == Success &&
        pData != nullptr && count == 1 && format == 32)
        bOurs = *reinterpret_cast<unsigned long*>(pData) == static_cast<unsigned long>(pid);
    if (pData != nullptr)
        XFree(pData);
    // An owned window that is unmapped or titled differently does not end the search; its children
    // are still tried.
    if (bOurs) {
        char* pszName = nullptr;
        XWindowAttributes attributes{};
        const bool bTitled = XFetchName(pDisplay, window, &pszName) && pszName != nullptr && title == pszName;
        if (pszName != nullptr)
            XFree(pszName);
        if (bTitled && XGetWindowAttributes(pDisplay, window, &attributes) && attributes.map_state == IsViewable)
            return true;
    }
    Window root = 0, parent = 0;
    Window* pChildren = nullptr;
    unsigned int n = 0;
    bool bFound = false;
    // A window manager reparents program windows into its frames, so the panel may sit several
    // levels below the root.
    if (XQueryTree(pDisplay, window, &root, &parent, &pChildren, &n)) {
        for (unsigned int i = 0; i < n && !bFound; ++i)
            bFound = HasWindowOf(pDisplay, pChildren[i], pid, title);
        if (pChildren != nullptr)
            XFree(pChildren);
    }
    return bFound;
}

TEST(ProgramWindow, OpensThePanelThroughTheModuleAndClosesOnSigterm)
{
    VANTREL_REQUIRE_DESKTOP();
    testfiles::CTempWorkingDir dir("vantrel_program_window");
    ASSERT_FALSE(dir.Path().empty());
    const fs::path listing = dir.Path() / "ld";

    std::vector<std::string> env;
    for (char** p = environ; *p != nullptr; ++p)
        env.emplace_back(*p);
    env.push_back("LD_DEBUG=files");
    // The loader appends the process id to this name, giving files such as ld.1234.
    env.push_back("LD_DEBUG_OUTPUT=" + listing.string());
    // These pointers lead into the strings of env, which must not grow from here on.
    std::vector<char*> envp;
    for (std::string& entry : env)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::string program = VANTREL_EXE, sim = "--sim", demo = "demo";
    char* argv[] = {program.data(), sim.data(), demo.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, (dir.Path() / "err.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = -1;
    // posix_spawn returns an error number directly, 0 meaning success.
    ASSERT_EQ(posix_spawn(&pid, argv[0], &actions, nullptr, argv, envp.data()), 0);
    posix_spawn_file_actions_destroy(&actions);

    Display* pDisplay = XOpenDisplay(nullptr);
    ASSERT_NE(pDisplay, nullptr);
    bool bShown = false;
    int status = 0;
    bool bEnded = false;
    // Gives up long after a loaded machine shows the window; the program's own pace is not tested.
    for (int i = 0; i < 600 && !bShown && !bEnded; ++i) {
        bShown = HasWindowOf(pDisplay, DefaultRootWindow(pDisplay), pid, "Vantrel");
        // Returns 0 while the child runs; once it returns pid, the child is reaped and status is
        // set.
        bEnded = waitpid(pid, &status, WNOHANG) == pid;
        if (!bShown && !bEnded)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    XCloseDisplay(pDisplay);
    if (!bEnded) {
        kill(pid, SIGTERM);
        waitpid(pid, &status, 0);
    }
    const std::string err = testfiles::ReadText(dir.Path() / "err.txt");
    EXPECT_TRUE(bShown) << err;
    EXPECT_FALSE(bEnded) << "ended before its window showed: " << err;
    // A program killed by SIGTERM, instead of handling it and exiting, fails here.
    ASSERT_TRUE(WIFEXITED(status)) << "status " << status << ": " << err;
    EXPECT_EQ(WEXITSTATUS(status), 0) << err;
    EXPECT_EQ(err.find("console panel"), std::string::npos) << err;

    std::string loaded;
    for (const auto& entry : fs::directory_iterator(dir.Path()))
        if (entry.path().filename().string().rfind("ld.", 0) == 0)
            loaded += testfiles::ReadText(entry.path());
    // The trailing space demands the whole file name; the GTK check leaves it out, so
    // libgtk-3.so.0 matches.
    EXPECT_NE(loaded.find("file=" VANTREL_WINDOW_MODULE " "), std::string::npos) << "the module was not loaded";
    EXPECT_NE(loaded.find("file=libgtk-3.so"), std::string::npos) << "GTK was not loaded";
}

}  // namespace
