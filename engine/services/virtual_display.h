#pragma once
// The job's own X server for tools that draw through X (the 3D viewer): one virtual screen,
// started when first asked for and ended with the job, so that a series of views costs one
// server start and nothing is left running after the job.
#include <string>

namespace pav {

// The display name (":N") of the job's server, started now when it is not running; empty with
// the reason when it cannot be started.
std::string job_display(std::string* why);
// Ends the server (when one was started). The job calls it at its end; the process end does it
// too.
void end_job_display();

}  // namespace pav
