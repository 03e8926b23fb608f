// TIFF page deletion: the pages kept are copied into a new file image with their strips, tiles,
// out-of-line values and EXIF, GPS, interoperability and SubIFD directories; only a complete
// result ever replaces the input.
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "imagecore/codecs/tiff/tiff.h"
#include "imagecore/container/file_stream.h"
#include "platform/atomic_file.h"

namespace pav {

namespace {

constexpr int kMaxSubIFDDepth = 4;

class PageCopier {
 public:
  PageCopier(TStream& s, std::int64_t base, bool intel) : s_(s), base_(base), size_(s.GetSize()), intel_(intel) {
    // Shared data could otherwise blow a small hostile file up without end.
    cap_ = std::min<std::int64_t>(0xFFFFFFFFll, 4 * (size_ - base_) + (1 << 20));
  }

  std::vector<std::uint8_t>& Out() { return out_; }
  const std::string& Error() const { return err_; }
  // Goes on after the output of another copier (of the same byte order): its pages first.
  void Continue(std::vector<std::uint8_t>&& Prior) {
    cap_ = std::min<std::int64_t>(0xFFFFFFFFll, cap_ + std::int64_t(Prior.size()));
    out_ = std::move(Prior);
  }

  void Put16(std::uint8_t* p, std::uint16_t v) const {
    if (intel_) p[0] = std::uint8_t(v), p[1] = std::uint8_t(v >> 8);
    else p[0] = std::uint8_t(v >> 8), p[1] = std::uint8_t(v);
  }
  void Put32(std::uint8_t* p, std::uint32_t v) const {
    for (int k = 0; k < 4; ++k) p[intel_ ? k : 3 - k] = std::uint8_t(v >> (8 * k));
  }

  // Reads Count bytes at the input offset Off; false when they are not all inside the input.
  bool ReadAt(std::uint64_t Off, std::uint64_t Count, void* Buffer) {
    if (Off > std::uint64_t(size_ - base_) || Count > std::uint64_t(size_ - base_) - Off) return false;
    return TIFFReadAt(s_, base_ + std::int64_t(Off), Buffer, std::int64_t(Count));
  }

  // Appends at an even position; returns that position, or -1 past the size limit.
  std::int64_t Append(const std::uint8_t* p, std::size_t n) {
    if (out_.size() & 1) out_.push_back(0);
    const std::int64_t at = std::int64_t(out_.size());
    if (at + std::int64_t(n) > cap_) return -1;
    out_.insert(out_.end(), p, p + n);
    return at;
  }
  std::int64_t AppendFrom(std::uint64_t Off, std::uint64_t Count) {
    if (Count > std::uint64_t(cap_)) return -1;
    std::vector<std::uint8_t> buf(static_cast<std::size_t>(Count));
    if (!ReadAt(Off, Count, buf.data())) return -1;
    return Append(buf.data(), buf.size());
  }

