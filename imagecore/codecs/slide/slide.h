#pragma once
// Whole-slide microscopy images (Aperio .svs, Leica .scn and the other formats OpenSlide reads):
// one level of the slide's pyramid as a colour picture.
#include <memory>
#include <string>

#include "imagecore/container/bitmap.h"

namespace pav {

// The slide's levels; 0 with the reason when OpenSlide does not take the file.
int PxSlideLevelCount(const std::string& Path, std::string* Reason);

// Level `Level` of the slide (0: full resolution; a negative level is level 0), px24RGB, clear
// areas in the slide's background colour. The level's size passes the decode size gate before
// anything is read. Null with the reason: no slide, no such level, a size over the gate.
std::unique_ptr<TPxBitmap> PxSlideRead(const std::string& Path, int Level, std::string* Reason);

}  // namespace pav
