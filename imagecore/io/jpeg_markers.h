#pragma once
// TPxMarkerList: the APPn and COM segments a JPEG read met, put back by the JPEG writer.
// TPxIPTCInfoList: IPTC-IIM datasets with their Photoshop (APP13) and bare byte forms.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "imagecore/container/stream.h"

namespace pav {

constexpr int kPxJpegMaxPayload = 65533;  // a segment's length field counts itself

class TPxMarkerList {
 public:
  int Count() const { return static_cast<int>(fEntries.size()); }
  // Copies the payload and appends it; -1 (nothing added) for a payload that no single segment
  // can carry (above 65533 bytes): callers split what their format lets them split.
  int AddMarker(std::uint8_t marker, const void* data, std::int64_t datalen);
  bool InsertMarker(int idx, const void* data, std::uint8_t marker, std::int64_t datalen);
  bool SetMarker(int idx, std::uint8_t marker, const void* data, std::int64_t datalen);
  int IndexOf(std::uint8_t marker) const;
  void DeleteMarker(int idx);
  void DeleteMarkerInstances(std::uint8_t markerType);
  void Clear() { fEntries.clear(); }
  void Assign(const TPxMarkerList* Source);
  // By code; APP2 ICC pieces by their sequence number; the first EXIF APP1 to the first APP1 place.
  void Sort();
  void SaveToStream(TStream& Stream) const;
  // Raises EReadError on a damaged stream form (the list is then empty).
  void LoadFromStream(TStream& Stream);

  // Indexed access: std::out_of_range for an index outside 0..Count-1.
  std::uint8_t MarkerType(int idx) const { return At(idx).type; }
  const std::uint8_t* MarkerData(int idx) const { return At(idx).data.data(); }
  std::int32_t MarkerLength(int idx) const { return static_cast<std::int32_t>(At(idx).data.size()); }
  // A read-only stream over the payload, at position 0; valid until the entry changes.
  std::unique_ptr<TPxMemStream> MarkerStream(int idx) const;

 private:
  struct Entry {
    std::uint8_t type = 0;
    std::vector<std::uint8_t> data;
  };
  const Entry& At(int idx) const { return fEntries.at(static_cast<std::size_t>(idx)); }
  std::vector<Entry> fEntries;
};

class TPxIPTCInfoList {
 public:
  int Count() const { return static_cast<int>(fItems.size()); }
  int AddStringItem(int ARecordNumber, int ADataSet, const std::string& Value);
  int AddBufferItem(int ARecordNumber, int ADataSet, const void* Buffer, std::int64_t BufferLength);
  void InsertStringItem(int idx, int ARecordNumber, int ADataSet, const std::string& Value);
  int IndexOf(int ARecordNumber, int ADataSet) const;
  void DeleteItem(int idx);
  void Clear();
  void Assign(const TPxIPTCInfoList* Source);

  // nullptr / 0 / "" for an index outside 0..Count-1.
  const std::uint8_t* GetItemData(int idx) const;
  std::int32_t GetItemLength(int idx) const;
  // The data bytes (Windows-1252) as UTF-8 text, and back.
  std::string StringItem(int idx) const;
  void SetStringItem(int idx, const std::string& Value);
  int RecordNumber(int idx) const { return At(idx).record; }
  void SetRecordNumber(int idx, int v);
  int DataSet(int idx) const { return At(idx).dataset; }
  void SetDataSet(int idx, int v);
  bool UserChanged() const { return fUserChanged; }
  void SetUserChanged(bool v) { fUserChanged = v; }

  void SaveToStream(TStream& Stream) const;
  void LoadFromStream(TStream& Stream);
  // WriteHeader: the Photoshop "8BIM" 0x0404 resource form (a JPEG APP13 payload); otherwise the
  // bare datasets after a record-version dataset. Empty list: empty buffer.
  std::vector<std::uint8_t> SaveToStandardBuffer(bool WriteHeader) const;
  // Clears and parses; true when at least one dataset was read. Damage stops the parse quietly.
  bool LoadFromStandardBuffer(const void* Buffer, std::int64_t BufferLength);

 private:
  struct Item {
    std::int32_t record = 0, dataset = 0;
    std::vector<std::uint8_t> data;
  };
  const Item& At(int idx) const { return fItems.at(static_cast<std::size_t>(idx)); }
  Item& At(int idx) { return fItems.at(static_cast<std::size_t>(idx)); }
  std::vector<Item> fItems;
  bool fUserChanged = false;
};

}  // namespace pav
