// The few system calls of the live server tests: loopback sockets (POSIX sockets or Winsock) and
// the process's resident memory, in plain types: no system header reaches the tests (Windows'
// would clash with the dialog framework's own Windows types). One header, one source per platform.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace livetest {

// A socket connected to port on 127.0.0.1, with a receive buffer of receiveBufferBytes when not
// 0 (set before connecting, so the window offered is small from the start); -1 when the
// connection fails. A socket is kept in an int on both systems: Winsock's are kernel handles,
// whose values fit in 32 bits.
int Connect(int port, int receiveBufferBytes = 0);
// As Connect, from the loopback address 127.0.0.fromHost (1 to 254): the server counts each such
// address as a client of its own, so one test can be an attacker (2 and up) beside a good client.
int ConnectFrom(int fromHost, int port, int receiveBufferBytes = 0);
// Closes fd; does nothing for -1.
void Close(int fd);
// Sends every byte; false when the connection failed first.
bool SendAll(int fd, const std::string& bytes);
// Receives what has arrived, up to size bytes, waiting for something; 0 when the peer closed,
// negative on an error.
long ReceiveSome(int fd, char* buffer, std::size_t size);
// Whether bytes (or the peer's close) arrive on fd within timeoutMs.
bool WaitReadable(int fd, int timeoutMs);

// Waits up to timeoutMs for bytes (or a close, or an error) on any of fds, a -1 among them left
// out; sets ready (sized as fds) to which, and returns how many: 0 when none in time.
int WaitAnyReadable(const std::vector<int>& fds, std::vector<bool>& ready, int timeoutMs);

// The process's resident memory (working set on Windows) in KiB; 0 when it cannot be read.
long ResidentKiB();

// Lets this process hold at least files open files at once: on POSIX raises the soft limit
// (1024 by default on Debian, for root too) as far as the hard limit, as any user may; false with
// why when the hard limit is lower. Windows has no such limit for sockets.
bool AllowOpenFiles(long files, std::string& why);

}  // namespace livetest
