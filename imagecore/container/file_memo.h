#pragma once
// What a codec has learnt of a file's structure (a TIFF's directory chain, where a GIF's frames
// end), kept for the next call on the same file: a multi-page load or append then does not walk
// the file again. Entries live under the file's identity, so a file changed in any way is no
// longer found; writers that rewrite a file in place forget it first all the same, since a
// change within one tick of the file clock need not show in the identity.
#include <algorithm>
#include <cstddef>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "imagecore/container/stream.h"

namespace pav {

template <class Key, class Value, std::size_t Capacity = 32>
class TPxFileMemo {
 public:
  // Null when nothing is kept for the file as it stands (or the stream is not a file).
  std::shared_ptr<const Value> Find(TStream& Stream, const Key& K) {
    Entry e;
    if (!Stream.GetFileIdentity(e.File)) return nullptr;
    std::lock_guard g(fLock);
    for (std::size_t i = 0; i < fItems.size(); ++i)
      if (fItems[i].File == e.File && fItems[i].K == K) {
        std::rotate(fItems.begin(), fItems.begin() + std::ptrdiff_t(i), fItems.begin() + std::ptrdiff_t(i) + 1);
        return fItems.front().V;
      }
    return nullptr;
  }
  // Keeps V for the file as it stands now, replacing what was kept of its earlier states.
  void Put(TStream& Stream, const Key& K, std::shared_ptr<const Value> V) {
    Entry e{{}, K, std::move(V)};
    if (!Stream.GetFileIdentity(e.File)) return;
    std::lock_guard g(fLock);
    std::erase_if(fItems, [&](const Entry& x) { return sameFile(x.File, e.File) && x.K == K; });
    fItems.insert(fItems.begin(), std::move(e));
    if (fItems.size() > Capacity) fItems.pop_back();
  }
  void Forget(TStream& Stream) {
    TPxFileIdentity f;
    if (!Stream.GetFileIdentity(f)) return;
    std::lock_guard g(fLock);
    std::erase_if(fItems, [&](const Entry& x) { return sameFile(x.File, f); });
  }

 private:
  struct Entry {
    TPxFileIdentity File;
    Key K;
    std::shared_ptr<const Value> V;
  };
  static bool sameFile(const TPxFileIdentity& a, const TPxFileIdentity& b) {
    return a.Device == b.Device && a.Inode == b.Inode;
  }
  std::mutex fLock;
  std::vector<Entry> fItems;  // most recent first
};

}  // namespace pav
