/*
 * Keeps DICOM elements in a list that owns its tags, each of which may own a nested list, so the
 * whole forms a tree. AddTag is the way in for new elements, and LoadFromStream uses it too. The
 * lookups by number go through IndexOf and then the lookups by index, where -1 is out of range and
 * yields null, an empty string or no action. Saving and loading recurse through the nested lists
 * with one record layout.
 */
#include "imagecore/io/dicom_tags.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace pav {

namespace {

bool readExact(TStream& s, void* p, std::int64_t n) {
  // Read may deliver fewer bytes than asked for, so the loop goes on until n are in; 0 or a
  // negative result counts as failure.
  auto* d = static_cast<std::uint8_t*>(p);
  while (n > 0) {
    const auto r = s.Read(d, n);
    if (r <= 0) return false;
    d += r, n -= r;
  }
  return true;
}

}  // namespace

int TPxDICOMTags::AddTag(std::uint16_t Group, std::uint16_t Element, const std::string& DataType, const void* Data,
                         std::int32_t DataLen, std::unique_ptr<TPxDICOMTags> Childs) {
  auto t = std::make_unique<TPxDICOMTag>();
  t->Group = Group, t->Element = Element;
  if (DataType.size() == 2) t->DataType[0] = DataType[0], t->DataType[1] = DataType[1];
  if (DataLen > 0 && Data) {
    const auto* b = static_cast<const std::uint8_t*>(Data);
    t->Data.assign(b, b + DataLen);
    // The extra zero byte ends the value for GetTagString, which may treat it as a C string.
    // DataLen leaves it out.
    t->Data.push_back(0);
    t->DataLen = DataLen;
  }
  t->Childs = std::move(Childs);
  fTags.push_back(std::move(t));
  return Count() - 1;
}

int TPxDICOMTags::IndexOf(std::uint16_t Group, std::uint16_t Element) const {
  for (int i = 0; i < Count(); ++i)
    if (fTags[i]->Group == Group && fTags[i]->Element == Element) return i;
  return -1;
}

PPxDICOMTag TPxDICOMTags::GetTag(int Index) const {
  return Index >= 0 && Index < Count() ? fTags[Index].get() : nullptr;
}

TPxDICOMTags* TPxDICOMTags::GetTagChilds(int Index) const {
  const auto* t = GetTag(Index);
  return t ? t->Childs.get() : nullptr;
}

std::string TPxDICOMTags::GetTagString(int Index) const {
  const auto* t = GetTag(Index);
  if (!t || t->Data.empty()) return "";
  const std::uint8_t* d = t->Data.data();
  const auto vr = t->VR();
  const auto n = t->DataLen;
  // Little-endian; the top byte is widened to unsigned first so that its shift cannot reach a sign
  // bit.
  auto u32 = [&] { return std::uint32_t(d[0] | d[1] << 8 | d[2] << 16 | std::uint32_t(d[3]) << 24); };
  if (n >= 4 && vr == "FL") {
    float f;
    const auto v = u32();
    std::memcpy(&f, &v, 4);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.6f", double(f));
    return buf;
  }
  if (n >= 4 && (vr == "SL" || vr == "AT")) return std::to_string(std::int32_t(u32()));
  if (n >= 4 && vr == "UL") return std::to_string(u32());
  if (n >= 2 && vr == "SS") return std::to_string(std::int16_t(d[0] | d[1] << 8));
  if (n >= 2 && vr == "US") return std::to_string(d[0] | d[1] << 8);
  return std::string(reinterpret_cast<const char*>(d));  // up to the first zero byte
}

std::string TPxDICOMTags::GetTagDescription(int Index) const {
  const auto* t = GetTag(Index);
  if (!t) throw std::out_of_range("DICOM tag index " + std::to_string(Index) + " out of range");
  return PxDICOMTagName(t->Group, t->Element);
}

std::string TPxDICOMTags::GetTagDescription(std::uint16_t Group, std::uint16_t Element) const {
  return PxDICOMTagName(Group, Element);
}

void TPxDICOMTags::DeleteTag(int Index) {
  if (Index >= 0 && Index < Count()) fTags.erase(fTags.begin() + Index);
}

