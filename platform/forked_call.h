#pragma once
// Runs a piece of untrusted work (a library decoding a damaged file) in a forked copy of this
// process, so that a crash inside it ends the copy and not the program. The copy sends its
// results back through a pipe; it never returns into the caller's code and leaves through _exit.
#include <cstddef>
#include <functional>

namespace pav::platform {

struct ForkedCallResult {
  bool started = false;    // false: no pipe or no fork (errno-level failure)
  bool reader_ok = false;  // what Reader returned
  bool exited = false;     // the child ended through _exit
  int exit_code = -1;      // for exited
  int signal = 0;          // the signal that ended the child, 0 when it exited
  // The child did its work to the end and the parent took all of it.
  bool ok() const { return started && reader_ok && exited && exit_code == 0; }
};

// Child runs in the forked copy with the pipe's write end; its return value is the exit code.
// Reader runs here with the read end while the child works. The child is reaped before this
// returns; when Reader gives up early (false) the child is killed first. A child still running
// after TimeLimitSeconds (0: none) ends by SIGALRM: a forked copy of a threaded program can hang
// on a lock another thread held, and damaged data can make a library loop.
ForkedCallResult RunForked(const std::function<int(int WriteFd)>& Child,
                           const std::function<bool(int ReadFd)>& Reader, unsigned TimeLimitSeconds = 0);

// Whole-buffer transfers over a pipe; retry on EINTR. False on an error or an early end.
bool WriteFully(int Fd, const void* Data, std::size_t Size);
bool ReadFully(int Fd, void* Data, std::size_t Size);

}  // namespace pav::platform
