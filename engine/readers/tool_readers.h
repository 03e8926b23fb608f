#pragma once
// Readers that run one outside Debian tool each (ImageMagick with a named coder, ffmpeg, GDAL,
// jbig2dec, sfftobmp, apngdis) and take its output as the pages of the source, and the own
// reader of 320 x 240 RGB 5-6-5 ".dat" frames.
#include "engine/readers/reader_chain.h"
#include "engine/services/tool_runner.h"
#include "formats/tool_coders.h"

namespace pav {

void add_tool_readers(TReaderSet& set);

// How a tool run ended: its exit code (or kRunNotStarted, kRunEndedEarly) and the line of its
// error output that says most.
struct ToolOutcome {
  int rc = kRunNotStarted;
  std::string said;
};
// Runs `cmd` with its error output kept, under the time limit `ms`.
ToolOutcome run_tool_reading(ToolCommand cmd, int ms);
// The reason a run that did not end cleanly (or wrote nothing) gives for its file.
std::string tool_failure_reason(const ToolOutcome& o, const std::string& what, int ms);

// Runs `cmd`, which writes `out`, and fails unless it exits 0; its pages become the source's (r.pages or o_file). `what`
// names the tool in the reason of a failure; `ms` is the time limit.
inline constexpr int kToolTimeLimitMs = 120000;
TResult run_and_take(TPavRead& r, const ToolCommand& cmd, const std::string& out, const std::string& what,
                     int ms = kToolTimeLimitMs);

// The frames of an animated PNG through apngdis, one page each.
TResult apng_frames_read(TPavRead& r);

// A video_rate setting as ffmpeg's -r value ("0,5" -> "0.5"); empty unless it is a number
// above 0 and at most 1000.
std::string video_rate_arg(const std::string& setting);

using formats::kVideoDemuxers;  // the demuxers a video source may be read with

}  // namespace pav
