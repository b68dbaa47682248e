// Descriptors.h on Windows: sockets and file handles are kernel handles with no per-process
// limit to raise or to count against.
#include "platform/system/Descriptors.h"

void RaiseOpenFileLimit()
{
}

long DescriptorsLeft()
{
    return -1;
}
