// Thread priority on Linux: the nice value is per thread there, set through the thread's id.
#include "platform/system/ThreadPriority.h"

#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>

bool LowerThisThreadPriority()
{
    constexpr int kStepBack = 10;
    const pid_t tid = gettid();
    errno = 0;
    const int current = getpriority(PRIO_PROCESS, static_cast<id_t>(tid));
    if (current == -1 && errno != 0)
        return false;
    return setpriority(PRIO_PROCESS, static_cast<id_t>(tid), current + kStepBack) == 0;
}
