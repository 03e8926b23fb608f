#pragma once
// DICOM reader (no writer): walks the data set into the parameter record's DICOM tag list and
// decodes one frame: native, RLE, JPEG baseline/extended (libjpeg), JPEG lossless (jpeg_lossless.h)
// and JPEG 2000 (OpenJPEG).
// Grey frames are brought into display range by rescale and window (Params.DICOM_Range).
// Element values may carry patient data: they never reach an error text or a log.
#include <string>

#include "imagecore/io/codec.h"

namespace pav {

// Sequences nested deeper than this fail the file.
constexpr int kDICOMMaxSequenceDepth = 16;

void DICOMReadImageStream(TPxReadContext& ctx);
// "DICM" after the 128-byte preamble; the position is restored.
bool DICOMTryImageStream(TStream& Stream);
// Frames of the file (a parameter-only read), 0 when it cannot be read; the position is restored.
int DICOMImageCountOfStream(TStream& Stream);
int DICOMImageCountOfFile(const std::string& FileName);

void PxRegisterDICOMCodec();

}  // namespace pav
