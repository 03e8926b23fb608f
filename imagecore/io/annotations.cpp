/*
 * Converts a list of marks from and to a block of little-endian records: an eight-byte header,
 * then attribute records (type 5) and named data blocks (types 2 and 6). On loading, a mark's type
 * 6 blocks come after its attribute record, so the mark is built only when the next attribute
 * record or the end of the parse is reached. Saving walks the list in order and writes the same
 * layout. The offsets in ParseAttributes and the write order in PutAttributes describe one record
 * and must change together.
 */
#include "imagecore/io/annotations.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>

#include "imagecore/io/global_settings.h"
#include "imagecore/io/tiff_bytes.h"
#include "imagecore/proc/dib.h"

namespace pav {

using namespace tiffbytes;

namespace {

constexpr int kCreationScale = 7500;

// Does no bounds check of its own; the caller must have checked the whole record first.
struct In {
  const std::uint8_t* p;
  std::uint32_t u32(int at) const { return Get32(p + at, false); }
  std::int32_t i32(int at) const { return static_cast<std::int32_t>(u32(at)); }
};

// Needs kOIANAttributesSize readable bytes at p. The font takes offsets 48 to 107, and the ten
// reserved words start at 124 and end at 124 + 40 = 164.
OIAN_MARK_ATTRIBUTES ParseAttributes(const std::uint8_t* p) {
  In r{p};
  OIAN_MARK_ATTRIBUTES a;
  a.uType = r.u32(0);
  for (int i = 0; i < 4; ++i) a.lrBounds[i] = r.i32(4 + 4 * i);
  std::memcpy(a.rgbColor1, p + 20, 4);
  std::memcpy(a.rgbColor2, p + 24, 4);
  a.bHighlighting = r.u32(28), a.bTransparent = r.u32(32), a.uLineSize = r.u32(36);
  a.uReserved1 = r.u32(40), a.uReserved2 = r.u32(44);
  TPxAnnotFont& f = a.lfFont;
  f.lfHeight = r.i32(48), f.lfWidth = r.i32(52), f.lfEscapement = r.i32(56), f.lfOrientation = r.i32(60);
  f.lfWeight = r.i32(64);
  const std::uint8_t* b = p + 68;
  f.lfItalic = b[0], f.lfUnderline = b[1], f.lfStrikeOut = b[2], f.lfCharSet = b[3], f.lfOutPrecision = b[4];
  f.lfClipPrecision = b[5], f.lfQuality = b[6], f.lfPitchAndFamily = b[7];
  // All 32 bytes are copied as stored, so a name that fills the field has no terminator.
  std::memcpy(f.lfFaceName.data(), p + 76, 32);
  a.bReserved3 = r.u32(108), a.Time = r.u32(112), a.bVisible = r.u32(116), a.dwReserved4 = r.u32(120);
  for (int i = 0; i < 10; ++i) a.lReserved[i] = r.i32(124 + 4 * i);
  return a;
}

// Appends exactly 164 bytes: 4 type, 16 bounds, 8 colours, 20 flags and sizes, 60 font, 16 and 40
// for the tail. A field added or moved here shifts everything ParseAttributes reads after it.
void PutAttributes(std::vector<std::uint8_t>& o, const OIAN_MARK_ATTRIBUTES& a) {
  auto u = [&](std::uint32_t v) { Put32(o, v, false); };
  u(a.uType);
  for (int v : a.lrBounds) u(static_cast<std::uint32_t>(v));
  o.insert(o.end(), a.rgbColor1, a.rgbColor1 + 4);
  o.insert(o.end(), a.rgbColor2, a.rgbColor2 + 4);
  u(a.bHighlighting), u(a.bTransparent), u(a.uLineSize), u(a.uReserved1), u(a.uReserved2);
  const TPxAnnotFont& f = a.lfFont;
  u(static_cast<std::uint32_t>(f.lfHeight)), u(static_cast<std::uint32_t>(f.lfWidth));
  u(static_cast<std::uint32_t>(f.lfEscapement)), u(static_cast<std::uint32_t>(f.lfOrientation));
  u(static_cast<std::uint32_t>(f.lfWeight));
  for (std::uint8_t b : {f.lfItalic, f.lfUnderline, f.lfStrikeOut, f.lfCharSet, f.lfOutPrecision, f.lfClipPrecision,
                         f.lfQuality, f.lfPitchAndFamily})
    o.push_back(b);
  o.insert(o.end(), f.lfFaceName.begin(), f.lfFaceName.end());
  u(a.bReserved3), u(a.Time), u(a.bVisible), u(a.dwReserved4);
  for (int v : a.lReserved) u(static_cast<std::uint32_t>(v));
}

using Blocks = std::map<std::string, std::vector<std::uint8_t>>;

void NamedBlock(std::vector<std::uint8_t>& o, std::uint32_t recType, const char* name, const std::vector<std::uint8_t>& data) {
  Put32(o, recType, false);
  // The 12 counts the name (8) and the data size (4) only; the data that follows is not included.
  Put32(o, 12, false);
  // The name field is 8 bytes, zero-padded, with no terminator of its own when the name fills it.
  char n[8] = {};
  std::memcpy(n, name, std::min<std::size_t>(std::strlen(name), sizeof n));
  o.insert(o.end(), n, n + 8);
  Put32(o, static_cast<std::uint32_t>(data.size()), false);
  o.insert(o.end(), data.begin(), data.end());
}

std::vector<std::uint8_t> TextBytes(const std::string& s) {
  std::vector<std::uint8_t> v(s.begin(), s.end());
  v.push_back(0);
  return v;
}

double Nearest(double x) { return std::nearbyint(x); }

}  // namespace

// Marks are held by pointer, so the returned reference stays valid while more marks are added,
// until Clear().
TPxImagingObject& TPxImagingAnnot::AddObject() {
  fObjects.push_back(std::make_unique<TPxImagingObject>());
  return *fObjects.back();
}

void TPxImagingAnnot::Assign(const TPxImagingAnnot& S) {
  // Without this test, Clear() would empty the source before it is copied.
  if (&S == this) return;
  Clear();
  for (const auto& o : S.fObjects) {
    auto& n = AddObject();
    n.attrib = o->attrib;
    n.points = o->points;
    n.text = o->text;
    // The image is owned by its mark, so the copy needs a bitmap of its own. fParent is left as it
    // was.
    if (o->image) n.image = TPxBitmap::CreateCopy(o->image.get());
  }
  fUserChanged = S.fUserChanged;
}

void TPxImagingAnnot::LoadFromStandardBuffer(const std::uint8_t* buf, std::int64_t len) {
  if (!buf || len < 8) return;
  const Span s{buf, static_cast<std::uint64_t>(len)};
  const std::uint32_t format = Get32(buf + 4, false);
  Blocks defaults, mark;
  OIAN_MARK_ATTRIBUTES attr;
  bool pending = false;

  // Builds the mark from attr and the type 6 blocks gathered since its attribute record. A
  // missing, short or unreadable block still leaves a mark, just without its image, points or
  // text; a type of 0 adds no mark.
  auto complete = [&]() {
    if (!pending || attr.uType < 1) return;
    TPxImagingObject& o = AddObject();
    o.attrib = attr;
    const auto t = attr.uType;
    if (t == pxiaImage) {
      if (auto it = mark.find("OiDIB"); it != mark.end() && !it->second.empty()) {
        auto img = std::make_unique<TPxBitmap>();
        if (PxCopyDIBToBitmap(it->second.data(), it->second.size(), img.get()) > 0) o.image = std::move(img);
      }
    } else if (t == pxiaLine || t == pxiaFreehand) {
      if (auto it = mark.find("OiAnoDat"); it != mark.end() && it->second.size() >= 8) {
        const auto& d = it->second;
        const std::uint64_t k = Get32(d.data() + 4, false);
        // Only a count that fits the data is used: a 24-byte block has room for (24 - 8) / 8 = 2
        // points, and a count of 3 there loads none at all.
        if (k <= (d.size() - 8) / 8)
          for (std::uint64_t i = 0; i < k; ++i)
            o.points.emplace_back(static_cast<std::int32_t>(Get32(d.data() + 8 + i * 8, false)),
                                  static_cast<std::int32_t>(Get32(d.data() + 12 + i * 8, false)));
      }
    } else if (t >= pxiaTextFirst && t <= pxiaNote) {
      if (auto it = mark.find("OiAnText"); it != mark.end() && it->second.size() >= 16) {
        const auto& d = it->second;
        const std::uint32_t scale0 = Get32(d.data() + 8, false);
        const double scale = scale0 == 0 ? kCreationScale : double(scale0);
        std::string text(d.begin() + 16, d.end());
        // The text ends at its first zero byte; with none, find() gives npos and the rest of the
        // block is taken.
        o.text = text.substr(0, text.find('\0'));
        const double h = o.attrib.lfFont.lfHeight;
        // Brings the height to the scale that saving writes. A height of 16 at scale 1000 becomes
        // 16 * 7.5 = 120; that 120, saved and read at 7500, gives 16 and then 120 again, so
        // repeated round trips do not drift.
        o.attrib.lfFont.lfHeight = static_cast<std::int32_t>(Nearest(Nearest(h * 1000 / scale) * 7.5));
      }
    }
  };

  std::uint64_t p = 8;
  while (s.Has(p, 8)) {
    const std::uint32_t type = Get32(buf + p, false);
    p += 8;
    if (type == 2 || type == 6) {
      if (!s.Has(p, 12)) break;
      char name[9] = {};
      std::memcpy(name, buf + p, 8);
      // Held in 64 bits so that adding it to p cannot wrap, and checked against the block before
      // it sizes the copy.
      const std::uint64_t n = Get32(buf + p + 8, false);
      p += 12;
      // Blocks with a format word of 0 carry four more bytes between the size and the data.
      if (format == 0) p += 4;
      if (!s.Has(p, n)) break;
      std::vector<std::uint8_t> data(buf + p, buf + p + n);
      p += n;
      (type == 2 ? defaults : mark)[name] = std::move(data);
    } else if (type == 5) {
      if (!s.Has(p, kOIANAttributesSize)) break;
      // The previous mark has to be finished before its blocks are cleared and attr is
      // overwritten; otherwise it would be lost or take on the new mark's data.
      complete();
      mark.clear();
      attr = ParseAttributes(buf + p);
      pending = true;
      p += kOIANAttributesSize;
    }
  }
  // The last mark has no attribute record after it to finish it. This also runs when a record that
  // is cut short ended the loop.
  complete();
  fUserChanged = false;
}

std::vector<std::uint8_t> TPxImagingAnnot::SaveToStandardBuffer() const {
  if (fObjects.empty()) return {};
  std::vector<std::uint8_t> o;
  Put32(o, 0, false);
  // The format word: being non-zero, it tells the loader that no extra four bytes precede the
  // data.
  Put32(o, 1, false);
  NamedBlock(o, 2, "OiGroup", TextBytes("0"));
  NamedBlock(o, 2, "OiIndex", TextBytes("1"));
  const auto& gs = GlobalSettingsInstance();
  for (std::size_t i = 0; i < fObjects.size(); ++i) {
    const TPxImagingObject& m = *fObjects[i];
    Put32(o, 5, false);
    Put32(o, kOIANAttributesSize, false);
    PutAttributes(o, m.attrib);
    const auto t = m.attrib.uType;
    if (t == pxiaImage) {
      std::vector<std::uint8_t> d;
      for (std::uint32_t v : {1u, 1000u, std::uint32_t(gs.DefaultDPIX), std::uint32_t(gs.DefaultDPIY),
                              std::uint32_t(gs.DefaultDPIX), std::uint32_t(gs.DefaultDPIY), 0u, 0u})
        Put32(d, v, false);
      // The eight words fill 32 bytes; the rest of the 56 stays zero.
      d.resize(56, 0);
      NamedBlock(o, 6, "OiAnoDat", d);
      if (m.image && !m.image->IsEmpty()) NamedBlock(o, 6, "OiDIB", _CopyBitmaptoDIBEx(m.image.get(), 0, 0, 0, 0, 200, 200));
    } else if (t == pxiaLine || t == pxiaFreehand) {
      std::vector<std::uint8_t> d;
      Put32(d, static_cast<std::uint32_t>(m.points.size()), false);
      // The count is written twice, and loading uses this second one, at offset 4.
      Put32(d, static_cast<std::uint32_t>(m.points.size()), false);
      for (const auto& [x, y] : m.points) Put32(d, static_cast<std::uint32_t>(x), false), Put32(d, static_cast<std::uint32_t>(y), false);
      NamedBlock(o, 6, "OiAnoDat", d);
    } else if (t >= pxiaTextFirst && t <= pxiaNote) {
      std::vector<std::uint8_t> d;
      // The fourth word is the text length without the terminator that TextBytes adds, so the
      // block is 16 + length + 1 bytes long.
      for (std::uint32_t v : {0u, 1000u, std::uint32_t(kCreationScale), std::uint32_t(m.text.size())}) Put32(d, v, false);
      const auto tb = TextBytes(m.text);
      d.insert(d.end(), tb.begin(), tb.end());
      NamedBlock(o, 6, "OiAnText", d);
    }
    NamedBlock(o, 6, "OiGroup", TextBytes("0"));
    NamedBlock(o, 6, "OiIndex", TextBytes(std::to_string(i)));
  }
  return o;
}

}  // namespace pav