  // Copies the directory at input offset Off (and everything it points to). NewPos receives its
  // position in the output and LinkPos that of its next pointer (written as 0).
  bool CopyIFD(std::uint32_t Off, int Depth, std::uint32_t& NewPos, std::uint32_t& LinkPos) {
    // The directory is decoded by the structure library; its entries are put back in the file's
    // byte order, to be copied with their offsets changed.
    TTIFFEnv env;
    env.Intel = intel_;
    env.Stream = &s_;
    env.StreamBase = base_;
    std::uint32_t link = 0;
    if (!TIFFNextLinkAt(s_, base_, intel_, Off, link) || std::int64_t(link) > size_ - base_ ||
        (link != Off + 2 && !TIFFLoadIFD(Off, env)))
      return fail("a TIFF directory lies outside the file");
    const int n = env.NumTags();
    std::vector<std::uint8_t> e(12 * std::size_t(n));
    for (int i = 0; i < n; ++i) {
      std::uint8_t* entry = e.data() + 12 * i;
      Put16(entry, env.IFD[i].IdTag);
      Put16(entry + 2, env.IFD[i].DataType);
      Put32(entry + 4, std::uint32_t(env.IFD[i].DataNum));
      std::memcpy(entry + 8, env.Raw[i].data(), 4);
    }
    // Stores Vals as LONGs into the entry: inline when one, else out of line.
    auto setLongs = [&](std::uint8_t* entry, const std::vector<std::uint32_t>& vals) {
      Put16(entry + 2, 4);
      Put32(entry + 4, std::uint32_t(vals.size()));
      if (vals.size() == 1) return Put32(entry + 8, vals[0]), true;
      std::vector<std::uint8_t> b(4 * vals.size());
      for (std::size_t i = 0; i < vals.size(); ++i) Put32(b.data() + 4 * i, vals[i]);
      const std::int64_t at = Append(b.data(), b.size());
      if (at < 0) return false;
      Put32(entry + 8, std::uint32_t(at));
      return true;
    };

    std::vector<bool> drop(n, false);
    for (int i = 0; i < n; ++i) {
      std::uint8_t* entry = e.data() + 12 * i;
      const int tag = env.IFD[i].IdTag, type = env.IFD[i].DataType;
      const std::uint32_t count = std::uint32_t(env.IFD[i].DataNum);
      const int lenTag = tag == 273 ? 279 : tag == 324 ? 325 : tag == 513 ? 514 : 0;
      if (lenTag) {
        // Pixel data: each strip or tile (or the old-style JPEG stream) moves with its length.
        const int le = TIFFFindTag(lenTag, env);
        std::vector<std::uint32_t> offs, lens;
        if (le < 0 || !TIFFEntryIntegers(env, i, offs) || !TIFFEntryIntegers(env, le, lens) || lens.size() < offs.size())
          return fail("the strip or tile table of a page is damaged");
        for (std::size_t k = 0; k < offs.size(); ++k) {
          const std::int64_t at = AppendFrom(offs[k], lens[k]);
          if (at < 0) return fail(tooBig() ? "the rewritten TIFF would be too large" : "page data lies outside the file");
          offs[k] = std::uint32_t(at);
        }
        if (!setLongs(entry, offs)) return fail("the rewritten TIFF would be too large");
      } else if (tag == 34665 || tag == 34853 || tag == 40965 || tag == 330) {
        // Sub-directories are copied too, so their pointers stay valid; a bad one is dropped.
        std::vector<std::uint32_t> subs;
        bool ok = Depth < kMaxSubIFDDepth && TIFFEntryIntegers(env, i, subs) && !subs.empty();
        for (std::size_t k = 0; ok && k < subs.size(); ++k) {
          if (auto d = subDone_.find(subs[k]); d != subDone_.end()) {
            subs[k] = d->second;  // shared by an earlier page: share the copy
            continue;
          }
          std::uint32_t np = 0, lp = 0;
          ok = subActive_.insert(subs[k]).second && CopyIFD(subs[k], Depth + 1, np, lp);
          subActive_.erase(subs[k]);
          if (ok) subDone_[subs[k]] = np;
          subs[k] = np;
        }
        if (!ok && tooBig()) return fail("the rewritten TIFF would be too large");
        err_.clear();
        if (ok) ok = setLongs(entry, subs);
        if (ok && type == 13) Put16(entry + 2, 13);
        drop[i] = !ok;
      } else {
        const int ts = TIFFTypeSize(type);
        const std::uint64_t bytes = std::uint64_t(count) * std::uint64_t(ts);
        if (bytes <= 4) continue;  // the value lives in the entry
        if (bytes > std::uint64_t(size_ - base_)) {
          drop[i] = true;  // larger than the file: nothing there to keep
          continue;
        }
        std::int64_t at = AppendFrom(env.IFD[i].DataPos, bytes);
        if (at < 0 && !tooBig()) {
          // The value lies outside the input: keep the entry, its space left zero.
          std::vector<std::uint8_t> zero(static_cast<std::size_t>(bytes), 0);
          at = Append(zero.data(), zero.size());
        }
        if (at < 0) return fail("the rewritten TIFF would be too large");
        Put32(entry + 8, std::uint32_t(at));
      }
    }

    std::vector<std::uint8_t> ifd(2);
    int kept = 0;
    for (int i = 0; i < n; ++i)
      if (!drop[i]) ifd.insert(ifd.end(), e.begin() + 12 * i, e.begin() + 12 * i + 12), ++kept;
    Put16(ifd.data(), std::uint16_t(kept));
    ifd.resize(ifd.size() + 4, 0);
    const std::int64_t at = Append(ifd.data(), ifd.size());
    if (at < 0) return fail("the rewritten TIFF would be too large");
    NewPos = std::uint32_t(at);
    LinkPos = std::uint32_t(at + 2 + 12 * kept);
    return true;
  }

