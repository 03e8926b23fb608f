/*
 * Reads a narrow form of DXF, a HEADER and an ENTITIES section of POLYLINEs, into a
 * TTracedDrawing, and writes such a drawing as DXF of a chosen version. The reader goes forward
 * through group pairs and gives up on the whole file at the first one it does not expect. The
 * vertices of all polylines share one array, and each polyline holds its first index and its count
 * in it. The writer works out layers, extents and handle ranges first, then sends the sections in
 * file order through a buffer into an atomic file. Sections name each other's objects by handle,
 * so the numbering in the enum, the layer table and the entities must agree.
 */
#include "engine/services/traced_dxf.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>

#include "engine/services/mapped_file.h"
#include "platform/atomic_file.h"

namespace pav {

namespace {

// --- Reading ---------------------------------------------------------------------------------

// The file's group pairs, a code line and a value line each; LF or CRLF.
class Pairs {
 public:
  explicit Pairs(std::string_view text) : text_(text) {}
  std::size_t at() const { return at_; }
  // Takes a position got from at() earlier; this is how a caller looks at a pair and puts it back.
  void rewind(std::size_t at) { at_ = at; }
  bool done() const { return at_ >= text_.size(); }

  // The next pair; false at the end or when the code line is not a number.
  bool next(int& code, std::string_view& value) {
    // Both lines are used up even when the result is false, so a caller that wants to try
    // something else must rewind. The value is a view into the text, spaces included, and lives no
    // longer than the text does.
    std::string_view c;
    if (!line(c) || !line(value)) return false;
    while (!c.empty() && c.front() == ' ') c.remove_prefix(1);
    while (!c.empty() && c.back() == ' ') c.remove_suffix(1);
    const auto r = std::from_chars(c.data(), c.data() + c.size(), code);
    // The number must fill the whole code line: "10x" is refused, not read as 10.
    return r.ec == std::errc() && r.ptr == c.data() + c.size();
  }
  // The next pair when it has this code and value (any value when `value` is empty).
  bool expect(int code, std::string_view value, std::string_view* got = nullptr) {
    // A pair that does not match is consumed all the same; see the rewinds in parse and
    // read_polyline.
    int c = 0;
    std::string_view v;
    if (!next(c, v) || c != code || (!value.empty() && v != value)) return false;
    if (got) *got = v;
    return true;
  }

