/*
 * Exercises a nested DICOM tag list: converting values to text, adding and deleting, searching
 * through sequences, copying and streaming. The tests start from one sample list, whose sequence
 * items are themselves tag lists owned by their parent tag. The stream test saves that list into a
 * growing memory stream, reads it back for a recursive comparison, and then reloads every shorter
 * prefix of the same bytes.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "imagecore/container/stream.h"
#include "imagecore/io/dicom_tags.h"
#include "imagecore/io/io_params.h"

namespace pav {
namespace {

// A sequence of two items, the second holding (0008,1155).
TPxDICOMTags sampleList() {
  TPxDICOMTags t;
  const std::uint8_t rows[] = {0x00, 0x02};
  t.AddTag(0x0028, 0x0010, "US", rows, 2);
  // Each inner list is filled before it is moved into its parent, because after std::move the
  // local pointer is null.
  auto seq = std::make_unique<TPxDICOMTags>();
  auto item1 = std::make_unique<TPxDICOMTags>();
  item1->AddTag(0x0008, 0x1150, "UI", "1.2.3", 5);
  auto item2 = std::make_unique<TPxDICOMTags>();
  item2->AddTag(0x0008, 0x1155, "UI", "4.5.6", 5);
  seq->AddTag(0xFFFE, 0xE000, "", nullptr, 0, std::move(item1));
  seq->AddTag(0xFFFE, 0xE000, "", nullptr, 0, std::move(item2));
  t.AddTag(0x0008, 0x1140, "SQ", nullptr, 0, std::move(seq));
  t.AddTag(0x0010, 0x0010, "PN", "Doe^Jane", 8);
  return t;
}

TEST(DICOMTags, ValuesTextAndNames) {
  TPxDICOMTags t = sampleList();
  EXPECT_EQ(t.GetTagString(0x0028, 0x0010), "512");  // bytes 00 02, little-endian
  EXPECT_EQ(t.GetTagString(0x0010, 0x0010), "Doe^Jane");
  EXPECT_EQ(t.GetTagString(0x7FE0, 0x0010), "");
  EXPECT_EQ(t.GetTagDescription(0x0028, 0x0010), "Rows");
  EXPECT_EQ(PxDICOMTagName(0x0009, 0x0010), "");
  EXPECT_EQ(PxDICOMTagName(0xFFFE, 0xE0DD), "Sequence Delimitation Item");
  EXPECT_THROW(t.GetTagDescription(7), std::out_of_range);
  EXPECT_EQ(t.GetTag(-1), nullptr);
  // Position 0 is Rows, a plain value without a nested list.
  EXPECT_EQ(t.GetTagChilds(0), nullptr);

  // A three-character VR is not stored; the value then prints as text.
  const int i = t.AddTag(0x0028, 0x0011, "USX", "ab", 2);
  EXPECT_EQ(t.GetTag(i)->DataType[0], 0);
  EXPECT_EQ(t.GetTagString(i), "ab");
  // A negative length stores no data.
  const int j = t.AddTag(0x0028, 0x0012, "US", "ab", -3);
  EXPECT_EQ(t.GetTag(j)->DataLen, 0);
  EXPECT_EQ(t.GetTag(j)->DataPtr(), nullptr);
  t.DeleteTag(j);
  t.DeleteTag(99);
  // Three sample tags plus the two added here, less the one deleted; position 99 does not exist
  // and removes nothing.
  EXPECT_EQ(t.Count(), 4);
}

TEST(DICOMTags, NestedSearchFindsTheItemList) {
  TPxDICOMTags t = sampleList();
  EXPECT_EQ(t.IndexOf(0x0008, 0x1155), -1);
  int index = 0;
  // Returns the list that directly holds the tag, here the second item, and sets index to the
  // tag's place in that list, not in the outer one.
  TPxDICOMTags* item = t.FindNestedTag(0x0008, 0x1155, index);
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item, t.GetTagChilds(0x0008, 0x1140)->GetTagChilds(1));
  EXPECT_EQ(index, 0);
  EXPECT_EQ(t.FindNestedTag(0x0008, 0x9999, index), nullptr);
  EXPECT_EQ(index, -1);
}

bool sameLists(const TPxDICOMTags& a, const TPxDICOMTags& b) {
  if (a.Count() != b.Count()) return false;
  for (int i = 0; i < a.Count(); ++i) {
    const auto *x = a.GetTag(i), *y = b.GetTag(i);
    // Both sides must agree on having a nested list before the recursion, so the check of x below
    // also covers y.
    if (x->Group != y->Group || x->Element != y->Element || x->VR() != y->VR() || x->Data != y->Data ||
        x->DataLen != y->DataLen || bool(x->Childs) != bool(y->Childs))
      return false;
    if (x->Childs && !sameLists(*x->Childs, *y->Childs)) return false;
  }
  return true;
}

// Minimal in-memory stream: Write appends at the end whatever the position is and then sets the
// position to the end, while Read returns what remains and 0 once nothing does.
class TGrowStream : public TStream {
 public:
  std::vector<std::uint8_t> Bytes;
  std::int64_t Read(void* b, std::int64_t n) override {
    n = std::min<std::int64_t>(n, std::int64_t(Bytes.size()) - fPos);
    if (n <= 0) return 0;
    std::memcpy(b, Bytes.data() + fPos, std::size_t(n));
    fPos += n;
    return n;
  }
  std::int64_t Write(const void* b, std::int64_t n) override {
    const auto* p = static_cast<const std::uint8_t*>(b);
    Bytes.insert(Bytes.end(), p, p + n);
    fPos = std::int64_t(Bytes.size());
    return n;
  }
  std::int64_t Seek(std::int64_t o, TSeekOrigin w) override {
    fPos = w == soBeginning ? o : w == soCurrent ? fPos + o : std::int64_t(Bytes.size()) + o;
    return fPos;
  }
  void SetSize(std::int64_t) override {}
  std::int64_t GetSize() override { return std::int64_t(Bytes.size()); }

 private:
  std::int64_t fPos = 0;
};

TEST(DICOMTags, StreamRoundTripCopyAndTruncation) {
  const TPxDICOMTags t = sampleList();
  TGrowStream s;
  t.SaveToStream(s);
  // Saving left the position behind the last byte, where a read would return nothing.
  s.SetPosition(0);
  TPxDICOMTags back;
  back.LoadFromStream(s);
  EXPECT_TRUE(sameLists(t, back));

  TPxIOParams a, b;
  a.DICOM_Tags = t;
  b.Assign(a);
  EXPECT_TRUE(sameLists(b.DICOM_Tags, t));
  b.ResetInfo();
  EXPECT_EQ(b.DICOM_Tags.Count(), 0);

  // Every truncation keeps what was read so far and never reads past the bytes.
  for (std::size_t n = 0; n < s.Bytes.size(); ++n) {
    // n stays below the full size, and 0 gives an empty stream.
    TPxMemStream part(s.Bytes.data(), std::int64_t(n));
    TPxDICOMTags p;
    p.LoadFromStream(part);
    EXPECT_LE(p.Count(), t.Count());
  }
  // A record whose length claims more than the stream holds stops the load.
  std::vector<std::uint8_t> bad = {2, 1, 0, 0, 0, 0x28, 0, 0x10, 0, 'U', 'S', 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0x7F, 0, 0, 0, 0};
  TPxMemStream bs(bad.data(), std::int64_t(bad.size()));
  TPxDICOMTags p;
  p.LoadFromStream(bs);
  // Not even an entry without data is kept for the rejected record.
  EXPECT_EQ(p.Count(), 0);
}

}  // namespace
}  // namespace pav
