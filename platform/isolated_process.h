#pragma once
// Untrusted library work (a decoder or a renderer on a damaged file) in a process of its own, so
// that a crash or a loop inside the library ends that process and not the program. The process
// is always a fresh program started by exec from an argument vector, never a copy of this one
// made by fork that goes on running our code: a copy of a threaded program holds every lock its
// other threads held at that moment (the allocator's, a library's, a sanitizer's) and waits for
// them for ever once it allocates.
//
// The child writes its results to descriptor kIsolatedReplyFd, a pipe whose other end the
// caller's Reader reads while the child works. Input may come on the child's standard input.
#include <atomic>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace pav::platform {

// The child's end of the reply pipe.
inline constexpr int kIsolatedReplyFd = 3;

struct IsolatedCall {
  std::filesystem::path program;
  std::vector<std::string> args;  // after the program's name
  int input_fd = -1;              // the child's standard input; -1: /dev/null
  unsigned time_limit_seconds = 0;          // 0: none
  const std::atomic<bool>* stop = nullptr;  // the child is ended once this turns true
};

struct IsolatedRun {
  bool started = false;    // false: the program could not be started (missing, no pipe)
  bool reader_ok = false;  // what Reader returned
  bool exited = false;     // the child ended by itself with an exit code
  int exit_code = -1;      // for exited
  int signal = 0;          // the signal that ended a child that did not exit
  bool stopped = false;    // the stop flag ended it
  bool timed_out = false;  // the time limit ended it
  // The child did its work to the end and the caller took all of it.
  bool ok() const { return started && reader_ok && exited && exit_code == 0; }
};

// Starts the program, runs Reader here with the read end while the child works, and reaps the
// child before it returns. The child is killed when Reader gives up (false), when the stop flag
// turns true or the time limit passes (Reader then sees the end of the data).
IsolatedRun RunIsolated(const IsolatedCall& Call, const std::function<bool(int ReadFd)>& Reader);

// The child's first call once its main has recognised its work: it ends with the thread that
// started it, and a fault ends it by its signal, quietly (a library's crash on a damaged file is
// the file's fault, for the caller to report, not one for a sanitizer or debugger handler).
void EnterIsolatedChild();

// A program of ours: beside the running program, beside the library that holds this code, or in
// the build's program folder (test programs run from a folder of their own). Empty when none.
std::filesystem::path FindOwnProgram(const std::string& Name);

// Bytes in an anonymous memory file, for an IsolatedCall's input: no file on disk, and the child
// reads it at its own pace. fd() is -1 when it could not be made.
class MemoryInput {
 public:
  MemoryInput(const void* Data, std::size_t Size);
  ~MemoryInput();
  MemoryInput(const MemoryInput&) = delete;
  MemoryInput& operator=(const MemoryInput&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_ = -1;
};

// Whole-buffer transfers over a pipe; retry on EINTR. False on an error or an early end.
bool WriteFully(int Fd, const void* Data, std::size_t Size);
bool ReadFully(int Fd, void* Data, std::size_t Size);

}  // namespace pav::platform
