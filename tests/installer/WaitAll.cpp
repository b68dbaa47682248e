// The installer test's way to wait for a program that hands its work on: runs the program given
// on the command line in a job object and returns once it and every process started from it
// (and from those) have ended, with the program's own exit code. An uninstaller that copies
// itself away, starts the copy and returns is thus waited for to the end of the copy's work,
// without waiting for the Wine server (which stays up) or for a time.
//   vantrel_wait_all PROGRAM [ARGS...]
// Exits with 125 when the job cannot be set up and 127 when the program cannot be started.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <cstdio>
#include <string>

namespace {

// The command line after this program's own name, as typed.
std::wstring RestOfCommandLine()
{
    const wchar_t* p = ::GetCommandLineW();
    if (*p == L'"') {
        ++p;
        while (*p != L'\0' && *p != L'"')
            ++p;
        if (*p == L'"')
            ++p;
    } else {
        while (*p != L'\0' && *p != L' ' && *p != L'\t')
            ++p;
    }
    while (*p == L' ' || *p == L'\t')
        ++p;
    return p;
}

int Fail(int code, const char* what)
{
    std::fprintf(stderr, "vantrel_wait_all: %s (error %lu)\n", what, ::GetLastError());
    return code;
}

}  // namespace

int main()
{
    std::wstring command = RestOfCommandLine();
    if (command.empty()) {
        std::fprintf(stderr, "usage: vantrel_wait_all PROGRAM [ARGS...]\n");
        return 2;
    }
    HANDLE hJob = ::CreateJobObjectW(nullptr, nullptr);
    HANDLE hPort = ::CreateIoCompletionPort(INVALID_HANDLE_VALUE, nullptr, 0, 1);
    if (hJob == nullptr || hPort == nullptr)
        return Fail(125, "no job object");
    JOBOBJECT_ASSOCIATE_COMPLETION_PORT port = {hJob, hPort};
    if (!::SetInformationJobObject(hJob, JobObjectAssociateCompletionPortInformation, &port, sizeof port))
        return Fail(125, "the job object takes no completion port");

    // Started suspended and put in the job before it runs, so that nothing it starts escapes.
    STARTUPINFOW si = {};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi = {};
    if (!::CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, CREATE_SUSPENDED, nullptr, nullptr, &si, &pi))
        return Fail(127, "the program did not start");
    if (!::AssignProcessToJobObject(hJob, pi.hProcess)) {
        ::TerminateProcess(pi.hProcess, 1);
        return Fail(125, "the program could not be put in the job");
    }
    ::ResumeThread(pi.hThread);
    ::CloseHandle(pi.hThread);

    DWORD message = 0;
    ULONG_PTR key = 0;
    LPOVERLAPPED pOverlapped = nullptr;
    while (::GetQueuedCompletionStatus(hPort, &message, &key, &pOverlapped, INFINITE)) {
        if (key == reinterpret_cast<ULONG_PTR>(hJob) && message == JOB_OBJECT_MSG_ACTIVE_PROCESS_ZERO)
            break;
    }
    DWORD exitCode = 1;
    ::GetExitCodeProcess(pi.hProcess, &exitCode);
    return static_cast<int>(exitCode);
}
