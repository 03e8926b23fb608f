#pragma once
// Standard Base64 (RFC 4648 alphabet with "+" and "/", "=" padding, no line breaks).
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace pav {

std::string base64_encode(std::span<const std::uint8_t> bytes);
std::string base64_encode(std::string_view bytes);

// Blanks and line breaks are skipped; decoding ends at the first "=". Any other
// character outside the alphabet, or a lone final character, gives nullopt.
std::optional<std::vector<std::uint8_t>> base64_decode(std::string_view text);

// Decodes the text and writes the bytes as the whole file; false when the text is
// not Base64 (nothing is written then) or the file cannot be written.
bool save_base64_to_file(std::string_view text, const std::filesystem::path& path);

}  // namespace pav
