// The calling thread's share of the CPU: threads that serve others (the live server) step back
// behind the panel's tick, so that load on them cannot slow the panel. One header, one source per
// platform.
#pragma once

// Lowers the calling thread's scheduling priority below the program's other threads (Linux: nice
// +10 for this thread alone; Windows: below normal). False when the system refuses; the thread
// then runs on at its priority.
bool LowerThisThreadPriority();
