// PDF objects in their written form, and the document frame around them.
#include "imagecore/codecs/pdf/pdf_objects.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "imagecore/container/text_routines.h"

namespace pav {

namespace {

// Write-behind buffer that knows its own position, so that the many GetPosition calls of the
// object writers cost no flush and no system call.
class TPositionedWriter : public TStream {
 public:
  // Starts at Out's current position, so the offsets it reports are those of the target stream.
  // The class has no flushing destructor: whoever creates one must call Flush() at the end, or the
  // buffered tail is lost.
  explicit TPositionedWriter(TStream& Out) : fOut(Out), fBase(Out.GetPosition()) { fBuf.reserve(kSize); }
  std::int64_t Read(void*, std::int64_t) override { throw EReadError("the PDF writer cannot read"); }
  std::int64_t Write(const void* Buffer, std::int64_t Count) override {
    if (Count <= 0) return 0;
    const auto* p = static_cast<const std::uint8_t*>(Buffer);
    // With 65,000 bytes buffered, another 1,000 would pass 65,536, so the buffer is emptied first
    // and then holds just the new 1,000. A block of kSize or more that does not fit goes straight
    // to fOut, after the flush so that byte order is kept.
    if (fBuf.size() + static_cast<std::size_t>(Count) > kSize) {
      Flush();
      if (static_cast<std::size_t>(Count) >= kSize) {
        fOut.WriteBuffer(p, Count);
        fBase += Count;
        return Count;
      }
    }
    fBuf.insert(fBuf.end(), p, p + Count);
    return Count;
  }
  std::int64_t Seek(std::int64_t Offset, TSeekOrigin Origin) override {
    // A pure position query: the bytes already in fOut plus those still waiting.
    if (Offset == 0 && Origin == soCurrent) return fBase + static_cast<std::int64_t>(fBuf.size());
    // A real move must first put the pending bytes where they belong; fBase then follows the
    // position fOut reports.
    Flush();
    fBase = fOut.Seek(Offset, Origin);
    return fBase;
  }
  void Flush() {
    if (fBuf.empty()) return;
    fOut.WriteBuffer(fBuf.data(), static_cast<std::int64_t>(fBuf.size()));
    fBase += static_cast<std::int64_t>(fBuf.size());
    fBuf.clear();
  }

