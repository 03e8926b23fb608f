#pragma once
// Library work on untrusted files (GDAL on a vector file, librsvg on a drawing, FFmpeg on a
// video) in an engine process of its own, `pavengine8 --work NAME ARGS...`, started from an
// argument vector (platform/isolated_process.h) and ended with the job's stop or at its time
// limit: a crash or a loop inside the library ends that process only. Results come back through
// the reply pipe or in files the work writes.
#include <functional>
#include <string>
#include <vector>

#include "platform/isolated_process.h"

namespace pav {

// The engine's first argument that makes it the process of one work.
inline constexpr const char* kEngineWorkMode = "--work";

// Runs the work; `reader` takes the reply pipe while it works.
platform::IsolatedRun run_engine_process(const std::string& name, const std::vector<std::string>& args,
                                         const std::function<bool(int ReadFd)>& reader,
                                         unsigned time_limit_seconds);

// The common form, for work that replies with its reason alone (reply_engine_work): "" when the
// process did the work; otherwise the work's reason, or why the process ended.
std::string run_engine_work(const std::string& name, const std::vector<std::string>& args,
                            unsigned time_limit_seconds);

// In the work's process: sends the reason ("" for success) and returns the exit code to end with.
int reply_engine_work(const std::string& reason);

}  // namespace pav
