#include "imagecore/codecs/jpeg/jpeg_lossless.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "imagecore/codecs/common/codec_bytes.h"

namespace pav {

namespace {

// ---------------------------------------------------------------- Huffman tables

constexpr int kLookBits = 10;

// One table of difference categories. Codes up to kLookBits long are found in Fast; when the
// code and its extra bits fit there too, the entry holds the finished difference.
struct THuffTable {
  struct TFast {
    std::int32_t Diff = 0;
    std::uint8_t Bits = 0;    // bits to drop; 0: the code is longer than kLookBits
    std::uint8_t Symbol = 0;  // category, when not Done
    bool Done = false;        // Diff holds the difference
  };
  bool Defined = false;
  std::array<TFast, 1 << kLookBits> Fast{};
  std::int32_t MaxCode[17]{};  // largest code of each length, -1 when none
  std::int32_t ValOffset[17]{};
  std::uint8_t Values[256]{};
};

// Builds the canonical codes (lengths 1..16); false when the counts overflow a code length.
bool buildTable(THuffTable& t, const std::uint8_t Counts[16], const std::uint8_t* Values, int Total) {
  t = THuffTable{};
  std::memcpy(t.Values, Values, std::size_t(Total));
  std::int32_t code = 0;
  int k = 0;
  for (int len = 1; len <= 16; ++len) {
    const int n = Counts[len - 1];
    t.ValOffset[len] = k - code;
    for (int i = 0; i < n; ++i, ++k, ++code) {
      if (code >= (std::int32_t(1) << len)) return false;
      if (len <= kLookBits) {
        const int s = Values[k];
        const int spare = kLookBits - len;
        for (int j = 0; j < (1 << spare); ++j) {
          auto& f = t.Fast[std::size_t(code << spare | j)];
          f.Bits = std::uint8_t(len);
          f.Symbol = std::uint8_t(s);
          if (s == 0 || s == 16) {
            f.Done = true, f.Diff = s == 16 ? 32768 : 0;
          } else if (len + s <= kLookBits) {
            std::int32_t v = (j >> (spare - s)) & ((1 << s) - 1);
            if (v < (1 << (s - 1))) v -= (1 << s) - 1;
            f.Done = true, f.Diff = v, f.Bits = std::uint8_t(len + s);
          }
        }
      }
    }
    t.MaxCode[len] = n ? code - 1 : -1;
    code <<= 1;
  }
  t.Defined = true;
  return true;
}

// ---------------------------------------------------------------- bits of a scan

// Entropy-coded bytes through a 64-bit buffer. Stuffed zeros are dropped; at a marker, or at the
// end of the data, zero bits are fed and counted so that a scan that reads them can be failed.
class TBitReader {
 public:
  TBitReader(const std::uint8_t* p, const std::uint8_t* end) : fP(p), fEnd(end) {}

  void Fill() {
    while (fBits <= 56) {
      std::uint64_t b = 0;
      bool real = false;
      if (!fDone) {
        if (fP >= fEnd) {
          fDone = true;
        } else if (*fP != 0xFF) {
          b = *fP++, real = true;
        } else if (fP + 1 < fEnd && fP[1] == 0x00) {
          b = 0xFF, fP += 2, real = true;
        } else {
          fDone = true;  // a marker: fP stays on it
        }
      }
      if (!real) fPad += 8;
      fBuf |= b << (56 - fBits);
      fBits += 8;
    }
  }
  std::uint32_t Peek(int n) const { return std::uint32_t(fBuf >> (64 - n)); }
  void Skip(int n) { fBuf <<= n, fBits -= n; }
  std::uint32_t Get(int n) {
    const std::uint32_t v = Peek(n);
    Skip(n);
    return v;
  }
  void Ensure(int n) {
    if (fBits < n) Fill();
  }
  // Zero bits fed in place of data were used.
  bool Overrun() const { return fPad > fBits; }
  // Position of the marker that ended the data (or the end).
  const std::uint8_t* MarkerPos() const { return fP; }
  // Drops the rest of the interval and reads restart marker RSTn; false when it is not there.
  bool Restart(int n) {
    const std::uint8_t* p = fP;
    while (p < fEnd && *p == 0xFF) ++p;
    if (p == fP || p >= fEnd || *p != 0xD0 + n) return false;
    fP = p + 1;
    fBuf = 0, fBits = 0, fPad = 0, fDone = false;
    return true;
  }