 private:
  static constexpr std::size_t kSize = 1 << 16;
  TStream& fOut;
  // Position in fOut at which the first byte of fBuf will land.
  std::int64_t fBase;
  std::vector<std::uint8_t> fBuf;
};

// The PDF delimiters; inside a name they must be written as #xx like "#" itself.
bool isNameDelimiter(unsigned char c) {
  // strchr also matches the terminating zero of the list, hence the extra test for c.
  return std::strchr("()<>[]{}/%#", c) != nullptr && c != 0;
}

std::string numberText(double v) {
  // Whole values are written as integers (exponent forms are no PDF numbers).
  if (std::isfinite(v) && v == std::floor(v) && std::fabs(v) < 9.0e15) return PxIntToStrA(static_cast<std::int64_t>(v));
  // PDF has no notation for infinity or NaN, so both become 0.
  if (!std::isfinite(v)) return "0";
  std::string s = PxFloatToStrDotA(v);
  if (s.find_first_of("eE") != std::string::npos) {
    // The largest double has 309 digits before the point; with sign, point and ten decimals it
    // still fits. 1.5e-7 prints as 0.0000001500 and is trimmed to 0.00000015; anything that rounds
    // away at ten decimals loses its fraction.
    char buf[400];
    std::snprintf(buf, sizeof buf, "%.10f", v);
    s = buf;
    while (!s.empty() && s.back() == '0') s.pop_back();
    if (!s.empty() && s.back() == '.') s.pop_back();
    for (auto& c : s)
      if (c == ',') c = '.';
  }
  return s;
}

}  // namespace

void PDFWriteString(TStream& Stream, const std::string& s) {
  if (!s.empty()) Stream.WriteBuffer(s.data(), static_cast<std::int64_t>(s.size()));
}

void PDFWriteLine(TStream& Stream, const std::string& s) {
  PDFWriteString(Stream, s);
  Stream.WriteBuffer("\n", 1);
}

std::string PDFPadLeft(std::int64_t Value, int Width) {
  std::string s = PxIntToStrA(Value);
  if (static_cast<int>(s.size()) < Width) s.insert(0, static_cast<std::size_t>(Width) - s.size(), '0');
  return s;
}

void TPxPDFRefObject::Write(TStream& Stream) {
  Position = Stream.GetPosition();
  PDFWriteString(Stream, PxIntToStrA(ObjectNumber) + " " + PxIntToStrA(GenerationNumber) + " R");
}

void TPxPDFNumericObject::Write(TStream& Stream) {
  Position = Stream.GetPosition();
  PDFWriteString(Stream, numberText(Value));
}

void TPxPDFBooleanObject::Write(TStream& Stream) {
  Position = Stream.GetPosition();
  PDFWriteString(Stream, Value ? "true" : "false");
}

// Escapes what would end or alter a literal string: a(b is written as (a\(b). Line ends are
// escaped too, because a reader turns a raw carriage return into a line feed. Other bytes pass
// unchanged.
void TPxPDFStringObject::Write(TStream& Stream) {
  Position = Stream.GetPosition();
  std::string s;
  s.reserve(Value.size() + 8);
  s += '(';
  for (const char ch : Value) {
    switch (ch) {
      case '\b': s += "\\b"; break;
      case '\t': s += "\\t"; break;
      case '\n': s += "\\n"; break;
      case '\f': s += "\\f"; break;
      case '\r': s += "\\r"; break;
      case '(': s += "\\("; break;
      case ')': s += "\\)"; break;
      case '\\': s += "\\\\"; break;
      default: s += ch;
    }
  }
  s += ')';
  PDFWriteString(Stream, s);
}

void TPxPDFNameObject::Write(TStream& Stream) {
  Position = Stream.GetPosition();
  static const char kHex[] = "0123456789ABCDEF";
  std::string s = "/";
  for (const char ch : Value) {
    // Without the unsigned cast, bytes above 127 could be negative and index kHex out of range.
    const auto c = static_cast<unsigned char>(ch);
    // Everything outside visible ASCII is escaped as well: "A B" becomes /A#20B.
    if (c < '!' || c > '~' || isNameDelimiter(c)) {
      s += '#';
      s += kHex[c >> 4];
      s += kHex[c & 15];
    } else {
      s += ch;
    }
  }
  PDFWriteString(Stream, s);
}

void TPxPDFArrayObject::Write(TStream& Stream) {
  Position = Stream.GetPosition();
  PDFWriteString(Stream, "[");
  for (auto& item : Items) {
    item->Write(Stream);
    // Separates neighbours, as two numbers would otherwise run together; the blank left before the
    // closing bracket is harmless.
    PDFWriteString(Stream, " ");
  }
  PDFWriteString(Stream, "]");
}

// Linear search that returns the first match. Add does not check for duplicates, so after adding a
// key twice Find and Set reach the earlier entry, while Write emits both.
int TPxPDFDictionaryObject::IndexOf(const std::string& Key) const {
  for (std::size_t i = 0; i < items.size(); ++i)
    if (items[i].first == Key) return static_cast<int>(i);
  return -1;
}

// The dictionary keeps ownership of the result; a later Set on the same key normally deletes it.
TPxPDFObject* TPxPDFDictionaryObject::Find(const std::string& Key) const {
  const int i = IndexOf(Key);
  return i < 0 ? nullptr : items[static_cast<std::size_t>(i)].second.get();
}

void TPxPDFDictionaryObject::Write(TStream& Stream) {
  Position = Stream.GetPosition();
  PDFWriteString(Stream, "<< ");
  for (auto& [key, value] : items) {
    // Keys are names too: the same escaping keeps a stray delimiter from breaking the syntax.
    TPxPDFNameObject(key).Write(Stream);
    PDFWriteString(Stream, " ");
    value->Write(Stream);
    PDFWriteString(Stream, "\n");
  }
  PDFWriteString(Stream, ">>");
}

TPxPDFStreamObject::TPxPDFStreamObject() : dict(std::make_unique<TPxPDFDictionaryObject>()) {
  // Reserves the entry, so that Set in Write replaces it in place with the final length.
  dict->Add("Length", PDFNumber(0));
}

std::unique_ptr<TPxPDFStreamObject> TPxPDFStreamObject::CreateCopy(const void* CopyData, std::int64_t CopyLength) {
  auto s = std::make_unique<TPxPDFStreamObject>();
  s->Append(CopyData, CopyLength);
  return s;
}

void TPxPDFStreamObject::Append(const void* Data, std::int64_t Count) {
  // Once the cache exists, length() and Write look at nothing else, so bytes added to data later
  // would never be written.
  assert(!fCache && "stream data is already in its cache file");
  if (Count <= 0) return;
  const auto* p = static_cast<const std::uint8_t*>(Data);
  data.insert(data.end(), p, p + Count);
}

void TPxPDFStreamObject::FlushToCache() {
  assert(!fCache && "FlushToCache called twice");
  auto cache = std::make_unique<TPxTemporaryFileStream>(PxGetTempFileName());
  cache->WriteBuffer(data.data(), static_cast<std::int64_t>(data.size()));
  fCacheLength = static_cast<std::int64_t>(data.size());
  // Handed over only after the write went through: if that throws, data is intact and the object
  // still counts as uncached.
  fCache = std::move(cache);
  // Swapping with an empty vector releases the memory; clear() would keep the capacity.
  std::vector<std::uint8_t>().swap(data);
}

void TPxPDFStreamObject::Write(TStream& Stream) {
  Position = Stream.GetPosition();
  const std::int64_t n = length();
  // Has to precede dict->Write. The length covers the data alone, not the line feeds around it.
  dict->Set("Length", PDFNumber(static_cast<double>(n)));
  dict->Write(Stream);
  PDFWriteString(Stream, "\nstream\n");
  if (fCache) {
    // The file position stands at the end after FlushToCache or an earlier Write.
    fCache->SetPosition(0);
    // Copies at most 1 MiB at a time: 2,500,000 bytes go as two chunks of 1,048,576 and one of
    // 402,848.
    std::vector<std::uint8_t> chunk(static_cast<std::size_t>(std::min<std::int64_t>(n, 1 << 20)));
    for (std::int64_t left = n; left > 0;) {
      const std::int64_t c = std::min<std::int64_t>(left, static_cast<std::int64_t>(chunk.size()));
      fCache->ReadBuffer(chunk.data(), c);
      Stream.WriteBuffer(chunk.data(), c);
      left -= c;
    }
  } else if (n > 0) {
    Stream.WriteBuffer(data.data(), n);
  }
  PDFWriteString(Stream, "\nendstream");
}

// Call this on an empty list: the trailer names object 1 as root, and PDFAddPagesTree looks for
// the catalog at the front.
TPxPDFDictionaryObject* PDFAddCatalog(TPxPDFObjectList& List) {
  auto c = std::make_unique<TPxPDFDictionaryObject>();
  c->Add("Type", PDFName("Catalog"));
  return PDFAddObject(List, std::move(c));
}

// Resources must already be registered, since its Index is copied into the reference here. The
// page has no Parent until PDFAddPagesTree runs.
TPxPDFDictionaryObject* PDFAddPageObject(TPxPDFObjectList& List, TPxPDFPageList& Pages, const TPxPDFObject* Resources,
                                         std::int32_t ContentsNumber, std::unique_ptr<TPxPDFArrayObject> MediaBox) {
  auto p = std::make_unique<TPxPDFDictionaryObject>();
  p->Add("Type", PDFName("Page"));
  if (Resources) p->Add("Resources", PDFRef(Resources->Index));
  p->Add("MediaBox", std::move(MediaBox));
  p->Add("Contents", PDFRef(ContentsNumber));
  auto* page = PDFAddObject(List, std::move(p));
  Pages.push_back(page);
  return page;
}

// Call once, after the last page. With pages 4 and 6 in a list of six objects, the tree becomes
// object 7 with Kids 4 and 6 and Count 2. A second call would append another Parent to each page.
TPxPDFDictionaryObject* PDFAddPagesTree(TPxPDFObjectList& List, TPxPDFPageList& Pages) {
  auto t = std::make_unique<TPxPDFDictionaryObject>();
  t->Add("Type", PDFName("Pages"));
  auto kids = std::make_unique<TPxPDFArrayObject>();
  for (auto* page : Pages) kids->Add(PDFRef(page->Index));
  t->Add("Kids", std::move(kids));
  t->Add("Count", PDFNumber(static_cast<double>(Pages.size())));
  auto* tree = PDFAddObject(List, std::move(t));
  // Only possible now, because the tree gets its number on registration.
  for (auto* page : Pages) page->Add("Parent", PDFRef(tree->Index));
  if (!List.empty())
    if (auto* catalog = dynamic_cast<TPxPDFDictionaryObject*>(List.front().get())) catalog->Add("Pages", PDFRef(tree->Index));
  return tree;
}

void PDFWriteHeader(TStream& Stream) {
  PDFWriteLine(Stream, "%PDF-1.4");
  // Bytes above 127 in a comment near the top tell transfer tools that the file is binary. The
  // array has no terminating zero, so its size is passed explicitly.
  static const char kBinary[] = {'%', '\xC8', '\xD2', '\xF0', '\xFE'};
  PDFWriteLine(Stream, std::string(kBinary, sizeof kBinary));
}

// Offsets are plain stream positions, while PDF counts from the start of the file, so the header
// must have been written at position 0.
void PDFWriteObjects(TStream& Stream, TPxPDFObjectList& List) {
  TPositionedWriter out(Stream);
  for (std::size_t i = 0; i < List.size(); ++i) {
    const std::int64_t at = out.GetPosition();
    PDFWriteLine(out, PxIntToStrA(static_cast<std::int64_t>(i + 1)) + " 0 obj");
    List[i]->Write(out);
    PDFWriteLine(out, "");
    PDFWriteLine(out, "endobj");
    // The object's own Write set Position past the "obj" line. Behind the 15-byte header, object 1
    // starts at 15 but its Write records 23; the cross-reference table needs 15.
    List[i]->Position = at;
  }
  out.Flush();
}

// Run this after PDFWriteObjects, which fills in the positions used here. Info, when given, must
// be registered in List.
void PDFWriteXRefAndTrailer(TStream& Stream, const TPxPDFObjectList& List, const TPxPDFObject* Info) {
  constexpr std::int64_t kMaxXRefOffset = 9999999999;  // ten digits
  TPositionedWriter out(Stream);
  const std::int64_t p = out.GetPosition();  // startxref has no digit limit; the entries have
  // One more than the objects, for the free entry 0: seven objects give "0 8" and Size 8.
  const std::string count = PxIntToStrA(static_cast<std::int64_t>(List.size()) + 1);
  PDFWriteLine(out, "xref");
  PDFWriteLine(out, "0 " + count);
  PDFWriteLine(out, "0000000000 65535 f ");
  for (const auto& o : List) {
    if (o->Position < 0 || o->Position > kMaxXRefOffset)
      throw EWriteError("the PDF document is too large for a cross-reference table");
    // Entries have a fixed size of 20 bytes, counting the blank before the line feed; readers rely
    // on it to find an entry by its number.
    PDFWriteLine(out, PDFPadLeft(o->Position, 10) + " 00000 n ");
  }
  PDFWriteLine(out, "trailer");
  PDFWriteLine(out, "<< /Size " + count);
  PDFWriteLine(out, "/Root 1 0 R");
  if (Info) PDFWriteLine(out, "/Info " + PxIntToStrA(Info->Index) + " 0 R");
  PDFWriteLine(out, ">>");
  PDFWriteLine(out, "startxref");
  PDFWriteLine(out, PxIntToStrA(p));
  PDFWriteLine(out, "%%EOF");
  out.Flush();
}

}  // namespace pav