TPxDICOMTags* TPxDICOMTags::FindNestedTag(std::uint16_t Group, std::uint16_t Element, int& Index,
                                          TPxDICOMTags* StartFrom) {
  TPxDICOMTags* list = StartFrom ? StartFrom : this;
  for (int i = 0; i < list->Count(); ++i) {
    auto* t = list->fTags[i].get();
    if (t->Group == Group && t->Element == Element) {
      Index = i;
      return list;
    }
    // A tag is compared before its children are searched. A failed inner search sets Index to -1,
    // which a later match overwrites.
    if (t->Childs)
      if (auto* r = FindNestedTag(Group, Element, Index, t->Childs.get())) return r;
  }
  Index = -1;
  return nullptr;
}

void TPxDICOMTags::Assign(const TPxDICOMTags& Source) {
  if (&Source == this) return;
  // The copy is complete before fTags is replaced, so Source may even be a list nested inside this
  // one.
  std::vector<std::unique_ptr<TPxDICOMTag>> copy;
  for (const auto& t : Source.fTags) {
    auto c = std::make_unique<TPxDICOMTag>();
    c->Group = t->Group, c->Element = t->Element;
    c->DataType[0] = t->DataType[0], c->DataType[1] = t->DataType[1];
    c->Data = t->Data, c->DataLen = t->DataLen;
    if (t->Childs) c->Childs = std::make_unique<TPxDICOMTags>(*t->Childs);
    copy.push_back(std::move(c));
  }
  fTags = std::move(copy);
}

void TPxDICOMTags::SaveToStream(TStream& Stream) const {
  std::vector<std::uint8_t> b;
  auto put = [&](std::uint32_t v, int n) {
    for (int i = 0; i < n; ++i) b.push_back(std::uint8_t(v >> (8 * i)));
  };
  // Layout byte 2, then the count. Nested lists are written by the same method, so they repeat
  // this five-byte head.
  put(2, 1);
  put(std::uint32_t(Count()), 4);
  Stream.Write(b.data(), std::int64_t(b.size()));
  for (const auto& t : fTags) {
    b.clear();
    put(t->Group, 2), put(t->Element, 2);
    // The fixed part is 20 bytes: group, element, VR, 6 zero bytes, the length at offset 12, 4
    // zero bytes. LoadFromStream relies on these offsets.
    b.push_back(std::uint8_t(t->DataType[0])), b.push_back(std::uint8_t(t->DataType[1])), put(0, 2);
    put(0, 4), put(std::uint32_t(t->DataLen), 4), put(0, 4);
    if (t->DataLen > 0) b.insert(b.end(), t->Data.begin(), t->Data.begin() + t->DataLen);
    put(t->Childs ? 1 : 0, 1);
    Stream.Write(b.data(), std::int64_t(b.size()));
    if (t->Childs) t->Childs->SaveToStream(Stream);
  }
}

void TPxDICOMTags::LoadFromStream(TStream& Stream) {
  std::uint8_t ver = 0, h[4];
  if (!readExact(Stream, &ver, 1) || ver == 0 || !readExact(Stream, h, 4)) return;
  // A count with the top bit set becomes negative, and the loop then reads nothing.
  const std::int32_t count = std::int32_t(h[0] | h[1] << 8 | h[2] << 16 | std::uint32_t(h[3]) << 24);
  for (std::int32_t i = 0; i < count; ++i) {
    std::uint8_t r[20];
    if (!readExact(Stream, r, 20)) return;
    const std::int32_t len = std::int32_t(r[12] | r[13] << 8 | r[14] << 16 | std::uint32_t(r[15]) << 24);
    // The length comes from the stream: never allocate more than the stream still holds.
    if (len < 0 || len > Stream.GetSize() - Stream.GetPosition()) return;
    std::vector<std::uint8_t> data(static_cast<std::size_t>(len));
    if (len > 0 && !readExact(Stream, data.data(), len)) return;
    std::unique_ptr<TPxDICOMTags> childs;
    // Layout 1 has no child flag, so reading one there would shift the following records.
    if (ver >= 2) {
      std::uint8_t flag;
      if (!readExact(Stream, &flag, 1)) return;
      if (flag == 1) {
        childs = std::make_unique<TPxDICOMTags>();
        // If the nested list is cut short, this tag is still added with the children read so far,
        // and the next read ends the outer loop.
        childs->LoadFromStream(Stream);
      }
    }
    const char vr[3] = {char(r[4]), char(r[5]), 0};
    AddTag(std::uint16_t(r[0] | r[1] << 8), std::uint16_t(r[2] | r[3] << 8), vr[0] ? std::string(vr, 2) : "",
           data.data(), len, std::move(childs));
  }
}

}  // namespace pav
