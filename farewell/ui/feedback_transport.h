#pragma once
// What the form needs from this machine: its system text and the way out to the network.
#include <string>

#include "farewell/logic/feedback.h"

// The system as the feedback names it: distribution and kernel release.
std::string os_text();
// The HTTPS transport for the feedback POST.
pav::farewell::FeedbackSender https_sender();
