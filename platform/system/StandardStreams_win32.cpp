// The standard descriptors on Windows: a C runtime descriptor without a handle is opened on NUL.
#include "platform/system/StandardStreams.h"

#include <fcntl.h>
#include <io.h>

void OpenClosedStandardStreams()
{
    for (int fd = 0; fd <= 2; ++fd) {
        if (::_get_osfhandle(fd) != -1)
            continue;
        const int opened = ::_open("NUL", fd == 0 ? _O_RDONLY : _O_WRONLY);
        if (opened >= 0 && opened != fd) {
            ::_dup2(opened, fd);
            ::_close(opened);
        }
    }
}
