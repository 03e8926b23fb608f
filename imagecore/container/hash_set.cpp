/*
 * A hash table from 32-bit keys to integer values, with the low bits of the key as bucket number.
 * fMainKeysUse tells where a bucket's data lives: 0 is empty, 1 is a single key in the flat
 * arrays, 2 is a chain of items. Lookups must check that state first, because the flat entries are
 * stale once a chain exists. Chains hold raw pointers, so fItems must keep its elements in place
 * as it grows.
 */
#include "imagecore/container/hash_set.h"

namespace pav {

THash1::THash1(std::int32_t Hbits) : fHbits(Hbits), fHdim(1 << (Hbits & 31)) {
  // Shifting by 31 gives a negative size, which is caught here too. The size stays a power of two,
  // as the bucket mask requires.
  if (fHdim <= 0 || Hbits > 28) fHdim = 1 << 28;  // a table beyond 2^28 buckets is never meant
  fMainKeys.assign(static_cast<std::size_t>(fHdim), 0);
  fMainChain.assign(static_cast<std::size_t>(fHdim), nullptr);
  fMainKeysUse.assign(static_cast<std::size_t>(fHdim), 0);
  fMainKeysValue.assign(static_cast<std::size_t>(fHdim), 0);
}

bool THash1::Insert2(std::uint32_t kk, std::int32_t& bucket, THash1Item*& item) {
  item = nullptr;
  // With 16 buckets, keys 0x25 and 0x35 both land in bucket 5.
  bucket = static_cast<std::int32_t>(kk & static_cast<std::uint32_t>(fHdim - 1));
  const auto b = static_cast<std::size_t>(bucket);
  switch (fMainKeysUse[b]) {
    case 0:
      fMainKeys[b] = kk;
      fMainKeysUse[b] = 1;
      break;
    case 1: {
      if (fMainKeys[b] == kk) return false;
      THash1Item& fresh = fItems.emplace_back(THash1Item{kk, nullptr, 0});
      // The resident key moves to the chain with its value and becomes its head; the new key
      // follows with value 0.
      THash1Item& first = fItems.emplace_back(THash1Item{fMainKeys[b], &fresh, fMainKeysValue[b]});
      fMainChain[b] = &first;
      fMainKeysUse[b] = 2;
      item = &fresh;
      break;
    }
    default: {
      THash1Item* p = fMainChain[b];
      for (;;) {
        if (p->key == kk) return false;
        if (!p->nextitem) break;
        p = p->nextitem;
      }
      p->nextitem = &fItems.emplace_back(THash1Item{kk, nullptr, 0});
      item = p->nextitem;
      break;
    }
  }
  ++nkeys;
  return true;
}

// False means the key was already there; its value is kept.
bool THash1::Insert(std::uint32_t kk) {
  std::int32_t bucket;
  THash1Item* item;
  return Insert2(kk, bucket, item);
}

// A key that was not inserted is ignored, not added.
void THash1::SetValue(std::uint32_t kk, std::int32_t value) {
  const auto b = static_cast<std::size_t>(kk & static_cast<std::uint32_t>(fHdim - 1));
  if (fMainKeysUse[b] == 1 && fMainKeys[b] == kk) {
    fMainKeysValue[b] = value;
  } else if (fMainKeysUse[b] == 2) {
    for (THash1Item* p = fMainChain[b]; p; p = p->nextitem)
      if (p->key == kk) {
        p->value = value;
        return;
      }
  }
}

std::int32_t THash1::GetValue(std::uint32_t kk) const {
  const auto b = static_cast<std::size_t>(kk & static_cast<std::uint32_t>(fHdim - 1));
  if (fMainKeysUse[b] == 1 && fMainKeys[b] == kk) return fMainKeysValue[b];
  if (fMainKeysUse[b] == 2)
    for (const THash1Item* p = fMainChain[b]; p; p = p->nextitem)
      if (p->key == kk) return p->value;
  // A missing key reads like a stored 0.
  return 0;
}

void THash1::IterateBegin() {
  // IterateNext increments before it looks, so -1 starts at bucket 0.
  fIteratePtr1 = -1;
  fIteratePtr2 = nullptr;
  fIterateStarted = true;
}

bool THash1::IterateNext(std::uint32_t& key) {
  if (!fIterateStarted) IterateBegin();
  // A chain is finished before the next bucket is tried.
  if (fIteratePtr2 && fIteratePtr2->nextitem) {
    fIteratePtr2 = fIteratePtr2->nextitem;
    key = fIteratePtr2->key;
    return true;
  }
  fIteratePtr2 = nullptr;
  while (++fIteratePtr1 < fHdim) {
    const auto b = static_cast<std::size_t>(fIteratePtr1);
    if (fMainKeysUse[b] == 1) {
      key = fMainKeys[b];
      return true;
    }
    if (fMainKeysUse[b] == 2) {
      fIteratePtr2 = fMainChain[b];
      key = fIteratePtr2->key;
      return true;
    }
  }
  // The iteration stays at its end; only IterateBegin restarts it.
  return false;
}

std::int32_t THash1::IterateGetValue() const {
  // The chain item comes first, as its bucket's flat value is outdated.
  if (fIteratePtr2) return fIteratePtr2->value;
  if (fIteratePtr1 >= 0 && fIteratePtr1 < fHdim) return fMainKeysValue[static_cast<std::size_t>(fIteratePtr1)];
  return 0;
}

}  // namespace pav
