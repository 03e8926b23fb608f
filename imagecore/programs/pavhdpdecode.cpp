// The HD Photo decoder's own process: jxrlib decodes one frame here, apart from the program that
// asked for it (see imagecore/codecs/hdphoto/hdphoto.h).
#include "imagecore/codecs/hdphoto/hdphoto.h"

int main(int argc, char** argv) { return pav::HDPDecoderMain(argc, argv); }
