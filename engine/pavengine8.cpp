// pavengine8: runs one conversion job and ends.
#include "engine/core/entry.h"

int main(int argc, char** argv) { return pav::pavengine8_main(argc, argv); }
