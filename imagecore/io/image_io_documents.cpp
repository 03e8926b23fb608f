// The hub's multi-page PostScript and PDF documents: one open document of each kind per hub,
// written under a temporary name and renamed into place when it is closed.
#include <cerrno>
#include <cstring>

#include "imagecore/codecs/pdf_page.h"
#include "imagecore/codecs/postscript.h"
#include "imagecore/io/image_io.h"
#include "imagecore/io/pending_file.h"

namespace pav {

void TImageIO::CreatePSFile(const std::string& FileName) {
  ClosePSFile();
  BeginOperation(FileName);
  fAborting = false;
  fPS_broken = false;
  auto file = std::make_unique<TPxPendingFile>(FileName);  // raises EFCreateError
  try {
    fPS_handle = PSCreateDocument(file->Stream(), *fParams);
  } catch (const std::exception& e) {
    Fail(e.what());
    return;
  }
  fPS_stream = std::move(file);
}

void TImageIO::SaveToPS() {
  if (!fPxBitmap || fPxBitmap->IsEmpty()) return;
  BeginOperation(fPS_stream ? fPS_stream->Target() : std::string());
  fAborting = false;
  if (!fPS_handle) {
    Fail("no PostScript document is open");
  } else {
    auto progress = MakeProgress();
    try {
      PSAddPage(fPS_handle.get(), fPS_stream->Stream(), *fPxBitmap, progress, *fParams);
    } catch (const EStreamError& e) {
      fPS_broken = true;
      Fail(e.what());
    } catch (const std::bad_alloc&) {
      Fail("not enough memory to write the page");
    } catch (const std::exception& e) {
      Fail(e.what());
    }
  }
  NotifyFinishWork();
}

void TImageIO::ClosePSFile() {
  if (!fPS_handle && !fPS_stream) return;
  BeginOperation(fPS_stream ? fPS_stream->Target() : std::string());
  fAborting = false;
  try {
    if (fPS_handle && fPS_stream) PSCloseDocument(fPS_handle, fPS_stream->Stream());
    if (fPS_broken) Fail("a page could not be written completely; the document is not kept");
    else if (fPS_stream && !fPS_stream->Commit()) Fail(std::string("cannot replace the file: ") + std::strerror(errno));
  } catch (const std::exception& e) {
    Fail(e.what());
  }
  fPS_handle.reset();
  fPS_stream.reset();  // uncommitted: the temporary file goes with it
  fPS_broken = false;
  NotifyFinishWork();
}

void TImageIO::CreatePDFFile(const std::string& FileName) {
  ClosePDFFile();
  BeginOperation(FileName);
  fAborting = false;
  fPDF_stream = std::make_unique<TPxPendingFile>(FileName);  // raises EFCreateError
  fPDF_handle = PDFCreateDocument(*fParams);
}

void TImageIO::SaveToPDF() {
  if (!fPxBitmap || fPxBitmap->IsEmpty()) return;
  BeginOperation(fPDF_stream ? fPDF_stream->Target() : std::string());
  fAborting = false;
  if (!fPDF_handle) {
    Fail("no PDF document is open");
  } else {
    auto progress = MakeProgress();
    try {
      PDFAddImagePage(fPDF_handle.get(), *fPxBitmap, *fParams, progress);
    } catch (const std::bad_alloc&) {
      Fail("not enough memory to write the page");
    } catch (const std::exception& e) {
      Fail(e.what());
    }
  }
  NotifyFinishWork();
}

void TImageIO::ClosePDFFile() {
  if (!fPDF_handle && !fPDF_stream) return;
  BeginOperation(fPDF_stream ? fPDF_stream->Target() : std::string());
  fAborting = false;
  try {
    if (fPDF_handle && fPDF_stream) {
      PDFCloseDocument(fPDF_handle, fPDF_stream->Stream(), *fParams);
      if (!fPDF_stream->Commit()) Fail(std::string("cannot replace the file: ") + std::strerror(errno));
    }
  } catch (const std::bad_alloc&) {
    Fail("not enough memory to write the document");
  } catch (const std::exception& e) {
    Fail(e.what());
  }
  fPDF_handle.reset();
  fPDF_stream.reset();
  NotifyFinishWork();
}

}  // namespace pav