 private:
  bool fail(const char* why) {
    if (err_.empty()) err_ = why;
    return false;
  }
  bool tooBig() const { return out_.size() + 16 >= std::size_t(cap_); }

  TStream& s_;
  std::int64_t base_, size_;
  bool intel_;
  std::int64_t cap_;
  std::vector<std::uint8_t> out_;
  std::unordered_set<std::uint32_t> subActive_;  // directories being copied (a cycle fails)
  std::unordered_map<std::uint32_t, std::uint32_t> subDone_;
  std::string err_;
};

// Copies the pages of the TIFF at the copier's stream position, except those in Skip, after the
// output's last directory (its next pointer at Link). The pages copied, or -1 (with Error).
int copyPages(TStream& Stream, PageCopier& pc, std::uint32_t firstIFD, bool intel, const std::set<int>& Skip,
              std::uint32_t& Link, std::string& Error) {
  auto& out = pc.Out();
  // The pages are those the reader counts, so an index means the same page to both.
  const auto chain = TIFFReadChain(Stream, Stream.GetPosition(), intel, firstIFD);
  int page = 0, kept = 0;
  for (const std::uint32_t off : *chain) {
    if (Skip.count(page++)) continue;
    std::uint32_t pos = 0, lp = 0;
    if (!pc.CopyIFD(off, 0, pos, lp)) {
      Error = pc.Error();
      return -1;
    }
    pc.Put32(out.data() + Link, pos);
    Link = lp;
    ++kept;
  }
  if (page == 0) {
    Error = "the TIFF has no pages";
    return -1;
  }
  return kept;
}

// The header of the TIFF at the stream's position; false when it is none.
bool readTIFFStart(TStream& Stream, TTIFFHeader& h, bool& intel, std::uint8_t (&mark)[4]) {
  const std::int64_t start = Stream.GetPosition();
  const bool ok = TIFFReadHeader(Stream, h, intel) && TIFFReadAt(Stream, start, mark, 4);
  Stream.SetPosition(start);
  return ok;
}

// Builds the TIFF at the stream's position without the pages Indexes into Out. Returns the pages
// kept, or -1 (with Error) when the stream is not a TIFF, is damaged, or would keep no page.
int buildWithoutPages(TStream& Stream, const std::vector<int>& Indexes, std::vector<std::uint8_t>& Out,
                      std::string& Error) {
  const std::int64_t start = Stream.GetPosition();
  TTIFFHeader h;
  bool intel = true;
  std::uint8_t mark[4];
  if (!readTIFFStart(Stream, h, intel, mark)) {
    Error = "the file is not a TIFF";
    return -1;
  }
  PageCopier pc(Stream, start, intel);
  auto& out = pc.Out();
  out.assign(mark, mark + 4);
  out.resize(8, 0);
  std::uint32_t link = 4;
  const int kept = copyPages(Stream, pc, h.PosIFD, intel, std::set<int>(Indexes.begin(), Indexes.end()), link, Error);
  if (kept < 0) return -1;
  if (kept == 0) {
    Error = "a TIFF file cannot be left without pages";
    return -1;
  }
  Out = std::move(out);
  return kept;
}

}  // namespace

int TIFFDeletePages(TStream& Stream, const std::vector<int>& Indexes, std::string* Error) {
  const std::int64_t start = Stream.GetPosition();
  std::vector<std::uint8_t> out;
  std::string err;
  const int kept = buildWithoutPages(Stream, Indexes, out, err);
  if (kept < 0) {
    if (Error) *Error = err;
    Stream.SetPosition(start);
    return 0;
  }
  // The stream is touched only once the whole result stands in memory.
  TIFFForgetChains(Stream);
  Stream.SetPosition(start);
  if (Stream.Write(out.data(), std::int64_t(out.size())) != std::int64_t(out.size())) {
    if (Error) *Error = "the TIFF could not be written";
    return 0;
  }
  Stream.SetSize(start + std::int64_t(out.size()));
  return kept;
}

int TIFFDeleteImage(TStream& Stream, int Index) { return TIFFDeletePages(Stream, {Index}); }

int TIFFDeletePagesFile(const std::string& FileName, const std::vector<int>& Indexes, std::string* Error) {
  std::vector<std::uint8_t> out;
  std::string err;
  int kept = -1;
  unsigned mode = 0644;
  try {
    TPxWideFileStream f(FileName, fmOpenRead);
    kept = buildWithoutPages(f, Indexes, out, err);
    struct stat st{};
    if (::stat(FileName.c_str(), &st) == 0) mode = st.st_mode & 07777;
    if (kept >= 0)
      platform::write_file_atomic(FileName, std::string_view(reinterpret_cast<const char*>(out.data()), out.size()), mode);
  } catch (const std::exception& e) {
    err = e.what();
    kept = -1;
  }
  if (kept < 0) {
    if (Error) *Error = err;
    return 0;
  }
  return kept;
}

int TIFFAppendPagesFile(const std::string& Source, const std::string& Target, std::string* Error) {
  std::string err;
  int added = -1;
  try {
    TPxWideFileStream src(Source, fmOpenRead);
    TTIFFHeader hs;
    bool intelS = true;
    std::uint8_t markS[4];
    std::vector<std::uint8_t> out;
    unsigned mode = 0644;
    struct stat st{};
    if (::stat(Target.c_str(), &st) != 0) {
      // No target yet: the source's pages become it.
      added = buildWithoutPages(src, {}, out, err);
    } else if (!readTIFFStart(src, hs, intelS, markS)) {
      err = "the page file is not a TIFF";
    } else {
      mode = st.st_mode & 07777;
      TPxWideFileStream dst(Target, fmOpenRead);
      TTIFFHeader ht;
      bool intelT = true;
      std::uint8_t markT[4];
      if (!readTIFFStart(dst, ht, intelT, markT)) {
        err = "the target is not a TIFF";
      } else if (intelT != intelS) {
        err = "the page and the target differ in byte order";
      } else {
        PageCopier a(dst, 0, intelT);
        a.Out().assign(markT, markT + 4);
        a.Out().resize(8, 0);
        std::uint32_t link = 4;
        if (copyPages(dst, a, ht.PosIFD, intelT, {}, link, err) >= 0) {
          PageCopier b(src, 0, intelS);
          b.Continue(std::move(a.Out()));
          added = copyPages(src, b, hs.PosIFD, intelS, {}, link, err);
          if (added > 0) out = std::move(b.Out());
        }
      }
    }
    if (added > 0)
      platform::write_file_atomic(Target, std::string_view(reinterpret_cast<const char*>(out.data()), out.size()), mode);
  } catch (const std::exception& e) {
    err = e.what();
    added = -1;
  }
  if (added <= 0) {
    if (Error) *Error = err.empty() ? "the page file holds no pages" : err;
    return 0;
  }
  return added;
}

}  // namespace pav
