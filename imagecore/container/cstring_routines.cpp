/*
 * String helpers that measure, copy and scan bytes, with a null string measured as empty and
 * scanned as having no match.
 */
#include "imagecore/container/cstring_routines.h"

#include <cstring>

namespace pav {

std::size_t PxStrLen(const char* Str) { return Str ? std::strlen(Str) : 0; }

char* PxStrCopy(char* Dest, const char* Source) {
  // Measured before the move, since overlapping areas may overwrite the source's zero.
  std::size_t n = PxStrLen(Source);
  std::memmove(Dest, Source ? Source : "", n);
  Dest[n] = 0;
  return Dest;
}

char* PxStrPCopy(char* Dest, const char* Source, std::size_t Count) {
  if (Count) std::memmove(Dest, Source, Count);
  Dest[Count] = 0;
  return Dest;
}

char* PxStrMove(char* Dest, const char* Source, std::size_t Count) {
  if (Count) std::memmove(Dest, Source, Count);
  return Dest;
}

const char* PxStrScan(const char* Str, char Chr) {
  if (!Str) return nullptr;
  // The loop stops at the zero, so searching for Chr = 0 gives null, unlike strchr.
  for (; *Str; ++Str)
    if (*Str == Chr) return Str;
  return nullptr;
}

const char* PxStrRScan(const char* Str, char Chr) {
  const char* hit = nullptr;
  if (!Str) return nullptr;
  for (; *Str; ++Str)
    if (*Str == Chr) hit = Str;
  return hit;
}

TPxOpSys PxGetOpSys() { return pxosUnknown; }

}  // namespace pav
