// The process's share of open files: raising its own limit as far as the system lets it, and how
// many more it may open now. The live server sizes its connection cap from this, so that clients
// never take the descriptors the panel's files, the simulator link and a recording need. One
// header, one source per platform (Windows sets no such per-process limit on sockets and files).
#pragma once

// Raises the soft limit on open files to the hard one; leaves it as it was when the system
// refuses. Nothing on Windows.
void RaiseOpenFileLimit();

// How many more descriptors the process may open now (its soft limit less those open); -1 when
// the system sets no limit or it cannot be read (always on Windows).
long DescriptorsLeft();
