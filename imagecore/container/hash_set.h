#pragma once
// THash1: a set of 32-bit keys (colours packed r*65536+g*256+b) with 2^Hbits buckets.
// The first key of a bucket lives in the bucket; chains are made only on collisions.
#include <cstdint>
#include <deque>
#include <vector>

namespace pav {

struct THash1Item {
  std::uint32_t key = 0;
  THash1Item* nextitem = nullptr;
  std::int32_t value = 0;
};

class THash1 {
 public:
  explicit THash1(std::int32_t Hbits);
  // True when kk was added, false when present already.
  bool Insert(std::uint32_t kk);
  // The same; also the bucket and the new chain item (null when the key sits in the bucket).
  bool Insert2(std::uint32_t kk, std::int32_t& bucket, THash1Item*& item);
  // Value carried with a key (0 unless set); SetValue ignores absent keys.
  void SetValue(std::uint32_t kk, std::int32_t value);
  std::int32_t GetValue(std::uint32_t kk) const;
  // Walks every key: IterateBegin, then IterateNext until it returns false.
  void IterateBegin();
  bool IterateNext(std::uint32_t& key);
  std::int32_t IterateGetValue() const;
  std::int32_t nkeys = 0;
  std::int32_t Hdim() const { return fHdim; }

 private:
  std::vector<std::uint32_t> fMainKeys;       // the key of a bucket in use 1
  std::vector<THash1Item*> fMainChain;        // the chain of a bucket in use 2
  std::vector<std::uint8_t> fMainKeysUse;     // 0 empty, 1 one key, 2 chain
  std::vector<std::int32_t> fMainKeysValue;   // value of the single key
  std::deque<THash1Item> fItems;              // owns every chain item
  std::int32_t fHbits;
  std::int32_t fHdim;
  std::int32_t fIteratePtr1 = 0;
  THash1Item* fIteratePtr2 = nullptr;
  bool fIterateStarted = false;
};

}  // namespace pav
