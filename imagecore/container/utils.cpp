/*
 * Stateless helpers for resolution and bit arithmetic, number and text conversion, size fitting,
 * XMP segments, two byte encoders and an index-based sort. The one piece of shared data is a
 * bit-mirroring table, filled during static initialization and only read afterwards. Number
 * parsers trim their text first and hand back the caller's default when it is malformed, while the
 * XMP routines signal failure by a null pointer or false. The encoders write through raw pointers
 * and take no capacity, so the caller must size the output beforehand.
 */
#include "imagecore/container/utils.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "imagecore/container/file_stream.h"

namespace pav {

// Rounds before the range test, so 0.4 becomes 0 and yields Fallback; NaN fails both comparisons
// and does the same.
int PxFileDpi(double Dpi, int Fallback) {
  const double r = std::nearbyint(Dpi);
  return r >= 1 && r <= kPxMaxDpi ? static_cast<int>(r) : Fallback;
}
// 72 dpi is 2834.65 pixels per metre and gives 2835. Negative, zero and NaN input give 0.
std::uint32_t PxDpiToPpm(double Dpi) {
  const double ppm = Dpi * 100.0 / 2.54;
  return ppm > 0 ? static_cast<std::uint32_t>(std::llround(std::min(ppm, 2147483647.0))) : 0;
}

int PxBitFieldWidth(std::uint32_t Mask) {
  if (Mask == 0) return 0;
  // Brings the lowest set bit to position 0: 0xF800 becomes 0x1F, width 5. The zero test above is
  // required, as the builtin is undefined for 0. Only the lowest unbroken run is counted, so
  // 0x0F0F gives 4.
  Mask >>= __builtin_ctz(Mask);
  int n = 0;
  while (n < 32 && (Mask & 1)) {
    ++n;
    Mask >>= 1;
  }
  return n;
}

// Rounds up unless Value is a power of two: 8 gives 3, while 5 has its high bit at 2 and gives 3.
// Zero gives -1.
int PxCeilLog2(std::uint32_t Value) {
  if (Value == 0) return -1;
  const int high = 31 - __builtin_clz(Value);
  return (Value & (Value - 1)) == 0 ? high : high + 1;
}

namespace {
struct ReverseTable {
  std::uint8_t t[256];
  ReverseTable() {
    for (int i = 0; i < 256; ++i) {
      int r = 0;
      for (int b = 0; b < 8; ++b)
        if (i & (1 << b)) r |= 0x80 >> b;
      t[i] = static_cast<std::uint8_t>(r);
    }
  }
};
const ReverseTable kReverse;
}  // namespace

void PxReverseByteBits(std::uint8_t& b) { b = kReverse.t[b]; }

// Mirrors each byte and also reverses the byte order, so bit 0 lands in bit 31: 1 becomes
// 0x80000000.
void PxReverseBits32(std::uint32_t& v) {
  v = (std::uint32_t(kReverse.t[v & 0xFF]) << 24) | (std::uint32_t(kReverse.t[(v >> 8) & 0xFF]) << 16) |
      (std::uint32_t(kReverse.t[(v >> 16) & 0xFF]) << 8) | kReverse.t[v >> 24];
}

// Count is in 16-bit words, not bytes. Working bytewise puts no alignment demand on p.
void PxSwapWordArray(void* p, std::int64_t Count) {
  auto* b = static_cast<std::uint8_t*>(p);
  for (std::int64_t i = 0; i < Count; ++i) std::swap(b[2 * i], b[2 * i + 1]);
}

// Whole exponents use repeated squaring: for 5 (binary 101) the result collects Base and Base^4.
// Others go through exp and log, so a negative Base with a fractional exponent gives NaN.
long double PxPower(double Base, double Exponent) {
  if (std::fabs(Exponent) < 2147483647.0 && Exponent == std::trunc(Exponent)) {
    const auto n = static_cast<std::int64_t>(Exponent);
    // Keeps a negative exponent from dividing by zero below; 0 to a negative whole power is 0
    // here.
    if (Base == 0) return n == 0 ? 1 : 0;
    long double r = 1, b = Base;
    for (std::uint64_t e = static_cast<std::uint64_t>(n < 0 ? -n : n); e; e >>= 1, b *= b)
      if (e & 1) r *= b;
    return n < 0 ? 1 / r : r;
  }
  if (std::fabs(Exponent) >= 2147483647.0 && Base == 0) return 0;
  return std::exp(static_cast<long double>(Exponent) * std::log(static_cast<long double>(Base)));
}

// Truncation moves negative fractions up, so they lose one more: -2.5 truncates to -2 and gives
// -3. The truncated value must fit 32 bits.
std::int32_t PxFloorInt(long double x) {
  const long double t = std::trunc(x);
  return static_cast<std::int32_t>(t) - (x - t < 0 ? 1 : 0);
}

bool PxIsEqualGUID(const void* a, const void* b) { return std::memcmp(a, b, 16) == 0; }

// Expands the fraction as a continued fraction, growing the denominator until the quotient is
// within Precision. For 0.75 the denominators are 1, then 3 * 1 + 1 = 4, which gives 3/4. The sign
// goes on the numerator.
void PxFloatToRational(std::int32_t& Numerator, std::int32_t& Denominator, double Value, double Precision) {
  const int sign = Value < 0 ? -1 : 1;
  const double v = std::fabs(Value);
  if (!std::isfinite(v) || v > 1e19) {
    Numerator = sign * 999999999;
    Denominator = 1;
    return;
  }
  if (v == std::trunc(v) && v <= 2147483647.0) {
    Numerator = sign * static_cast<std::int32_t>(v);
    Denominator = 1;
    return;
  }
  if (v < 1e-19) {
    Numerator = sign;
    Denominator = 999999999;
    return;
  }
  double x = v, den = 1, prev = 0, num = std::trunc(v + 0.5);
  for (int guard = 0; guard < 64; ++guard) {
    x = 1 / (x - std::trunc(x));
    const double next = std::trunc(x) * den + prev;
    prev = den;
    den = next;
    num = std::trunc(den * v + 0.5);
    if (std::fabs(v - num / den) < Precision || x == std::trunc(x) || den > 2147483647.0 || num > 2147483647.0) break;
  }
  // Keep both terms in 32 bits: values beyond that are clamped rather than wrapped.
  Numerator = sign * static_cast<std::int32_t>(std::min(num, 2147483647.0));
  Denominator = static_cast<std::int32_t>(std::clamp(den, 1.0, 2147483647.0));
}

// The smaller of the two ratios keeps both sides inside the limits, and it may enlarge. 4000x10
// into 100x100 scales by 0.025 to 100x1, the height being raised from 0. With an empty source the
// outputs are left untouched.
void PxFitSizeKeepAspect(int Width, int Height, int MaxWidth, int MaxHeight, int& NewWidth, int& NewHeight) {
  if (Width == 0 || Height == 0) return;
  const double f = std::min(static_cast<double>(MaxHeight) / Height, static_cast<double>(MaxWidth) / Width);
  NewWidth = std::max(1, static_cast<int>(Width * f));
  NewHeight = std::max(1, static_cast<int>(Height * f));
}

void PxCalcFitSize(int Width, int Height, int BoxWidth, int BoxHeight, bool CanEnlarge, bool Fill, int& OutWidth,
                   int& OutHeight) {
  if (Width == 0 || Height == 0 || BoxWidth == 0 || BoxHeight == 0) {
    OutWidth = OutHeight = 0;
    return;
  }
  const bool wider = static_cast<double>(Width) / BoxWidth > static_cast<double>(Height) / BoxHeight;
  // Fitting scales by the side that is relatively longer, filling by the other. 400x200 in a
  // 100x100 box becomes 100x50 when fitted and 200x100 when filled.
  const bool byWidth = wider != Fill;
  double s = 0;
  if (byWidth) {
    if (BoxWidth < Width || CanEnlarge) s = static_cast<double>(BoxWidth) / Width;
  } else {
    if (BoxHeight < Height || CanEnlarge) s = static_cast<double>(BoxHeight) / Height;
  }
  // Still 0 when the chosen side would have to grow and CanEnlarge is off: the source size is
  // kept.
  if (s == 0) {
    OutWidth = Width;
    OutHeight = Height;
    return;
  }
  OutWidth = static_cast<int>(std::nearbyint(Width * s));
  OutHeight = static_cast<int>(std::nearbyint(Height * s));
}

std::string PxFloatToStrDotA(double x) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.15g", x);
  std::string s(buf);
  // printf takes its decimal mark from the C locale, which may use a comma.
  std::replace(s.begin(), s.end(), ',', '.');
  return s;
}

