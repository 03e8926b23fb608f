#pragma once
// A small object model for writing PDF files: one class per object type, each writing itself in
// PDF syntax, and the routines that number indirect objects and write the header, the body, the
// cross-reference table and the trailer. Nothing reads PDF through these classes.
//
// Ownership: a document's object list owns its indirect objects; arrays and dictionaries own
// what they hold unless an item has DontFree set (then whoever made it keeps it). Objects refer
// to each other only through TPxPDFRefObject.
//
// Offsets are 64-bit. The cross-reference table holds ten-digit offsets, so a document whose
// objects lie beyond 9 999 999 999 bytes cannot be described by it: PDFWriteXRefAndTrailer
// raises EWriteError rather than write a table that lies.
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "imagecore/container/file_stream.h"
#include "imagecore/container/stream.h"

namespace pav {

class TPxPDFObject {
 public:
  virtual ~TPxPDFObject() = default;
  // Sets Position to the stream position and writes the object (no line end).
  virtual void Write(TStream& Stream) = 0;

  std::int32_t Index = 0;     // object number once registered as an indirect object
  std::int64_t Position = 0;  // where it was last written (indirect: its "n 0 obj" line)
  bool DontFree = false;      // a container that is destroyed leaves this object alone
};

// Frees an object unless it is marked DontFree: the owning handle of containers.
struct TPxPDFObjectDeleter {
  void operator()(TPxPDFObject* o) const {
    if (o && !o->DontFree) delete o;
  }
};
using TPxPDFObjectPtr = std::unique_ptr<TPxPDFObject, TPxPDFObjectDeleter>;

class TPxPDFRefObject : public TPxPDFObject {
 public:
  TPxPDFRefObject(std::int32_t Object, std::int32_t Generation = 0) : ObjectNumber(Object), GenerationNumber(Generation) {}
  void Write(TStream& Stream) override;
  std::int32_t ObjectNumber, GenerationNumber;
};

class TPxPDFNumericObject : public TPxPDFObject {
 public:
  explicit TPxPDFNumericObject(double v) : Value(v) {}
  void Write(TStream& Stream) override;
  double Value;
};

class TPxPDFBooleanObject : public TPxPDFObject {
 public:
  explicit TPxPDFBooleanObject(bool v) : Value(v) {}
  void Write(TStream& Stream) override;
  bool Value;
};

class TPxPDFStringObject : public TPxPDFObject {
 public:
  explicit TPxPDFStringObject(std::string v) : Value(std::move(v)) {}
  void Write(TStream& Stream) override;
  std::string Value;  // 8-bit text
};

class TPxPDFNameObject : public TPxPDFObject {
 public:
  explicit TPxPDFNameObject(std::string v) : Value(std::move(v)) {}
  void Write(TStream& Stream) override;
  std::string Value;  // without the slash
};

class TPxPDFArrayObject : public TPxPDFObject {
 public:
  void Write(TStream& Stream) override;
  template <class T>
  T* Add(std::unique_ptr<T> Item) {
    T* p = Item.get();
    Items.emplace_back(Item.release());
    return p;
  }
  std::vector<TPxPDFObjectPtr> Items;
};

class TPxPDFDictionaryObject : public TPxPDFObject {
 public:
  void Write(TStream& Stream) override;
  // Appends an entry (key without the slash); returns the value.
  template <class T>
  T* Add(const std::string& Key, std::unique_ptr<T> Value) {
    T* p = Value.get();
    items.emplace_back(Key, TPxPDFObjectPtr(Value.release()));
    return p;
  }
  // Inserts an entry at place At (clamped to 0 .. Count()).
  template <class T>
  T* Insert(std::size_t At, const std::string& Key, std::unique_ptr<T> Value) {
    T* p = Value.get();
    if (At > items.size()) At = items.size();
    items.emplace(items.begin() + static_cast<std::ptrdiff_t>(At), Key, TPxPDFObjectPtr(Value.release()));
    return p;
  }
  // Replaces the value of Key in place, or appends the entry when the key is new.
  template <class T>
  T* Set(const std::string& Key, std::unique_ptr<T> Value) {
    const int i = IndexOf(Key);
    if (i < 0) return Add(Key, std::move(Value));
    T* p = Value.get();
    items[static_cast<std::size_t>(i)].second.reset(Value.release());
    return p;
  }
  int IndexOf(const std::string& Key) const;
  TPxPDFObject* Find(const std::string& Key) const;
  std::size_t Count() const { return items.size(); }

