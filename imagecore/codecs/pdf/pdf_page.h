#pragma once
// PDF 1.4 page writer: every page shows one raster image, fitted into the top left corner of the
// paper. A document is built in memory (objects) and in temporary files (image data, one file
// per image as soon as it is complete) and written out at once when it is closed.
#include <memory>
#include <vector>

#include "imagecore/container/bitmap.h"
#include "imagecore/container/stream.h"
#include "imagecore/codecs/pdf/pdf_objects.h"

namespace pav {

class TPxIOParams;

struct TPxPDFDocument {
  TPxPDFObjectList Objects;                 // every indirect object, in the order of writing
  TPxPDFPageList Pages;
  std::vector<TPxPDFStreamObject*> Images;  // image XObjects, named lm1, lm2, ... in order
  std::vector<TPxPDFStreamObject*> Contents;
  TPxPDFDictionaryObject* Catalog = nullptr;    // object 1
  TPxPDFDictionaryObject* Resources = nullptr;  // object 2, shared by every page
  TPxPDFDictionaryObject* XObjects = nullptr;   // the resources' XObject dictionary
};
struct TPxPDFDocumentDeleter {
  void operator()(TPxPDFDocument* d) const;
};
using TPxPDFDocumentPtr = std::unique_ptr<TPxPDFDocument, TPxPDFDocumentDeleter>;

// The catalog (object 1) and the shared resource dictionary (object 2).
TPxPDFDocumentPtr PDFCreateDocument(TPxIOParams& Params);
// Adds one page: image, content stream and page object (three objects, in this order), with
// PDF_Compression, PDF_PaperWidth/Height and, for DCT, the record's JPEG settings. px1g and
// px24RGB are taken as they are, other formats as px24RGB. Failures raise and add nothing.
void PDFAddImagePage(TPxPDFDocument* Document, TPxBitmap& Bitmap, TPxIOParams& Params, TProgressRec& Progress);
// Adds the pages tree and the Info dictionary, writes the whole file at the stream's position and
// frees the document; null does nothing.
void PDFCloseDocument(TPxPDFDocumentPtr& Document, TStream& Stream, TPxIOParams& Params);
// A one-page document.
void PDFWriteImageStream(TStream& Stream, TPxBitmap& Bitmap, TPxIOParams& Params, TProgressRec& Progress);

// Installs the writer in the slot of iofPDF.
void PxRegisterPDFCodec();

}  // namespace pav
