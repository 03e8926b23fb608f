#pragma once
// What became of a file, and why: one value the readers, the action engine, the writers, the
// direct routes and the image hub hand up, and the steps, the save step and the scheduler read.
// The reason is the text of the file's log line; it is empty where the step's own words say it
// all. Exceptions thrown inside a codec or a tool wrapper are caught at that module's boundary
// and become a TResult there.
//
//   TResult r = read1.Read();
//   if (!r.ok()) log(r.reason);
//   return TResult::fail("no reader for this file's format");
#include <string>
#include <utility>

namespace pav {

enum class TOutcome {
  Ok,           // converted (or, between the steps, nothing failed so far)
  Failed,       // a step failed; its log line says why
  NothingRead,  // the reader gave no page
  Skipped,      // the source is gone, or every page is blank
  Unsupported,  // no reader, writer or route takes the file
  NoOutput,     // the convert or direct step left no file
  LostPages,    // fewer pages written than the source has
  SaveFailed,   // naming or placing a result failed
};

struct TResult {
  TOutcome outcome = TOutcome::Ok;
  std::string reason;  // why it failed, for the log line; empty on success

  bool ok() const { return outcome == TOutcome::Ok; }
  static TResult fail(std::string reason, TOutcome outcome = TOutcome::Failed) {
    return {outcome, std::move(reason)};
  }
};

}  // namespace pav
