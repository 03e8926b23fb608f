#pragma once
// The processing frame of the TImageProc members that run one free routine, for their .cpp files.
#include "imagecore/proc/image_proc.h"

// Runs Work on the processing bitmap (pb, rectangle x1, y1, x2, y2) inside the frame; returns from
// the member when the frame refuses.
#define PX_FRAME(formats, caption, work)                                        \
  do {                                                                          \
    int x1, y1, x2, y2;                                                         \
    TPxBitmap* pb = nullptr;                                                    \
    if (!BeginImageProcessing(formats, x1, y1, x2, y2, caption, pb)) return;    \
    work;                                                                       \
    EndImageProcessing(pb);                                                     \
    FinishWork();                                                               \
  } while (0)
