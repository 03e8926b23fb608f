#pragma once
// pavimagecli: applies action lines given on the command line to one image file and writes the
// result to another. The exit code is always 0; the caller tells success by the output file.
#include <string>
#include <vector>

namespace pav {

// args without the program name: source file, input image, output file, A, B, temporary
// folder, then one action line each. Fewer than seven, or A or B not a decimal integer: nothing
// happens. The output appears only complete, and not at all when the run was stopped.
void run_console_editor(const std::vector<std::string>& args);

// The program: stop signals end the running tool's process group and the run (no output).
int pavimagecli_main(int argc, char** argv);

}  // namespace pav
