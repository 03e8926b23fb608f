#pragma once
// 8-bit text of the image core: numbers as text, case, trimming, extensions and URL kinds.
#include <cstdint>
#include <string>

namespace pav {

std::string PxFloatToStrDotA(double x);  // up to 15 significant digits, "." as decimal mark
inline std::string PxFloatToStrDot(double x) { return PxFloatToStrDotA(x); }
std::string PxTrimA(const std::string& s);
std::string PxUpperCaseA(std::string s);
std::string PxLowerCaseA(std::string s);
std::string PxIntToStrA(std::int64_t v);
std::string PxIntToHexA(std::uint64_t v, int Digits);
std::int64_t PxStrToIntDefA(const std::string& s, std::int64_t Default);
double PxStrToFloatDefA(const std::string& s, double Default);  // "," or "." as separator
std::string PxCopyA(const std::string& s, int Start, int Count);  // Start is 1-based
int PxPosA(const std::string& Sub, const std::string& s);         // 1-based, 0 when absent
std::string PxExtractFileExtW(const std::string& FileName, bool WithDot);
bool PxIsExtensionInList(std::string Ext, const std::string& List);
int PxGetURLTypeW(const std::string& Name);  // 1 http, 2 https, 3 ftp, 0 otherwise
bool PxFileExistsW(const std::string& FileName);

}  // namespace pav
