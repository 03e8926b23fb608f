#pragma once
// The PostScript and PDF interpreter (Ghostscript, "pdfpsai.exe" in the tool table). Every run
// is in safe mode (-dSAFER): a document may read only the files the call names, never write or
// delete others, and never start programs. Callers give the options their unit needs; the
// builder adds the fixed head and the input last, each path one argument.
#include <atomic>
#include <string>
#include <vector>

#include "engine/services/tool_runner.h"

namespace pav {

struct TPsRun {
  std::string device;                // -sDEVICE=: tiffg4, tiffgray, tiff24nc, tiff32nc, pngalpha, pdfwrite, ...
  int resolution = 0;                // -r<dpi> when above 0
  std::string output;                // -sOutputFile=; may hold "%05d" for one file per page
  int first_page = 0, last_page = 0;  // -dFirstPage= / -dLastPage= when above 0
  std::vector<std::string> options;  // further options as the calling unit gives them
  // PostScript files run before the document, once the output is set (a PDF/A definition file);
  // absolute paths.
  std::vector<std::string> prologue;
  std::string input;                 // the document, last
  // The interpreter's messages (stdout and stderr) go to this file when it is not empty.
  std::string messages;
  // Above 0: the run's time limit; 0 or less: ps_time_limit_ms(). A document that loops
  // forever is stopped there, its process tree killed.
  int time_limit_ms = 0;
  // Set: the run is stopped, its tree killed, once the flag turns true (a caller that has seen
  // enough of its pages).
  const std::atomic<bool>* stop = nullptr;
};

// The value of -sPageList= for these page numbers, runs of consecutive pages written as ranges
// ("1-1000,1002"): the interpreter refuses an argument of more than about 2,000 characters, which
// a list of every page of a 550-page document already is.
std::string ps_page_list(const std::vector<int>& pages);

// The time limit of an interpreter run: PAV_INTERPRETER_SECONDS from the environment when it
// is a number above 0 (tests set it low), else 10 minutes.
int ps_time_limit_ms();

// gs -dSAFER -dBATCH -dNOPAUSE [-sDEVICE=...] [-r...] [-dFirstPage...] options... -sOutputFile=... prologue... -- input
// An option that tries to switch safe mode off (-dNOSAFER, -dDELAYSAFER, -dSAFER=false) is dropped.
ToolCommand ps_interpreter_command(const TPsRun& run);
// Runs it and waits, within its time limit; the exit code, kRunNotStarted or kRunEndedEarly.
int run_ps(const TPsRun& run);
// Runs it and waits; true when it ended with 0 and `expected_output` exists and is not empty.
// After a failed run `expected_output` is removed.
bool run_ps_interpreter(const TPsRun& run, const std::string& expected_output);

}  // namespace pav
