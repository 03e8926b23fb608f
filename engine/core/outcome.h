#pragma once
// What became of a file: one value the steps, the save step and the scheduler read; the reason
// of a failure goes into the step's log line where it happens. The reader, the action engine, the writers and the direct routes
// still return their integer codes; the step that calls them takes the outcome from the code
// (outcome_of_code), so no other place reads a number.
namespace pav {

enum class TOutcome {
  Ok,           // converted (or, between the steps, nothing failed so far)
  Failed,       // a step failed; its log line says why
  NothingRead,  // the reader gave no page
  Skipped,      // the source is gone, or every page is blank
  NeedsAlpha,   // an action asked for an alpha channel the page lacks: the file still converts
  Unsupported,  // no reader takes the file
  NoOutput,     // the convert or direct step left no file
  LostPages,    // fewer pages written than the source has
  SaveFailed,   // naming or placing a result failed
};

// The outcome of a reader's, action engine's, writer's or direct route's return code: 0 Ok,
// 3 NothingRead, 6 Skipped, 33 NeedsAlpha, 98 Unsupported, any other Failed.
constexpr TOutcome outcome_of_code(int code) {
  switch (code) {
    case 0: return TOutcome::Ok;
    case 3: return TOutcome::NothingRead;
    case 6: return TOutcome::Skipped;
    case 33: return TOutcome::NeedsAlpha;
    case 98: return TOutcome::Unsupported;
    default: return TOutcome::Failed;
  }
}

}  // namespace pav
