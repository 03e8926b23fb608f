/*
 * Puts new IPTC or EXIF data into existing JPEG and TIFF images without decoding them. For JPEG
 * the input is held in memory while Copier walks its segments and hands each one to a callback,
 * which copies it, drops it or writes the new block next to it, once. For TIFF the EXIF block is
 * itself read as a TIFF, and its tags are copied to the chosen page. The TImageIO members supply
 * the parameter record; those that take file names collect the result in memory and replace the
 * file only after the injection succeeded.
 */
#include "imagecore/codecs/jpeg/metadata_inject.h"

#include <sys/stat.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string_view>

#include "imagecore/container/file_stream.h"
#include "imagecore/io/exif.h"
#include "imagecore/io/image_io.h"
#include "imagecore/io/io_params.h"
#include "imagecore/codecs/jpeg/jpeg_metadata.h"
#include "imagecore/codecs/tiff/tiff_tag_editor.h"
#include "platform/atomic_file.h"

namespace pav {

namespace {

// A position past the end counts as nothing left, and a short read shrinks the buffer, so the
// result holds only bytes that were read.
std::vector<std::uint8_t> ReadRest(TStream& s) {
  const std::int64_t n = s.GetSize() - s.GetPosition();
  std::vector<std::uint8_t> v(static_cast<std::size_t>(std::max<std::int64_t>(0, n)));
  const std::int64_t got = v.empty() ? 0 : s.Read(v.data(), static_cast<std::int64_t>(v.size()));
  v.resize(static_cast<std::size_t>(std::max<std::int64_t>(0, got)));
  return v;
}

// The segment-by-segment copy both injections share. OnSegment decides for each APPn/DQT what
// to do; it may write the new segment before or after copying or skipping the old one.
class Copier {
 public:
  // The input is held by reference and must outlive the Copier. per1 is percent per byte: 2000
  // bytes give 0.05, so p = 1000 reports 50.
  Copier(const std::vector<std::uint8_t>& in, TStream& out, TProgressRec& pr) : d(in), out(out), pr(pr) {
    pr.per1 = d.empty() ? 0 : 100.0 / double(d.size());
  }
  const std::vector<std::uint8_t>& d;
  TStream& out;
  TProgressRec& pr;
  std::size_t p = 0;
  // Once set it stays set: Run stops and the injection returns false, though the output may
  // already hold the part written so far.
  bool failed = false;
  int lastPer = -1;

  void Write(const void* b, std::size_t n) {
    if (n && out.Write(b, static_cast<std::int64_t>(n)) != static_cast<std::int64_t>(n)) failed = true, pr.Abort();
  }
  void WriteSegment(std::uint8_t code, const std::vector<std::uint8_t>& payload) {
    // An empty payload is no failure: it means the segment is left out, as when a merge leaves no
    // resource.
    if (payload.empty()) return;
    if (payload.size() > static_cast<std::size_t>(kPxJpegMaxPayload)) {
      failed = true;  // cannot be carried by one segment: refuse rather than cut
      return;
    }
    // The stored length includes its own two bytes but not the FF and the code: a 14-byte payload
    // is written with length 16, as 00 10.
    const std::size_t L = payload.size() + 2;
    const std::uint8_t h[4] = {0xFF, code, std::uint8_t(L >> 8), std::uint8_t(L)};
    Write(h, 4);
    Write(payload.data(), payload.size());
  }
  // The segment at p (FF code L payload); false when its length does not fit the data.
  bool SegmentEnd(std::size_t& end) const {
    if (p + 4 > d.size()) return false;
    const std::size_t L = std::size_t(d[p + 2]) << 8 | d[p + 3];
    if (L < 2 || p + 2 + L > d.size()) return false;
    // With p = 2 and L = 16 the segment ends at 20, the position of the next marker.
    end = p + 2 + L;
    return true;
  }
  void Report() {
    const int per = static_cast<int>(std::trunc(double(p) * pr.per1));
    // Called only when the whole percentage changes, not for each marker of a long scan.
    if (per != lastPer && pr.fOnProgress) pr.fOnProgress(pr.Sender, per);
    lastPer = per;
  }