 private:
  const std::uint8_t* fP;
  const std::uint8_t* fEnd;
  std::uint64_t fBuf = 0;
  int fBits = 0;
  std::int64_t fPad = 0;
  bool fDone = false;
};

// ---------------------------------------------------------------- markers

struct TComponent {
  int Id = 0, H = 1, V = 1;
  bool Decoded = false;
};

struct TScanComponent {
  int Index = 0;  // frame component
  const THuffTable* Table = nullptr;
};

struct TDecoder {
  const std::uint8_t* Data;
  std::size_t Size;
  const TPxLosslessJpegTarget* Target;  // null: header only
  TPxLosslessJpegInfo& Info;
  std::string& Error;
  bool HaveFrame = false;
  std::vector<TComponent> Frame;
  THuffTable Tables[4];

  TDecoder(const std::uint8_t* d, std::size_t n, const TPxLosslessJpegTarget* t, TPxLosslessJpegInfo& i, std::string& e)
      : Data(d), Size(n), Target(t), Info(i), Error(e) {}
  bool Fail(const std::string& why) {
    Error = why;
    return false;
  }
  bool Run();
  bool Frame3(const std::uint8_t* s, int len, int marker);
  bool Huffman(const std::uint8_t* s, int len);
  bool Scan(const std::uint8_t* s, int len, std::size_t& pos);
  bool DecodeScan(const std::vector<TScanComponent>& comps, int Ss, int Pt, std::size_t& pos);
};

bool TDecoder::Frame3(const std::uint8_t* s, int len, int marker) {
  if (HaveFrame) return Fail("the JPEG data hold a second frame");
  if (marker != 0xC3) {
    char m[8];
    std::snprintf(m, sizeof m, "%02X", marker);
    return Fail(std::string("the JPEG frame (SOF marker FF") + m + ") is not a lossless Huffman frame");
  }
  if (len < 6) return Fail("the JPEG frame header is too short");
  const int P = s[0], Y = s[1] << 8 | s[2], X = s[3] << 8 | s[4], Nf = s[5];
  if (P < 2 || P > 16) return Fail("the JPEG lossless precision " + std::to_string(P) + " is out of range");
  if (X == 0 || Y == 0) return Fail("the JPEG frame has no size");
  if (Nf < 1 || Nf > 4) return Fail("the JPEG frame has " + std::to_string(Nf) + " components");
  if (len != 6 + 3 * Nf) return Fail("the JPEG frame header has a wrong length");
  Frame.assign(std::size_t(Nf), {});
  for (int i = 0; i < Nf; ++i) {
    auto& c = Frame[std::size_t(i)];
    c.Id = s[6 + 3 * i], c.H = s[7 + 3 * i] >> 4, c.V = s[7 + 3 * i] & 15;
    if (c.H < 1 || c.H > 4 || c.V < 1 || c.V > 4) return Fail("a JPEG component has a wrong sampling factor");
    for (int j = 0; j < i; ++j)
      if (Frame[std::size_t(j)].Id == c.Id) return Fail("two JPEG components share an id");
  }
  // Components of other sizes than the frame's (subsampled ones) are not used in DICOM.
  for (const auto& c : Frame)
    if (Nf > 1 && (c.H != Frame[0].H || c.V != Frame[0].V))
      return Fail("subsampled JPEG lossless components are not supported");
  // Every sample takes at least one bit: a frame larger than that cannot be in the data.
  if (std::uint64_t(X) * std::uint64_t(Y) * std::uint64_t(Nf) > std::uint64_t(Size) * 8)
    return Fail("the JPEG frame is larger than its data");
  Info.Width = X, Info.Height = Y, Info.Components = Nf, Info.Precision = P;
  HaveFrame = true;
  return true;
}

bool TDecoder::Huffman(const std::uint8_t* s, int len) {
  int at = 0;
  while (at < len) {
    if (len - at < 17) return Fail("a JPEG Huffman table is truncated");
    const int tc = s[at] >> 4, th = s[at] & 15;
    if (tc > 1 || th > 3) return Fail("a JPEG Huffman table has a wrong class or number");
    int total = 0;
    for (int i = 0; i < 16; ++i) total += s[at + 1 + i];
    if (total > 256 || len - at - 17 < total) return Fail("a JPEG Huffman table holds more codes than its segment");
    const std::uint8_t* counts = s + at + 1;
    const std::uint8_t* values = s + at + 17;
    if (tc == 0) {  // AC tables have no use in a lossless scan
      if (total > 17) return Fail("a JPEG lossless Huffman table holds more than 17 codes");
      for (int i = 0; i < total; ++i)
        if (values[i] > 16) return Fail("a JPEG lossless Huffman table holds a category above 16");
      if (!buildTable(Tables[th], counts, values, total)) return Fail("a JPEG Huffman table has codes that overflow");
    }
    at += 17 + total;
  }
  return true;
}

bool TDecoder::Scan(const std::uint8_t* s, int len, std::size_t& pos) {
  if (!HaveFrame) return Fail("the JPEG scan comes before the frame header");
  if (len < 1) return Fail("the JPEG scan header is too short");
  const int Ns = s[0];
  if (Ns < 1 || Ns > int(Frame.size()) || len != 4 + 2 * Ns) return Fail("the JPEG scan header is damaged");
  std::vector<TScanComponent> comps(static_cast<std::size_t>(Ns));
  for (int i = 0; i < Ns; ++i) {
    const int id = s[1 + 2 * i], td = s[2 + 2 * i] >> 4;
    auto it = std::find_if(Frame.begin(), Frame.end(), [&](const TComponent& c) { return c.Id == id; });
    if (it == Frame.end()) return Fail("the JPEG scan names a component the frame lacks");
    auto& sc = comps[std::size_t(i)];
    sc.Index = int(it - Frame.begin());
    for (int j = 0; j < i; ++j)
      if (comps[std::size_t(j)].Index == sc.Index) return Fail("the JPEG scan names a component twice");
    if (it->Decoded) return Fail("a JPEG component is coded in two scans");
    if (td > 3) return Fail("the JPEG scan names a wrong Huffman table");
    // A scan that names a table the data never define takes the first one.
    sc.Table = Tables[td].Defined ? &Tables[td] : Tables[0].Defined ? &Tables[0] : nullptr;
    if (!sc.Table) return Fail("the JPEG scan has no Huffman table");
  }
  if (Ns > 1 && (Frame[0].H != 1 || Frame[0].V != 1)) return Fail("subsampled JPEG lossless components are not supported");
  const int Ss = s[1 + 2 * Ns], Pt = s[3 + 2 * Ns] & 15;
  if (Ss < 1 || Ss > 7) return Fail("the JPEG predictor " + std::to_string(Ss) + " is out of range");
  if (Pt >= Info.Precision) return Fail("the JPEG point transform is not below the precision");
  // Restarts fall at row starts (the prediction of a row start is defined only there).
  if (Info.RestartInterval % Info.Width) return Fail("the JPEG restart interval is not a whole number of rows");
  if (Info.Scans == 0) Info.Predictor = Ss, Info.PointTransform = Pt;
  if (!Target) return true;
  for (const auto& c : comps) Frame[std::size_t(c.Index)].Decoded = true;
  ++Info.Scans;
  return DecodeScan(comps, Ss, Pt, pos);
}

// Category and extra bits of one difference.
inline std::int32_t decodeDiff(TBitReader& br, const THuffTable& t, bool& bad) {
  br.Ensure(32);
  const auto& f = t.Fast[br.Peek(kLookBits)];
  int s;
  if (f.Bits) {
    br.Skip(f.Bits);
    if (f.Done) return f.Diff;
    s = f.Symbol;
  } else {
    const std::uint32_t peek = br.Peek(16);
    int len = kLookBits + 1;
    std::int32_t code = std::int32_t(peek >> (16 - len));
    while (code > t.MaxCode[len]) {
      ++len;
      if (len > 16) {
        bad = true;
        return 0;
      }
      code = std::int32_t(peek >> (16 - len));
    }
    br.Skip(len);
    s = t.Values[(t.ValOffset[len] + code) & 0xFF];
    if (s == 0 || s == 16) return s == 16 ? 32768 : 0;
  }
  std::int32_t v = std::int32_t(br.Get(s));
  if (v < (1 << (s - 1))) v -= (1 << s) - 1;
  return v;
}

bool TDecoder::DecodeScan(const std::vector<TScanComponent>& comps, int Ss, int Pt, std::size_t& pos) {
  const int W = Info.Width, H = Info.Height, Ns = int(comps.size()), Nf = Info.Components;
  const int P = Info.Precision;
  const std::int32_t first = std::int32_t(1) << (P - Pt - 1);
  const std::uint32_t outMask = (std::uint32_t(1) << P) - 1;
  const bool bytes = P <= 8;
  const std::int64_t Ri = Info.RestartInterval;
  std::vector<std::uint16_t> prevRow(std::size_t(W) * Ns), curRow(std::size_t(W) * Ns);
  TBitReader br(Data + pos, Data + Size);
  TProgressRec dummy;
  TPxCodecProgress rep(Target->Progress ? *Target->Progress : dummy, std::int64_t(Size));
  const std::int64_t rowsPerInterval = Ri / W;  // intervals are whole rows (checked at the scan)
  std::int64_t rowsToGo = rowsPerInterval;
  int nextRst = 0;
  bool bad = false;
  bool firstLine = true;  // the first row of the image or of a restart interval
  for (int y = 0; y < H; ++y) {
    if (Ri && rowsToGo == 0) {
      if (!br.Restart(nextRst)) return Fail("a JPEG restart marker is missing");
      nextRst = (nextRst + 1) & 7;
      rowsToGo = rowsPerInterval, firstLine = true;
    }
    --rowsToGo;
    std::uint16_t* cur = curRow.data();
    const std::uint16_t* prev = prevRow.data();
    // A row starts from the sample above it, or from 2^(P-Pt-1) on a first row.
    for (int k = 0; k < Ns; ++k)
      cur[k] = std::uint16_t((firstLine ? first : std::int32_t(prev[k])) + decodeDiff(br, *comps[std::size_t(k)].Table, bad));
    // The rest of the row, one predictor for the whole loop (the left sample on a first row).
    auto run = [&](auto predict) {
      for (int i = 1; i < W; ++i)
        for (int k = 0; k < Ns; ++k) {
          const int j = i * Ns + k;
          const std::int32_t ra = cur[j - Ns], rb = prev[j], rc = prev[j - Ns];
          cur[j] = std::uint16_t(predict(ra, rb, rc) + decodeDiff(br, *comps[std::size_t(k)].Table, bad));
        }
    };
    if (firstLine) {
      run([](std::int32_t a, std::int32_t, std::int32_t) { return a; });
    } else {
      switch (Ss) {
        case 1: run([](std::int32_t a, std::int32_t, std::int32_t) { return a; }); break;
        case 2: run([](std::int32_t, std::int32_t b, std::int32_t) { return b; }); break;
        case 3: run([](std::int32_t, std::int32_t, std::int32_t c) { return c; }); break;
        case 4: run([](std::int32_t a, std::int32_t b, std::int32_t c) { return a + b - c; }); break;
        case 5: run([](std::int32_t a, std::int32_t b, std::int32_t c) { return a + ((b - c) >> 1); }); break;
        case 6: run([](std::int32_t a, std::int32_t b, std::int32_t c) { return b + ((a - c) >> 1); }); break;
        default: run([](std::int32_t a, std::int32_t b, std::int32_t) { return (a + b) >> 1; }); break;
      }
    }
    if (bad) return Fail("the JPEG lossless data hold a code no table defines");
    if (br.Overrun()) return Fail("the JPEG lossless data end before the frame is complete");
    std::uint8_t* row = Target->Row(y);
    if (!row) return Fail("no row to decode the JPEG frame into");
    for (int k = 0; k < Ns; ++k) {
      const int o = Target->Order[comps[std::size_t(k)].Index];
      if (bytes) {
        for (int i = 0; i < W; ++i) row[std::size_t(i) * Nf + o] = std::uint8_t((std::uint32_t(cur[i * Ns + k]) << Pt) & outMask);
      } else {
        auto* r16 = reinterpret_cast<std::uint16_t*>(row);
        for (int i = 0; i < W; ++i) r16[std::size_t(i) * Nf + o] = std::uint16_t((std::uint32_t(cur[i * Ns + k]) << Pt) & outMask);
      }
    }
    std::swap(prevRow, curRow);
    firstLine = false;
    if (!rep.Step(br.MarkerPos() - Data)) return Fail("the JPEG lossless decoding was stopped");
  }
  // Bytes an encoder left after the last code run up to the next marker.
  pos = std::size_t(br.MarkerPos() - Data);
  while (pos + 1 < Size && !(Data[pos] == 0xFF && Data[pos + 1] != 0x00 && (Data[pos + 1] < 0xD0 || Data[pos + 1] > 0xD7)))
    ++pos;
  if (pos + 1 >= Size) pos = Size;
  return true;
}

bool TDecoder::Run() {
  if (Size < 4 || Data[0] != 0xFF || Data[1] != 0xD8) return Fail("the JPEG data do not start with a start-of-image marker");
  std::size_t pos = 2;
  while (pos < Size) {
    if (Data[pos] != 0xFF) return Fail("the JPEG data hold bytes where a marker belongs");
    while (pos < Size && Data[pos] == 0xFF) ++pos;
    if (pos >= Size) break;
    const int m = Data[pos++];
    if (m == 0xD9) break;                                  // end of image
    if (m == 0x01 || (m >= 0xD0 && m <= 0xD8)) continue;  // markers without a segment
    if (Size - pos < 2) return Fail("a JPEG marker segment is truncated");
    const int len = Data[pos] << 8 | Data[pos + 1];
    if (len < 2 || std::size_t(len) > Size - pos) return Fail("a JPEG marker segment runs past the data");
    const std::uint8_t* s = Data + pos + 2;
    const int n = len - 2;
    pos += std::size_t(len);
    bool ok = true;
    if ((m >= 0xC0 && m <= 0xC3) || (m >= 0xC5 && m <= 0xC7) || (m >= 0xC9 && m <= 0xCB) || (m >= 0xCD && m <= 0xCF)) {
      ok = Frame3(s, n, m);
    } else if (m == 0xC4) {
      ok = Huffman(s, n);
    } else if (m == 0xDD) {
      if (n != 2) return Fail("the JPEG restart interval segment has a wrong length");
      Info.RestartInterval = s[0] << 8 | s[1];
    } else if (m == 0xDA) {
      ok = Scan(s, n, pos);
      if (ok && !Target) return true;
    }
    if (!ok) return false;
  }
  if (!HaveFrame) return Fail("the JPEG data hold no frame");
  if (!Target) return Fail("the JPEG data hold no scan");
  for (const auto& c : Frame)
    if (!c.Decoded) return Fail("the JPEG data end before every component is decoded");
  return true;
}

}  // namespace

bool PxLosslessJpegReadInfo(const std::uint8_t* Data, std::size_t Size, TPxLosslessJpegInfo& Info, std::string& Error) {
  Info = {};
  auto d = std::make_unique<TDecoder>(Data, Size, nullptr, Info, Error);
  return d->Run();
}

bool PxLosslessJpegDecode(const std::uint8_t* Data, std::size_t Size, const TPxLosslessJpegTarget& Target,
                          TPxLosslessJpegInfo& Info, std::string& Error) {
  Info = {};
  auto d = std::make_unique<TDecoder>(Data, Size, &Target, Info, Error);
  return d->Run();
}

}  // namespace pav
