#pragma once
// Zero-terminated 8-bit string routines the codecs share. None checks the destination's size.
#include <cstddef>
#include <cstdint>

namespace pav {

std::size_t PxStrLen(const char* Str);
// Copies Source with its zero; returns Dest.
char* PxStrCopy(char* Dest, const char* Source);
// Copies Count bytes of a counted string and a zero after them; returns Dest.
char* PxStrPCopy(char* Dest, const char* Source, std::size_t Count);
// Moves Count bytes (the areas may overlap); returns Dest.
char* PxStrMove(char* Dest, const char* Source, std::size_t Count);
// First / last occurrence of Chr before the zero; null when absent.
const char* PxStrScan(const char* Str, char Chr);
const char* PxStrRScan(const char* Str, char Chr);

// The operating system generation the image core reports to its settings.
enum TPxOpSys : std::uint8_t {
  pxosUnknown, pxosWin95, pxosWin98, pxosWinME, pxosWinNT4, pxosWin2000, pxosWinXP, pxosWin2003,
  pxosWinVista, pxosWin7, pxosWin8,
};
// Not a Windows system: always pxosUnknown here (read once by the process-wide settings).
TPxOpSys PxGetOpSys();

}  // namespace pav