  // OnSegment(code, start, end) handles APPn and DQT segments and returns false to stop.
  void Run(const std::function<void(std::uint8_t, std::size_t, std::size_t)>& OnSegment) {
    std::size_t run = p;  // start of plain data not yet written
    // Everything before run has been written when a pass starts. Coded image data has no segment
    // structure, so it gathers between run and p until the next FF.
    while (!failed && p < d.size()) {
      if (d[p] != 0xFF) {
        ++p;
        continue;
      }
      Write(d.data() + run, p - run);
      if (p + 1 >= d.size()) {
        Write(d.data() + p, 1);
        p = run = d.size();
        break;
      }
      const std::uint8_t m = d[p + 1];
      // Markers without a length, and the stuffed FF 00 of coded data, are copied as pairs;
      // reading a length after them would take image bytes for a segment size.
      if (m == 0x00 || m == 0x01 || (m >= 0xD0 && m <= 0xD8)) {
        Write(d.data() + p, 2);
        p += 2;
      } else if (m < 0xC0 || m == 0xFF) {
        failed = true;
      } else if (m == 0xD9) {
        // Whatever follows the end-of-image marker is copied unparsed, so trailing data are kept.
        Write(d.data() + p, d.size() - p);
        p = d.size();
      } else {
        std::size_t end = 0;
        if (!SegmentEnd(end)) {
          failed = true;
        } else {
          // Every marker with a length comes here, the frame, Huffman and scan headers too, so a
          // callback must copy the ones it does not handle or they are lost.
          OnSegment(m, p, end);
          p = end;
        }
      }
      run = p;
      Report();
    }
    // Reached with bytes pending when the data end without another marker.
    if (!failed && run < p) Write(d.data() + run, p - run);
  }
  void Copy(std::size_t a, std::size_t b) { Write(d.data() + a, b - a); }
};

// The payload of the first APP13 segment before the image data, or empty.
std::vector<std::uint8_t> FirstAPP13(const std::vector<std::uint8_t>& d) {
  std::size_t p = 0;
  while (p + 4 <= d.size()) {
    if (d[p] != 0xFF) return {};
    const std::uint8_t m = d[p + 1];
    if (m == 0xD8 || m == 0x01 || (m >= 0xD0 && m <= 0xD7)) {
      p += 2;
      continue;
    }
    // At the scan header or the end of the image the search is over.
    if (m < 0xC0 || m == 0xFF || m == 0xDA || m == 0xD9) return {};
    const std::size_t L = std::size_t(d[p + 2]) << 8 | d[p + 3];
    if (L < 2 || p + 2 + L > d.size()) return {};
    // The payload starts 4 bytes in, after FF, the code and the two length bytes.
    if (m == 0xED) return {d.begin() + static_cast<std::ptrdiff_t>(p + 4), d.begin() + static_cast<std::ptrdiff_t>(p + 2 + L)};
    p += 2 + L;
  }
  return {};
}

}  // namespace

bool JPEGInjectIPTC(TStream& Input, TStream& Output, const TPxIPTCInfoList& IPTC, TProgressRec& Progress) {
  const auto d = ReadRest(Input);
  Copier c(d, Output, Progress);
  bool written = false;
  // Fetched ahead of the walk, because the new block may be written before the walk gets to the
  // old APP13.
  const auto old = FirstAPP13(d);
  auto writeIPTC = [&]() {
    // Several segments can ask for the block; only the first request writes it.
    if (written) return;
    written = true;
    const auto fresh = IPTC.SaveToStandardBuffer(true);
    c.WriteSegment(0xED, old.empty() ? fresh : PxMergeAPP13IPTC(old.data(), static_cast<std::int64_t>(old.size()), fresh));
  };
  c.Run([&](std::uint8_t m, std::size_t a, std::size_t b) {
    if (m >= 0xE0 && m <= 0xEC) {
      c.Copy(a, b);
      // The new block goes after the last of a row of APP0 to APP12 segments. If an APP13 comes
      // next, nothing is written yet, as that branch writes the block in its place.
      const bool nextIsApp = b + 1 < d.size() && d[b] == 0xFF && d[b + 1] >= 0xE0 && d[b + 1] <= 0xED;
      if (!nextIsApp) writeIPTC();
    } else if (m == 0xED) {
      writeIPTC();  // the old block's other resources went into the new one
    } else if (m == 0xDB) {
      // A file without such APP segments gets the block just ahead of its first quantization
      // table.
      writeIPTC();
      c.Copy(a, b);
    } else {
      c.Copy(a, b);
    }
  });
  // If no segment offered a place, written is still false and the call fails, so InjectFile leaves
  // the file alone.
  return written && !c.failed;
}

bool JPEGInjectEXIF(TStream& Input, TStream& Output, TPxIOParams& P, TProgressRec& Progress) {
  const auto d = ReadRest(Input);
  Copier c(d, Output, Progress);
  bool written = false;
  auto writeEXIF = [&]() {
    if (written) return;
    written = true;
    c.WriteSegment(0xE1, EXIFSaveToBuffer(P, true));
  };
  c.Run([&](std::uint8_t m, std::size_t a, std::size_t b) {
    if (m == 0xE0) {
      c.Copy(a, b);
      // APP0 stays first and EXIF comes right behind it. Without an APP0 the block goes in at the
      // first APP1; with neither, the result is false.
      writeEXIF();
    } else if (m == 0xE1) {
      // The payload starts at a + 4, and the size test keeps the comparison inside the segment.
      // Other APP1 segments, such as XMP, fail the test and are copied.
      const bool exif = b - a >= 10 && std::memcmp(d.data() + a + 4, "Exif", 4) == 0;
      if (!exif) c.Copy(a, b);  // an old EXIF block is dropped: the new one takes its place
      writeEXIF();
    } else {
      c.Copy(a, b);
    }
  });
  return written && !c.failed;
}

// ------------------------------------------------------------------ hub members

namespace {

// Replaces (or creates) FileName through a new file beside it renamed into place, keeping the
// permissions of a file that was there.
void WriteAtomic(const std::string& FileName, const std::vector<std::uint8_t>& data) {
  std::error_code ec;
  const auto st = std::filesystem::status(FileName, ec);
  // The overload with ec does not throw for a missing file; a new file then gets mode 0644. Only
  // the nine permission bits are carried over.
  const unsigned mode = !ec && std::filesystem::exists(st) ? static_cast<unsigned>(st.permissions()) & 0777u : 0644u;
  platform::write_file_atomic(FileName, std::string_view(reinterpret_cast<const char*>(data.data()), data.size()), mode);
}

// Runs an injection over a whole file; on success the result replaces the file through a new
// file beside it renamed into place, so a failure midway never loses the original.
bool InjectFile(TImageIO& io, const std::string& FileName,
                const std::function<bool(TStream&, TStream&, TProgressRec&)>& Inject) {
  io.SetAborting(false);
  std::vector<std::uint8_t> data;
  {
    // The inner scope closes the file before WriteAtomic replaces it.
    TPxWideFileStream f(FileName, fmOpenRead | fmShareDenyWrite);
    const std::int64_t n = f.GetSize();
    data.resize(static_cast<std::size_t>(std::max<std::int64_t>(0, n)));
    if (n > 0) f.ReadBuffer(data.data(), n);
  }
  TPxMemStream in(data.data(), static_cast<std::int64_t>(data.size()));
  TMemoryStream out;
  bool aborting = false;
  TProgressRec pr;
  pr.Aborting = &aborting;
  pr.Sender = &io;
  if (io.OnProgress) pr.fOnProgress = io.OnProgress;
  // An abort counts as a failure even if the injection itself ran to its end.
  bool ok = Inject(in, out, pr) && !aborting;
  if (ok) {
    // A failed replacement is reported through the hub and turned into a false result instead of
    // an exception.
    try {
      WriteAtomic(FileName, out.Data());
    } catch (const std::exception& e) {
      io.Fail(e.what());
      ok = false;
    }
  }
  io.NotifyFinishWork();
  return ok;
}

}  // namespace

bool TImageIO::InjectJpegIPTC(const std::string& FileName) {
  return InjectFile(*this, FileName, [this](TStream& i, TStream& o, TProgressRec& pr) {
    return JPEGInjectIPTC(i, o, fParams->IPTC_Info, pr);
  });
}

bool TImageIO::InjectJpegEXIF(const std::string& FileName) {
  return InjectFile(*this, FileName, [this](TStream& i, TStream& o, TProgressRec& pr) {
    return JPEGInjectEXIF(i, o, *fParams, pr);
  });
}

// The output is written as the walk goes, so after a false result OutputStream may hold part of an
// image. No progress is reported here.
bool TImageIO::InjectJpegIPTCStream(TStream& InputStream, TStream& OutputStream) {
  bool aborting = false;
  TProgressRec pr;
  pr.Aborting = &aborting;
  return JPEGInjectIPTC(InputStream, OutputStream, fParams->IPTC_Info, pr) && !aborting;
}

bool TImageIO::InjectJpegEXIFStream(TStream& InputStream, TStream& OutputStream) {
  bool aborting = false;
  TProgressRec pr;
  pr.Aborting = &aborting;
  return JPEGInjectEXIF(InputStream, OutputStream, *fParams, pr) && !aborting;
}

}  // namespace pav