// Strips control characters as well as spaces. The unsigned casts keep bytes from 0x80 up, which
// would compare as negative where char is signed.
std::string PxTrimA(const std::string& s) {
  std::size_t b = 0, e = s.size();
  while (b < e && static_cast<unsigned char>(s[b]) <= ' ') ++b;
  while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ') --e;
  return s.substr(b, e - b);
}

std::string PxUpperCaseA(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

std::string PxLowerCaseA(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::string PxIntToStrA(std::int64_t v) { return std::to_string(v); }

// Digits is a minimum width, not a limit: 255 with 4 gives "00FF", while a longer value is written
// in full.
std::string PxIntToHexA(std::uint64_t v, int Digits) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%0*llX", std::clamp(Digits, 0, 16), static_cast<unsigned long long>(v));
  return buf;
}

// Accepts a sign, then "$" or "0x" for hexadecimal: "-$10" gives -16. The sign is taken off first
// because the prefix follows it.
std::int64_t PxStrToIntDefA(const std::string& text, std::int64_t Default) {
  const std::string s = PxTrimA(text);
  if (s.empty()) return Default;
  std::size_t i = 0;
  bool neg = false;
  if (s[i] == '+' || s[i] == '-') neg = s[i++] == '-';
  int base = 10;
  if (i < s.size() && s[i] == '$') {
    base = 16;
    ++i;
  } else if (i + 1 < s.size() && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X')) {
    base = 16;
    i += 2;
  }
  if (i >= s.size()) return Default;
  errno = 0;
  char* end = nullptr;
  const long long v = std::strtoll(s.c_str() + i, &end, base);
  // The digit test rejects a second sign or inner blank that strtoll would accept, as in "--5";
  // the end test rejects trailing text such as "12a".
  if (errno != 0 || *end != '\0' || !std::isxdigit(static_cast<unsigned char>(s[i]))) return Default;
  return neg ? -v : v;
}

double PxStrToFloatDefA(const std::string& text, double Default) {
  std::string s = PxTrimA(text);
  if (s.empty()) return Default;
  std::replace(s.begin(), s.end(), ',', '.');
  char* end = nullptr;
  const double v = std::strtod(s.c_str(), &end);
  return (end && *end == '\0') ? v : Default;
}

// A Start below 1 is moved to 1 without shortening Count, and a Count past the end is cut to what
// remains.
std::string PxCopyA(const std::string& s, int Start, int Count) {
  if (Start < 1) Start = 1;
  if (Count <= 0 || static_cast<std::size_t>(Start) > s.size()) return {};
  return s.substr(static_cast<std::size_t>(Start - 1), static_cast<std::size_t>(Count));
}

int PxPosA(const std::string& Sub, const std::string& s) {
  if (Sub.empty()) return 0;
  const auto p = s.find(Sub);
  return p == std::string::npos ? 0 : static_cast<int>(p) + 1;
}

std::string PxExtractFileExtW(const std::string& FileName, bool WithDot) {
  const auto slash = FileName.find_last_of('/');
  const auto dot = FileName.find_last_of('.');
  // A dot before the last slash belongs to a directory, so "a.b/c" has no extension.
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
  return PxLowerCaseA(FileName.substr(WithDot ? dot : dot + 1));
}

bool PxIsExtensionInList(std::string Ext, const std::string& List) {
  Ext = PxLowerCaseA(Ext);
  if (Ext.empty() || Ext[0] != '.') Ext = "." + Ext;
  if (Ext.size() < 2) return false;
  // The closing semicolon on both sides stops ".jp" from matching ".jpg"; entries in List need
  // their dot, as in "*.jpg;*.png".
  return (PxLowerCaseA(List) + ";").find(Ext + ";") != std::string::npos;
}

int PxGetURLTypeW(const std::string& Name) {
  const std::string n = PxLowerCaseA(Name);
  if (n.rfind("http://", 0) == 0) return 1;
  if (n.rfind("https://", 0) == 0) return 2;
  if (n.rfind("ftp://", 0) == 0) return 3;
  return 0;
}

bool PxFileExistsW(const std::string& FileName) { return PxFileExists(FileName); }

const char kPxXMPIdentifier[29] = "http://ns.adobe.com/xap/1.0/";

const std::uint8_t* PxFindXMPData(const std::uint8_t* Data, std::int64_t Length) {
  // Only the first 24 bytes are compared, so the version part of the identifier may differ.
  if (!Data || Length < 30 || std::memcmp(Data, kPxXMPIdentifier, 24) != 0) return nullptr;
  const void* zero = std::memchr(Data, 0, static_cast<std::size_t>(Length));
  return zero ? static_cast<const std::uint8_t*>(zero) + 1 : nullptr;
}

bool PxReadXMPFromAPP1(const std::uint8_t* Data, std::int64_t Length, std::string& XMP_Info) {
  const std::uint8_t* p = PxFindXMPData(Data, Length);
  if (!p) return false;
  XMP_Info.assign(reinterpret_cast<const char*>(p), static_cast<std::size_t>(Data + Length - p));
  return true;
}

// Leaves at most 65504 bytes for the text after the 29 of the identifier. Buffer is empty on
// failure.
bool PxBuildXMPAPP1(const std::string& XMP_Info, std::vector<std::uint8_t>& Buffer) {
  Buffer.clear();
  // A segment length is 16 bits and counts its own two bytes.
  if (XMP_Info.size() + sizeof kPxXMPIdentifier > 65533) return false;
  Buffer.assign(kPxXMPIdentifier, kPxXMPIdentifier + sizeof kPxXMPIdentifier);
  Buffer.insert(Buffer.end(), XMP_Info.begin(), XMP_Info.end());
  return true;
}

// Advances Source and Dest, and carries the line position between calls in Chars. Each call
// appends the "~>" end mark; the result counts the marks and line breaks too.
std::int32_t PxEncodeASCII85(const std::uint8_t*& Source, std::int32_t Count, std::uint8_t*& Dest,
                             std::int32_t& Chars) {
  std::int32_t written = 0;
  auto put = [&](std::uint8_t c) {
    *Dest++ = c;
    ++written;
  };
  while (Count > 0) {
    const int n = std::min(Count, 4);
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v = (v << 8) | (i < n ? Source[i] : 0);
    Source += n;
    Count -= n;
    if (n == 4 && v == 0) {
      put('z');
      Chars += 1;
    } else {
      std::uint8_t digits[5];
      for (int i = 4; i >= 0; --i) {
        digits[i] = static_cast<std::uint8_t>(33 + v % 85);
        v /= 85;
      }
      // A short tail of n bytes is padded with zeros and written as n + 1 digits: the single byte
      // 0x01 gives "!<". It never uses "z", which stands for four whole bytes.
      for (int i = 0; i <= n; ++i) put(digits[i]);
      Chars += n + 1;
    }
    if (Chars > 74) {
      put('\r');
      put('\n');
      Chars = 0;
    }
  }
  put('~');
  put('>');
  put('\r');
  put('\n');
  return written;
}

// Dest needs up to Count + (Count + 1) / 2 + 1 bytes. A, B, C, C, C becomes 2, A, B, C, 255, C,
// 128: a literal block takes the first C before the repeat is noticed.
std::int32_t PxEncodePackBits(const std::uint8_t* Source, std::int32_t Count, std::uint8_t* Dest) {
  std::int32_t out = 0, i = 0;
  while (i < Count) {
    std::int32_t run = 1;
    while (i + run < Count && run < 128 && Source[i + run] == Source[i]) ++run;
    if (run >= 2) {
      Dest[out++] = static_cast<std::uint8_t>(1 - run);
      Dest[out++] = Source[i];
      i += run;
      continue;
    }
    std::int32_t len = 1;
    while (i + len < Count && len < 128 && Source[i + len] != Source[i + len - 1]) ++len;
    Dest[out++] = static_cast<std::uint8_t>(len - 1);
    std::memcpy(Dest + out, Source + i, static_cast<std::size_t>(len));
    out += len;
    i += len;
  }
  // End mark; no block header takes this value, as literals use 0 to 127 and runs 129 to 255.
  Dest[out++] = 128;
  return out;
}

namespace {
void quick_sort(int lo, int hi, const std::function<int(int, int)>& Compare, const std::function<void(int, int)>& Swap) {
  while (lo < hi) {
    int i = lo, j = hi, p = lo + (hi - lo) / 2;
    do {
      while (Compare(i, p) < 0) ++i;
      while (Compare(j, p) > 0) --j;
      if (i <= j) {
        // Swap moves the pivot element, so its index must follow it or the later comparisons would
        // use another element.
        if (p == i) p = j;
        else if (p == j) p = i;
        Swap(i, j);
        ++i;
        --j;
      }
    } while (i <= j);
    // Recurses into the left part and loops on the right one.
    if (lo < j) quick_sort(lo, j, Compare, Swap);
    lo = i;
  }
}
}  // namespace

// Works purely on indices 0 to Count - 1, so Swap must really exchange what Compare reads. Equal
// elements may change their order.
void PxQuickSort(int Count, const std::function<int(int, int)>& Compare, const std::function<void(int, int)>& Swap) {
  if (Count > 0) quick_sort(0, Count - 1, Compare, Swap);
}

}  // namespace pav
