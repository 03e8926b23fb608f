// pavimagecli: edits one image with the action lines of its command line (full-size previews).
#include "imagelib/console_editor.h"

int main(int argc, char** argv) { return pav::pavimagecli_main(argc, argv); }