  std::vector<std::pair<std::string, TPxPDFObjectPtr>> items;  // in order of insertion
};

class TPxPDFStreamObject : public TPxPDFObject {
 public:
  TPxPDFStreamObject();
  // The object with its own copy of the bytes.
  static std::unique_ptr<TPxPDFStreamObject> CreateCopy(const void* CopyData, std::int64_t CopyLength);
  void Write(TStream& Stream) override;
  // Appends bytes to the data held in memory (before FlushToCache).
  void Append(const void* Data, std::int64_t Count);
  // Moves the bytes into a self-deleting temporary file and frees the memory copy. Once only.
  void FlushToCache();
  std::int64_t length() const { return fCache ? fCacheLength : static_cast<std::int64_t>(data.size()); }
  bool HasCache() const { return fCache != nullptr; }

  std::unique_ptr<TPxPDFDictionaryObject> dict;  // starts with Length 0
  std::vector<std::uint8_t> data;                // the bytes while they are in memory

 private:
  std::unique_ptr<TPxTemporaryFileStream> fCache;
  std::int64_t fCacheLength = 0;
};

// Shorthands for building dictionaries.
inline std::unique_ptr<TPxPDFNameObject> PDFName(std::string v) { return std::make_unique<TPxPDFNameObject>(std::move(v)); }
inline std::unique_ptr<TPxPDFNumericObject> PDFNumber(double v) { return std::make_unique<TPxPDFNumericObject>(v); }
inline std::unique_ptr<TPxPDFBooleanObject> PDFBoolean(bool v) { return std::make_unique<TPxPDFBooleanObject>(v); }
inline std::unique_ptr<TPxPDFStringObject> PDFString(std::string v) { return std::make_unique<TPxPDFStringObject>(std::move(v)); }
inline std::unique_ptr<TPxPDFRefObject> PDFRef(std::int32_t Object) { return std::make_unique<TPxPDFRefObject>(Object, 0); }

// The indirect objects of a document; an object's number is its 1-based place.
using TPxPDFObjectList = std::vector<TPxPDFObjectPtr>;
// The pages of a document (the object list owns them).
using TPxPDFPageList = std::vector<TPxPDFDictionaryObject*>;

// Appends Object and sets its Index to the new count; returns it.
template <class T>
T* PDFAddObject(TPxPDFObjectList& List, std::unique_ptr<T> Object) {
  T* p = Object.get();
  List.emplace_back(Object.release());
  p->Index = static_cast<std::int32_t>(List.size());
  return p;
}
// { Type: /Catalog }, registered (object 1 of every document).
TPxPDFDictionaryObject* PDFAddCatalog(TPxPDFObjectList& List);
// { Type: /Page, Resources (when given), MediaBox, Contents }, registered and added to Pages.
TPxPDFDictionaryObject* PDFAddPageObject(TPxPDFObjectList& List, TPxPDFPageList& Pages, const TPxPDFObject* Resources,
                                         std::int32_t ContentsNumber, std::unique_ptr<TPxPDFArrayObject> MediaBox);
// { Type: /Pages, Kids, Count }, registered; every page gets Parent, the catalog gets Pages.
TPxPDFDictionaryObject* PDFAddPagesTree(TPxPDFObjectList& List, TPxPDFPageList& Pages);

void PDFWriteString(TStream& Stream, const std::string& s);
void PDFWriteLine(TStream& Stream, const std::string& s);  // with a line feed
// Value in decimal, left-padded with "0" to Width digits (longer values are not cut).
std::string PDFPadLeft(std::int64_t Value, int Width);
// "%PDF-1.4" and the binary comment line.
void PDFWriteHeader(TStream& Stream);
// Every object as "n 0 obj" ... "endobj", in list order; Position becomes the "obj" line's offset.
void PDFWriteObjects(TStream& Stream, TPxPDFObjectList& List);
// "xref" table, trailer (Size, Root 1 0 R, Info), startxref and "%%EOF".
void PDFWriteXRefAndTrailer(TStream& Stream, const TPxPDFObjectList& List, const TPxPDFObject* Info);

}  // namespace pav