// ------------------------------------------------------------------ TIFF

namespace pav {

namespace {

// IFD0 tags that belong to the EXIF part of a page (the image's own tags stay as they are).
constexpr std::uint16_t kExifPartTags[] = {270, 271, 272, 305, 306, 315, 318, 319, 529, 531, 532, 33432, 18246,
                                           40091, 40092, 40093, 40094, 40095, 34665, 34853};

std::vector<std::uint8_t> ReadWhole(const std::string& FileName) {
  TPxWideFileStream f(FileName, fmOpenRead | fmShareDenyWrite);
  std::vector<std::uint8_t> d(static_cast<std::size_t>(std::max<std::int64_t>(0, f.GetSize())));
  if (!d.empty()) f.ReadBuffer(d.data(), static_cast<std::int64_t>(d.size()));
  return d;
}

}  // namespace

bool TIFFInjectEXIF(TStream& Input, TStream& Output, TPxIOParams& P, int pageIndex) {
  TPxTIFFHandler target;
  if (!target.ReadStream(Input) || pageIndex < 0 || pageIndex >= target.GetPagesCount()) return false;
  const auto block = EXIFSaveToBuffer(P, false);
  TPxMemStream bs(block.data(), static_cast<std::int64_t>(block.size()));
  TPxTIFFHandler exif;
  if (!exif.ReadStream(bs) || exif.GetPagesCount() < 1) return false;
  // The EXIF side takes the byte order of the target before any tag is copied across.
  exif.SetByteOrder(!target.LittleEndian());
  for (std::uint16_t code : kExifPartTags) {
    // Repeats until no entry with this code is left, so duplicates go too. A tag the new block
    // lacks is still deleted, which keeps old EXIF values from mixing with new ones.
    for (int i; (i = target.FindTag(pageIndex, code)) >= 0;) target.DeleteTag(pageIndex, i);
    if (const int j = exif.FindTag(0, code); j >= 0) target.CopyTag(0, j, exif, pageIndex);
  }
  target.WriteStream(Output, -1);
  return true;
}

bool TImageIO::InjectTIFFEXIF(TStream& InputStream, TStream& OutputStream, int pageIndex) {
  return TIFFInjectEXIF(InputStream, OutputStream, *fParams, pageIndex);
}

bool TImageIO::InjectTIFFEXIF(const std::string& InputFileName, const std::string& OutputFileName, int pageIndex) {
  const auto in = ReadWhole(InputFileName);
  TPxMemStream is(in.data(), static_cast<std::int64_t>(in.size()));
  // The input is fully read and closed and the result is complete in memory before anything is
  // written, so both names may be the same file; the overload below relies on this.
  TMemoryStream os;
  if (!TIFFInjectEXIF(is, os, *fParams, pageIndex)) return false;
  WriteAtomic(OutputFileName, os.Data());
  return true;
}

bool TImageIO::InjectTIFFEXIF(const std::string& FileName, int pageIndex) {
  return InjectTIFFEXIF(FileName, FileName, pageIndex);
}

}  // namespace pav
