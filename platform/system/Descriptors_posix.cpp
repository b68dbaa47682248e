// Descriptors.h on POSIX systems: getrlimit and setrlimit on RLIMIT_NOFILE, and the open
// descriptors counted in /proc/self/fd (Linux) or /dev/fd (the BSDs and macOS).
#include "platform/system/Descriptors.h"

#include <initializer_list>

#include <dirent.h>
#include <sys/resource.h>

namespace {

// The open descriptors, the one reading the folder left out; -1 when neither folder can be read.
long OpenDescriptors()
{
    for (const char* folder : {"/proc/self/fd", "/dev/fd"}) {
        DIR* pDir = ::opendir(folder);
        if (pDir == nullptr)
            continue;
        long count = 0;
        while (const dirent* pEntry = ::readdir(pDir))
            if (pEntry->d_name[0] != '.')
                ++count;
        ::closedir(pDir);
        return count - 1;
    }
    return -1;
}

}  // namespace

void RaiseOpenFileLimit()
{
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == limit.rlim_max)
        return;
    rlimit raised = limit;
    raised.rlim_cur = limit.rlim_max;
    if (::setrlimit(RLIMIT_NOFILE, &raised) == 0)
        return;
    // An unlimited hard limit is refused as a soft one on some systems (macOS caps it at
    // OPEN_MAX): a large finite figure still lifts the usual 256 or 1024.
    raised.rlim_cur = limit.rlim_cur < 65536 ? 65536 : limit.rlim_cur;
    if (raised.rlim_cur <= limit.rlim_max)
        ::setrlimit(RLIMIT_NOFILE, &raised);
}

long DescriptorsLeft()
{
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return -1;
    const long open = OpenDescriptors();
    if (open < 0)
        return -1;
    const long left = static_cast<long>(limit.rlim_cur) - open;
    return left > 0 ? left : 0;
}
