// The hub's multi-page PostScript and PDF documents: one open document of each kind per hub,
// written under a temporary name and renamed into place when it is closed. The pages reach the
// format through its codec slot's document writer.
#include <cerrno>
#include <cstring>

#include "imagecore/io/image_io.h"
#include "imagecore/io/pending_file.h"

namespace pav {

void TImageIO::CreateDocument(OpenDocument& Doc, int FileType, const std::string& FileName) {
  // Closing comes first, so an earlier document of this kind is finished even when the new one
  // then fails to open.
  CloseDocument(Doc);
  BeginOperation(FileName);
  fAborting = false;
  Doc.Broken = false;
  const TPxCodec* c = PxFindCodec(FileType);
  if (!c || !c->OpenDocument) return Fail(PxFormatNotAvailable(FileType, true));
  auto file = std::make_unique<TPxPendingFile>(FileName);  // raises EFCreateError
  try {
    Doc.Writer = c->OpenDocument(file->Stream(), *fParams);
  } catch (const std::exception& e) {
    Fail(e.what());
    return;
  }
  // Ownership moves only once the writer exists; if OpenDocument throws, the local pointer still
  // holds the pending file and drops it on return.
  Doc.File = std::move(file);
}

void TImageIO::SaveToDocument(OpenDocument& Doc, int FileType) {
  // An empty or missing image leaves here before BeginOperation, so neither an error nor a finish
  // notification is raised.
  if (!fPxBitmap || fPxBitmap->IsEmpty()) return;
  BeginOperation(Doc.File ? Doc.File->Target() : std::string());
  fAborting = false;
  if (!Doc.Writer) {
    Fail(FileType == iofPDF ? "no PDF document is open" : "no PostScript document is open");
  } else {
    auto progress = MakeProgress();
    try {
      Doc.Writer->AddPage(Doc.File->Stream(), *fPxBitmap, *fParams, progress);
    } catch (const EStreamError& e) {
      // A stream error may leave part of a page behind, so CloseDocument will refuse to commit.
      // The other exceptions leave Broken alone and the document goes on taking pages.
      Doc.Broken = true;
      Fail(e.what());
    } catch (const std::bad_alloc&) {
      Fail("not enough memory to write the page");
    } catch (const std::exception& e) {
      Fail(e.what());
    }
  }
  NotifyFinishWork();
}

void TImageIO::CloseDocument(OpenDocument& Doc) {
  if (!Doc.Writer && !Doc.File) return;
  BeginOperation(Doc.File ? Doc.File->Target() : std::string());
  fAborting = false;
  try {
    // The writer's closing data has to reach the temporary file before Commit renames it.
    if (Doc.Writer && Doc.File) Doc.Writer->Close(Doc.File->Stream(), *fParams);
    if (Doc.Broken) Fail("a page could not be written completely; the document is not kept");
    else if (Doc.File && !Doc.File->Commit()) Fail(std::string("cannot replace the file: ") + std::strerror(errno));
  } catch (const std::bad_alloc&) {
    Fail("not enough memory to write the document");
  } catch (const std::exception& e) {
    Fail(e.what());
  }
  // Both are dropped on the failure paths too, so a second close returns at the first test and
  // CreateDocument starts from an empty record.
  Doc.Writer.reset();
  Doc.File.reset();  // uncommitted: the temporary file goes with it
  Doc.Broken = false;
  NotifyFinishWork();
}

void TImageIO::CreatePSFile(const std::string& FileName) { CreateDocument(fPS, iofPS, FileName); }
void TImageIO::SaveToPS() { SaveToDocument(fPS, iofPS); }
void TImageIO::ClosePSFile() { CloseDocument(fPS); }
void TImageIO::CreatePDFFile(const std::string& FileName) { CreateDocument(fPDF, iofPDF, FileName); }
void TImageIO::SaveToPDF() { SaveToDocument(fPDF, iofPDF); }
void TImageIO::ClosePDFFile() { CloseDocument(fPDF); }

}  // namespace pav