 private:
  bool line(std::string_view& out) {
    if (at_ >= text_.size()) return false;
    std::size_t end = text_.find('\n', at_);
    // A last line without a newline still counts. Then at_ ends one past the text's size, which is
    // why the end is tested with >= and not with ==.
    if (end == std::string_view::npos) end = text_.size();
    out = text_.substr(at_, end - at_);
    if (!out.empty() && out.back() == '\r') out.remove_suffix(1);
    at_ = end + 1;
    return true;
  }
  std::string_view text_;
  std::size_t at_ = 0;
};

// std::from_chars also reads "inf" and "nan", so the finite test is needed to keep them out of
// coordinates and extents.
bool finite_number(std::string_view v, double& out) {
  while (!v.empty() && v.front() == ' ') v.remove_prefix(1);
  while (!v.empty() && v.back() == ' ') v.remove_suffix(1);
  const auto r = std::from_chars(v.data(), v.data() + v.size(), out);
  return r.ec == std::errc() && r.ptr == v.data() + v.size() && std::isfinite(out);
}

// Takes 0 to 1000. A negative number is refused here because the writer takes a negative unit to
// mean that none was given.
bool small_int(std::string_view v, int& out) {
  while (!v.empty() && v.front() == ' ') v.remove_prefix(1);
  const auto r = std::from_chars(v.data(), v.data() + v.size(), out);
  return r.ec == std::errc() && r.ptr == v.data() + v.size() && out >= 0 && out <= 1000;
}

// A layer name every DXF version takes as it stands.
bool plain_layer_name(std::string_view n) {
  if (n.empty() || n.size() > 255) return false;
  return std::all_of(n.begin(), n.end(), [](char ch) {
    return (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') || ch == '_' ||
           ch == '-' || ch == '$';
  });
}

// Without vertices or header extents `known` stays false and the box is all zeros, which is then
// written as it stands.
struct Extents {
  bool known = false;
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

// The header: the units, and the extents the tracer gives (its page).
bool read_header(Pairs& p, TTracedDrawing& d) {
  // Starts after the "2 HEADER" pair and ends by consuming ENDSEC. Variables of no interest are
  // passed over pair by pair, and so is the third coordinate of an extent, since their codes are
  // neither 0 nor 9.
  bool have_min = false, have_max = false;
  for (;;) {
    int code = 0;
    std::string_view v;
    if (!p.next(code, v)) return false;
    if (code == 0) {
      if (v != "ENDSEC") return false;
      // One corner alone is no box: unless both were given, extents_of measures the vertices
      // instead.
      d.has_extents = have_min && have_max;
      return true;
    }
    if (code != 9) continue;
    if (v == "$INSUNITS" || v == "$MEASUREMENT") {
      std::string_view n;
      int value = 0;
      if (!p.expect(70, {}, &n) || !small_int(n, value)) return false;
      (v == "$INSUNITS" ? d.insunits : d.measurement) = value;
    } else if (v == "$EXTMIN" || v == "$EXTMAX") {
      std::string_view sx, sy;
      double x = 0, y = 0;
      if (!p.expect(10, {}, &sx) || !p.expect(20, {}, &sy) || !finite_number(sx, x) || !finite_number(sy, y)) return false;
      if (v == "$EXTMIN") {
        d.min_x = x, d.min_y = y, have_min = true;
      } else {
        d.max_x = x, d.max_y = y, have_max = true;
      }
    }
  }
}

// One POLYLINE after its "0 POLYLINE": layer, vertices follow, closed flag, the vertices (layer,
// x, y, bulge) and SEQEND with or without its layer.
bool read_polyline(Pairs& p, TTracedDrawing& d) {
  // The groups must come in exactly this order, with a bulge on every vertex. Vertices go straight
  // into the shared array, so a failure leaves some of them behind; parse then drops the whole
  // drawing.
  TTracedPolyline pl;
  std::string_view layer, flag;
  if (!p.expect(8, {}, &layer) || !plain_layer_name(layer) || !p.expect(66, "1") || !p.expect(70, {}, &flag)) return false;
  if (flag != "0" && flag != "1") return false;
  pl.layer = std::string(layer);
  pl.closed = flag == "1";
  // The polyline's range opens here and is closed by the count after SEQEND. With 10 vertices
  // already stored and 4 read, first is 10 and count is 4.
  pl.first = d.vertices.size();
  for (;;) {
    std::string_view kind;
    if (!p.expect(0, {}, &kind)) return false;
    if (kind == "SEQEND") break;
    if (kind != "VERTEX") return false;
    std::string_view sx, sy, sb;
    TTracedVertex v;
    if (!p.expect(8, {}) || !p.expect(10, {}, &sx) || !p.expect(20, {}, &sy) || !p.expect(42, {}, &sb) ||
        !finite_number(sx, v.x) || !finite_number(sy, v.y) || !finite_number(sb, v.bulge))
      return false;
    d.vertices.push_back(v);
  }
  const std::size_t after_seqend = p.at();
  // Without a layer after SEQEND the pair just consumed is the "0" that opens the next entity or
  // ends the section, so it has to be put back.
  if (!p.expect(8, {})) p.rewind(after_seqend);
  pl.count = d.vertices.size() - pl.first;
  d.polylines.push_back(std::move(pl));
  return true;
}

// Accepts one layout of file and nothing else: an optional comment, HEADER, ENTITIES, EOF and no
// text after it. A TABLES section is refused, so the files written further down cannot be read
// back here.
std::optional<TTracedDrawing> parse(std::string_view text) {
  Pairs p(text);
  TTracedDrawing d;
  // Dividing by less than a vertex's real size errs on the large side: 600,000 bytes reserve
  // 12,500 places, while at 55 bytes each they hold under 11,000 vertices, so the array need not
  // grow.
  d.vertices.reserve(text.size() / 48);  // a hint: the tracer writes 55 to 60 bytes a vertex
  int code = 0;
  std::string_view v;
  const std::size_t start = p.at();
  if (!p.next(code, v)) return std::nullopt;
  if (code != 999) p.rewind(start);  // the tracer's comment line
  if (!p.expect(0, "SECTION") || !p.expect(2, "HEADER") || !read_header(p, d)) return std::nullopt;
  if (!p.expect(0, "SECTION") || !p.expect(2, "ENTITIES")) return std::nullopt;
  for (;;) {
    std::string_view kind;
    if (!p.expect(0, {}, &kind)) return std::nullopt;
    if (kind == "ENDSEC") break;
    if (kind != "POLYLINE" || !read_polyline(p, d)) return std::nullopt;
  }
  if (!p.expect(0, "EOF") || !p.done()) return std::nullopt;
  return d;
}

// --- Writing ---------------------------------------------------------------------------------

// The shortest text of a number of at most six decimals between 0.001 and 10000 (most of a
// traced drawing's), as std::to_chars gives it but without its search: such a number's decimal
// has at most ten digits, and no shorter one reads back as it. Null for any other number.
char* micro_text(double v, char* out) {
  const double a = std::fabs(v);
  // Written as a negated range so that NaN, for which every comparison is false, is turned away
  // too. Zero also goes to the caller's std::to_chars.
  if (!(a >= 0.001 && a < 10000)) return nullptr;
  const double k = std::nearbyint(a * 1e6);
  // The division rounds to the nearest double, so equality proves that the decimal k / 1e6 reads
  // back as exactly this value. It also catches a number just under 10000 that was rounded up to
  // it.
  if (k / 1e6 != a) return nullptr;
  auto n = static_cast<std::uint64_t>(k);
  char* p = out;
  if (v < 0) *p++ = '-';
  // The whole part is at most 9999, so eight places are ample.
  p = std::to_chars(p, p + 8, n / 1000000).ptr;
  n %= 1000000;
  if (n != 0) {
    *p++ = '.';
    // Stops once nothing remains, which drops trailing zeros but keeps those after the point:
    // 12.05 leaves n = 50000, giving '0', then '5', then the end.
    for (std::uint64_t unit = 100000; n != 0; unit /= 10) {
      *p++ = static_cast<char>('0' + n / unit);
      n %= unit;
    }
  }
  return p;
}

// The text, written through to the file in pieces: a traced page is megabytes of it.
class Out {
 public:
  // The room beyond kPiece takes the pair that crosses the limit, so the buffer does not normally
  // grow.
  explicit Out(platform::AtomicFile& file) : file_(file) { s_.reserve(kPiece + 256); }
  // The tail of the text reaches the file here, so an Out must be gone before its file is
  // committed.
  ~Out() { flush(); }
  Out(const Out&) = delete;
  Out& operator=(const Out&) = delete;
  void flush() {
    if (!s_.empty()) file_.write(s_.data(), s_.size());
    s_.clear();
  }

  // Group codes right-aligned in three places, as DXF writers set them.
  void code(int c) {
    // Filled from the back, as the digits come out last first. 8 gives "  8", 330 gives "330", and
    // the do-while gives 0 its one digit.
    char b[8];
    char* p = b + sizeof b;
    *--p = '\n';
    int n = 0;
    do {
      *--p = static_cast<char>('0' + c % 10);
      c /= 10;
      ++n;
    } while (c > 0);
    for (; n < 3; ++n) *--p = ' ';
    s_.append(p, b + sizeof b);
  }
  void str(int c, std::string_view v) {
    code(c);
    s_.append(v);
    s_.push_back('\n');
    if (s_.size() >= kPiece) flush();
  }
  // A whole number gets ".0", so 420 becomes "420.0"; 1e+20 has an exponent and stays as it is.
  // The buffer holds any double's shortest text.
  void num(int c, double v) {
    code(c);
    char b[32];
    char* end = micro_text(v, b);
    if (!end) end = std::to_chars(b, b + sizeof b, v).ptr;
    s_.append(b, end);
    // Written as a real: a reader may tell the group's type by its text.
    if (std::string_view(b, std::size_t(end - b)).find_first_of(".e") == std::string_view::npos) s_.append(".0");
    s_.push_back('\n');
    if (s_.size() >= kPiece) flush();
  }
  void integer(int c, long long v) { str(c, std::to_string(v)); }
  void hex(int c, unsigned v) {
    char b[16];
    std::snprintf(b, sizeof b, "%X", v);
    str(c, b);
  }
  // The codes of y and z follow from that of x by tens: 10 gives 10, 20 and 30.
  void point(int c, double x, double y, double z = 0) {
    num(c, x);
    num(c + 10, y);
    num(c + 20, z);
  }

 private:
  static constexpr std::size_t kPiece = 1 << 18;
  platform::AtomicFile& file_;
  std::string s_;
};

// The year decides which groups and sections are written; the name is what $ACADVER carries.
struct Version {
  std::string_view name;
  int year;
};
constexpr Version kVersions[] = {{"AC1009", 1992}, {"AC1015", 2000}, {"AC1018", 2004}, {"AC1021", 2007},
                                 {"AC1024", 2010}, {"AC1027", 2013}, {"AC1032", 2018}};

// Handles of the fixed objects of an R2000 or later drawing; layers and entities follow.
enum Handle : unsigned {
  // Counting starts at 1 because 0 is written as the owner of objects that have none. hFirstFree
  // must stay last: it comes to 30, so two layers take 30 and 31 and the first polyline gets 32,
  // "20" in hex. A new fixed object goes before it and shifts the rest by itself.
  hBlockRecordTable = 1, hLayerTable, hStyleTable, hLtypeTable, hViewTable, hUcsTable, hVportTable, hAppidTable,
  hDimstyleTable, hRootDictionary, hGroupDictionary, hLayoutDictionary, hModelRecord, hPaperRecord, hModelBlock,
  hModelBlockEnd, hPaperBlock, hPaperBlockEnd, hModelLayout, hPaperLayout, hByBlock, hByLayer, hContinuous,
  hStandardStyle, hAcadAppid, hStandardDimstyle, hActiveVport, hPlotStyleDictionary, hNormalPlotStyle,
  hFirstFree
};

std::vector<std::string> layer_names(const TTracedDrawing& d) {
  // Layer "0" is listed even when no polyline uses it, since the block heads name it. The others
  // follow in order of first use, each once.
  std::vector<std::string> names{"0"};
  for (const TTracedPolyline& p : d.polylines)
    if (std::find(names.begin(), names.end(), p.layer) == names.end()) names.push_back(p.layer);
  return names;
}

Extents extents_of(const TTracedDrawing& d) {
  if (d.has_extents) return {true, d.min_x, d.min_y, d.max_x, d.max_y};
  Extents e;
  for (const TTracedVertex& v : d.vertices) {
    // The first vertex starts the box; starting from zeros would pull the origin into every
    // drawing.
    if (!e.known) e = {true, v.x, v.y, v.x, v.y};
    e.x0 = std::min(e.x0, v.x), e.y0 = std::min(e.y0, v.y);
    e.x1 = std::max(e.x1, v.x), e.y1 = std::max(e.y1, v.y);
  }
  return e;
}

void header(Out& o, const TTracedDrawing& d, const Version& v, const Extents& e, unsigned seed) {
  o.str(0, "SECTION");
  o.str(2, "HEADER");
  o.str(9, "$ACADVER");
  o.str(1, v.name);
  if (v.year >= 2000) {
    o.str(9, "$DWGCODEPAGE");
    o.str(3, "ANSI_1252");
  }
  o.str(9, "$INSBASE");
  o.point(10, 0, 0);
  o.str(9, "$EXTMIN");
  o.point(10, e.x0, e.y0);
  o.str(9, "$EXTMAX");
  o.point(10, e.x1, e.y1);
  if (v.year >= 2000) {
    // The seed is the next free handle, one past the last polyline's; a reader numbers new objects
    // from it, so a lower one would clash with handles in use.
    o.str(9, "$HANDSEED");
    o.hex(5, seed);
  }
  // A negative value means the source gave none, and the variable is left out rather than guessed.
  if (d.measurement >= 0) {
    o.str(9, "$MEASUREMENT");
    o.integer(70, d.measurement);
  }
  if (d.insunits >= 0) {
    o.str(9, "$INSUNITS");
    o.integer(70, d.insunits);
  }
  o.str(0, "ENDSEC");
}

// An R2000 table head or record head: its handle, owner and subclass markers.
void table(Out& o, std::string_view name, unsigned handle, int count) {
  // Leaves the table open: the caller adds the records, as many as `count` says, and the ENDTAB.
  o.str(0, "TABLE");
  o.str(2, name);
  o.hex(5, handle);
  o.hex(330, 0);
  o.str(100, "AcDbSymbolTable");
  o.integer(70, count);
}
void record(Out& o, std::string_view kind, unsigned handle, unsigned owner, std::string_view subclass,
            std::string_view name) {
  o.str(0, kind);
  // In a DIMSTYLE record code 5 has another meaning, so its handle goes under 105.
  o.hex(kind == "DIMSTYLE" ? 105 : 5, handle);
  o.hex(330, owner);
  o.str(100, "AcDbSymbolTableRecord");
  o.str(100, subclass);
  o.str(2, name);
  o.integer(70, 0);
}

void classes(Out& o, const Version& v) {
  o.str(0, "SECTION");
  o.str(2, "CLASSES");
  // Declares the object types beyond the built-in ones that objects() writes; a type added there
  // needs its line here.
  const struct {
    const char *dxf, *cpp;
  } list[] = {{"ACDBDICTIONARYWDFLT", "AcDbDictionaryWithDefault"}, {"ACDBPLACEHOLDER", "AcDbPlaceHolder"},
              {"LAYOUT", "AcDbLayout"}};
  for (const auto& c : list) {
    o.str(0, "CLASS");
    o.str(1, c.dxf);
    o.str(2, c.cpp);
    o.str(3, "ObjectDBX Classes");
    o.integer(90, 0);
    if (v.year >= 2004) o.integer(91, 0);
    o.integer(280, 0);
    o.integer(281, 0);
  }
  o.str(0, "ENDSEC");
}

void tables(Out& o, const Version& v, const std::vector<std::string>& layers, const Extents& e) {
  o.str(0, "SECTION");
  o.str(2, "TABLES");
  table(o, "VPORT", hVportTable, 1);
  record(o, "VPORT", hActiveVport, hVportTable, "AcDbViewportTableRecord", "*Active");
  // The floor keeps the aspect w / h from dividing by zero when the drawing is empty or a single
  // level line.
  const double w = std::max(e.x1 - e.x0, 1e-6), h = std::max(e.y1 - e.y0, 1e-6);
  o.num(10, 0), o.num(20, 0), o.num(11, 1), o.num(21, 1);
  o.num(12, (e.x0 + e.x1) / 2), o.num(22, (e.y0 + e.y1) / 2);
  o.num(13, 0), o.num(23, 0), o.num(14, 0.5), o.num(24, 0.5), o.num(15, 0.5), o.num(25, 0.5);
  o.num(16, 0), o.num(26, 0), o.num(36, 1), o.num(17, 0), o.num(27, 0), o.num(37, 0);
  // The view shows the drawing with a twentieth to spare: for a box of 200 by 100 the height is
  // 105 and the aspect 2, around the centre 100, 50.
  o.num(40, h * 1.05), o.num(41, w / h), o.num(42, 50), o.num(43, 0), o.num(44, 0), o.num(50, 0), o.num(51, 0);
  for (const auto& [c, n] : {std::pair{71, 0}, {72, 1000}, {73, 1}, {74, 3}, {75, 0}, {76, 0}, {77, 0}, {78, 0}})
    o.integer(c, n);
  o.str(0, "ENDTAB");

  table(o, "LTYPE", hLtypeTable, 3);
  for (const auto& [handle, name] : {std::pair{hByBlock, "ByBlock"}, {hByLayer, "ByLayer"}, {hContinuous, "Continuous"}}) {
    record(o, "LTYPE", handle, hLtypeTable, "AcDbLinetypeTableRecord", name);
    o.str(3, handle == hContinuous ? "Solid line" : "");
    o.integer(72, 65), o.integer(73, 0), o.num(40, 0);
  }
  o.str(0, "ENDTAB");

  table(o, "LAYER", hLayerTable, static_cast<int>(layers.size()));
  for (std::size_t i = 0; i < layers.size(); ++i) {
    // Layer i has handle hFirstFree + i. write_traced_dxf starts the entities after layers.size()
    // of them, so both must count the same list.
    record(o, "LAYER", hFirstFree + static_cast<unsigned>(i), hLayerTable, "AcDbLayerTableRecord", layers[i]);
    o.integer(62, 7);
    o.str(6, "Continuous");
    o.integer(370, -3);
    // Refers to the placeholder that objects() writes under this handle.
    o.hex(390, hNormalPlotStyle);
  }
  o.str(0, "ENDTAB");

  table(o, "STYLE", hStyleTable, 1);
  record(o, "STYLE", hStandardStyle, hStyleTable, "AcDbTextStyleTableRecord", "Standard");
  o.num(40, 0), o.num(41, 1), o.num(50, 0), o.integer(71, 0), o.num(42, 2.5);
  o.str(3, "txt");
  o.str(4, "");
  o.str(0, "ENDTAB");

  table(o, "VIEW", hViewTable, 0);
  o.str(0, "ENDTAB");
  table(o, "UCS", hUcsTable, 0);
  o.str(0, "ENDTAB");

  table(o, "APPID", hAppidTable, 1);
  record(o, "APPID", hAcadAppid, hAppidTable, "AcDbRegAppTableRecord", "ACAD");
  o.str(0, "ENDTAB");

  table(o, "DIMSTYLE", hDimstyleTable, 1);
  // This table has a subclass marker of its own, between its head and its records.
  o.str(100, "AcDbDimStyleTable");
  record(o, "DIMSTYLE", hStandardDimstyle, hDimstyleTable, "AcDbDimStyleTableRecord", "Standard");
  o.str(0, "ENDTAB");

  table(o, "BLOCK_RECORD", hBlockRecordTable, 2);
  // Record and layout point at each other: the layout's handle goes here under 340, and layout()
  // names the record in its last group.
  for (const auto& [handle, name, layout] : {std::tuple{hModelRecord, "*Model_Space", hModelLayout},
                                             std::tuple{hPaperRecord, "*Paper_Space", hPaperLayout}}) {
    o.str(0, "BLOCK_RECORD");
    o.hex(5, handle);
    o.hex(330, hBlockRecordTable);
    o.str(100, "AcDbSymbolTableRecord");
    o.str(100, "AcDbBlockTableRecord");
    o.str(2, name);
    o.hex(340, layout);
    if (v.year >= 2007) o.integer(70, 0), o.integer(280, 1), o.integer(281, 0);
  }
  o.str(0, "ENDTAB");
  o.str(0, "ENDSEC");
}

void blocks(Out& o) {
  o.str(0, "SECTION");
  o.str(2, "BLOCKS");
  // Both blocks are empty: the polylines stand in ENTITIES and name the model space record as
  // their owner. `record` is captured by an initialiser because C++17 lambdas cannot capture a
  // structured binding directly.
  for (const auto& [record, begin, end, name] : {std::tuple{hModelRecord, hModelBlock, hModelBlockEnd, "*Model_Space"},
                                                 std::tuple{hPaperRecord, hPaperBlock, hPaperBlockEnd, "*Paper_Space"}}) {
    // BLOCK and ENDBLK open alike: handle, owner, paper space flag, layer, subclass.
    const auto head = [&, record = record](std::string_view kind, unsigned handle, std::string_view subclass) {
      o.str(0, kind);
      o.hex(5, handle);
      o.hex(330, record);
      o.str(100, "AcDbEntity");
      if (record == hPaperRecord) o.integer(67, 1);
      o.str(8, "0");
      o.str(100, subclass);
    };
    head("BLOCK", begin, "AcDbBlockBegin");
    o.str(2, name);
    o.integer(70, 0);
    o.point(10, 0, 0);
    o.str(3, name);
    o.str(1, "");
    head("ENDBLK", end, "AcDbBlockEnd");
  }
  o.str(0, "ENDSEC");
}

// Writes no closing group, so the caller may add more to the same object, as objects() does for
// the dictionary with a default.
void dictionary(Out& o, unsigned handle, unsigned owner, std::initializer_list<std::pair<const char*, unsigned>> entries,
                std::string_view kind = "DICTIONARY") {
  o.str(0, kind);
  o.hex(5, handle);
  o.hex(330, owner);
  o.str(100, "AcDbDictionary");
  o.integer(281, 1);
  for (const auto& [name, h] : entries) {
    o.str(3, name);
    o.hex(350, h);
  }
}

void layout(Out& o, unsigned handle, std::string_view name, int tab, unsigned record) {
  o.str(0, "LAYOUT");
  o.hex(5, handle);
  o.hex(330, hLayoutDictionary);
  // The object has two parts, and a code's meaning depends on the marker above it: 1 and 70 occur
  // in both. Moving a group across the second marker changes what it says.
  o.str(100, "AcDbPlotSettings");
  o.str(1, "");
  o.str(2, "none_device");
  o.str(4, "");
  o.str(6, "");
  for (int c : {40, 41, 42, 43, 44, 45, 46, 47, 48, 49, 140, 141}) o.num(c, 0);
  o.num(142, 1), o.num(143, 1);
  o.integer(70, tab == 0 ? 1024 : 0);
  o.integer(72, 1), o.integer(73, 0), o.integer(74, 5);
  o.str(7, "");
  o.integer(75, 16), o.num(147, 1), o.num(148, 0), o.num(149, 0);
  o.str(100, "AcDbLayout");
  o.str(1, name);
  o.integer(70, 1);
  o.integer(71, tab);
  o.num(10, 0), o.num(20, 0), o.num(11, 420), o.num(21, 297);
  o.point(12, 0, 0);
  // The smallest corner lies above the largest, the usual way to write extents that hold nothing
  // yet.
  o.point(14, 1e20, 1e20, 1e20);
  o.point(15, -1e20, -1e20, -1e20);
  o.num(146, 0);
  o.point(13, 0, 0);
  o.point(16, 1, 0);
  o.point(17, 0, 1);
  o.integer(76, 1);
  o.hex(330, record);
}

void objects(Out& o) {
  o.str(0, "SECTION");
  o.str(2, "OBJECTS");
  // The root dictionary comes first and has no owner; the other objects hang from it, directly or
  // through the dictionaries it lists.
  dictionary(o, hRootDictionary, 0,
             {{"ACAD_GROUP", hGroupDictionary}, {"ACAD_LAYOUT", hLayoutDictionary},
              {"ACAD_PLOTSTYLENAME", hPlotStyleDictionary}});
  dictionary(o, hGroupDictionary, hRootDictionary, {});
  dictionary(o, hLayoutDictionary, hRootDictionary, {{"Model", hModelLayout}, {"Layout1", hPaperLayout}});
  dictionary(o, hPlotStyleDictionary, hRootDictionary, {{"Normal", hNormalPlotStyle}}, "ACDBDICTIONARYWDFLT");
  // Still part of the dictionary opened in the line before: its second marker and the entry used
  // by default.
  o.str(100, "AcDbDictionaryWithDefault");
  o.hex(340, hNormalPlotStyle);
  o.str(0, "ACDBPLACEHOLDER");
  o.hex(5, hNormalPlotStyle);
  o.hex(330, hPlotStyleDictionary);
  layout(o, hModelLayout, "Model", 0, hModelRecord);
  layout(o, hPaperLayout, "Layout1", 1, hPaperRecord);
  o.str(0, "ENDSEC");
}

// R12 needs neither handles, owners nor subclass markers, so this does not share table() and
// record(). The layers' line type must match the name declared here.
void r12_tables(Out& o, const std::vector<std::string>& layers) {
  o.str(0, "SECTION");
  o.str(2, "TABLES");
  o.str(0, "TABLE");
  o.str(2, "LTYPE");
  o.integer(70, 1);
  o.str(0, "LTYPE");
  o.str(2, "CONTINUOUS");
  o.integer(70, 0);
  o.str(3, "Solid line");
  o.integer(72, 65), o.integer(73, 0), o.num(40, 0);
  o.str(0, "ENDTAB");
  o.str(0, "TABLE");
  o.str(2, "LAYER");
  o.integer(70, static_cast<int>(layers.size()));
  for (const std::string& l : layers) {
    o.str(0, "LAYER");
    o.str(2, l);
    o.integer(70, 0);
    o.integer(62, 7);
    o.str(6, "CONTINUOUS");
  }
  o.str(0, "ENDTAB");
  o.str(0, "ENDSEC");
}

void entities(Out& o, const TTracedDrawing& d, const Version& v, unsigned first_handle) {
  o.str(0, "SECTION");
  o.str(2, "ENTITIES");
  // Handles go up by one per polyline in the drawing's order; the seed in the header counts on
  // exactly that many. The R12 branch uses none.
  unsigned h = first_handle;
  for (const TTracedPolyline& p : d.polylines) {
    const TTracedVertex* vs = d.vertices.data() + p.first;
    if (v.year < 2000) {
      // As the tracer writes them: 2D, no elevation.
      o.str(0, "POLYLINE");
      o.str(8, p.layer);
      o.integer(66, 1);
      o.integer(70, p.closed ? 1 : 0);
      for (std::size_t i = 0; i < p.count; ++i) {
        o.str(0, "VERTEX");
        o.str(8, p.layer);
        o.num(10, vs[i].x);
        o.num(20, vs[i].y);
        // A missing bulge means 0, a straight segment, so leaving it out saves text without
        // changing the shape.
        if (vs[i].bulge != 0) o.num(42, vs[i].bulge);
      }
      o.str(0, "SEQEND");
      o.str(8, p.layer);
      continue;
    }
    o.str(0, "LWPOLYLINE");
    o.hex(5, h++);
    o.hex(330, hModelRecord);
    o.str(100, "AcDbEntity");
    o.str(8, p.layer);
    o.str(100, "AcDbPolyline");
    // Must equal the number of points written below, as a reader uses it to know how many vertices
    // follow.
    o.integer(90, static_cast<long long>(p.count));
    o.integer(70, p.closed ? 1 : 0);
    for (std::size_t i = 0; i < p.count; ++i) {
      o.num(10, vs[i].x);
      o.num(20, vs[i].y);
      if (vs[i].bulge != 0) o.num(42, vs[i].bulge);
    }
  }
  o.str(0, "ENDSEC");
}

}  // namespace

std::optional<TTracedDrawing> read_traced_dxf(const std::string& path) {
  // The parser works on views into the mapping; the drawing keeps copies of the layer names, so it
  // may outlive the file.
  const TMappedFile file(path);
  if (!file.ok()) return std::nullopt;
  return parse(file.view());
}

bool write_traced_dxf(const TTracedDrawing& d, std::string_view version, const std::string& out) {
  const Version* v = nullptr;
  for (const Version& k : kVersions)
    if (k.name == version) v = &k;
  // An unknown version is refused before the output is touched.
  if (!v) return false;
  const std::vector<std::string> layers = layer_names(d);
  const Extents e = extents_of(d);
  const unsigned first_entity = hFirstFree + static_cast<unsigned>(layers.size());
  const std::size_t count = d.polylines.size();
  // Keeps the handles and the seed within an unsigned. Subtracting on the right avoids the
  // overflow that adding the two could cause.
  if (count > std::numeric_limits<unsigned>::max() - first_entity) return false;
  platform::AtomicFile file(out);
  if (!file.ok()) return false;
  {
    // The inner block ends the Out, and so flushes its last piece, before the commit below.
    Out o(file);
    header(o, d, *v, e, first_entity + static_cast<unsigned>(count));
    if (v->year >= 2000) {
      classes(o, *v);
      tables(o, *v, layers, e);
      blocks(o);
    } else {
      r12_tables(o, layers);
    }
    entities(o, d, *v, first_entity);
    // Comes after the entities, as the section order of DXF wants; the handles it defines were
    // already named by the tables.
    if (v->year >= 2000) objects(o);
    o.str(0, "EOF");
  }
  // A failed write sticks in the file and fails the commit, which leaves `out` as it was.
  return !file.commit();
}

// Codes 2 to 4 share one version, and any code outside 1 to 8 gets the same as 7. Each name
// returned must stand in kVersions, or write_traced_dxf refuses it.
std::string_view dxf_version_of_code(int code) {
  switch (code) {
    case 1: return "AC1009";
    case 2: case 3: case 4: return "AC1015";
    case 5: return "AC1018";
    case 6: return "AC1021";
    case 7: return "AC1024";
    case 8: return "AC1027";
    default: return "AC1024";
  }
}

}  // namespace pav
