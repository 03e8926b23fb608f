#pragma once
// PostScript Level 2 writer: documents that follow the structuring conventions, one image per
// page, pages added one at a time ("%%Pages:" is rewritten in place, so the file is complete but
// for its trailer after every page).
#include <cstdint>
#include <memory>

#include "imagecore/container/bitmap.h"
#include "imagecore/container/stream.h"

namespace pav {

class TPxIOParams;

// An open document: where its "%%Pages: " line starts and where the last page ends.
struct TPxPSDocument {
  std::int64_t PagesLine = 0;
  std::int64_t End = 0;
  int Pages = 0;  // pages written through this handle (used when the stream cannot be read back)
};
struct TPxPSDocumentDeleter {
  void operator()(TPxPSDocument* d) const;
};
using TPxPSDocumentPtr = std::unique_ptr<TPxPSDocument, TPxPSDocumentDeleter>;

// Writes the header comments at the stream's position (PS_Title, PS_PaperWidth/Height).
TPxPSDocumentPtr PSCreateDocument(TStream& Stream, TPxIOParams& Params);
// Adds Bitmap as the next page, fitted into the paper (px1g or px24RGB; other formats are written
// as px24RGB) with PS_Compression. Stream errors raise; an image the JPEG writer refuses raises
// EWriteError and leaves the document as it was.
void PSAddPage(TPxPSDocument* Document, TStream& Stream, TPxBitmap& Bitmap, TProgressRec& Progress, TPxIOParams& Params);
// Writes "%%Trailer" and "%%EOF" after the last page and frees the handle; null does nothing.
void PSCloseDocument(TPxPSDocumentPtr& Document, TStream& Stream);
// A one-page document.
void PSWriteImageStream(TStream& Stream, TPxBitmap& Bitmap, TPxIOParams& Params, TProgressRec& Progress);

// Installs the writer in the slot of iofPS.
void PxRegisterPSCodec();

}  // namespace pav
