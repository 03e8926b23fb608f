/*
 * Turns bytes into Base64 text and back. Both directions rest on one alphabet string: encoding
 * indexes it, and decoding looks characters up in a reverse table computed from it at compile
 * time, so the two cannot drift apart. The file writer decodes the whole text in memory before it
 * touches the disk.
 */
#include "engine/services/base64.h"

#include <array>

#include "platform/atomic_file.h"

namespace pav {

namespace {

constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr std::array<int, 256> make_decode_table() {
  std::array<int, 256> t{};
  // -1 marks bytes outside the alphabet; 0 cannot, because it is the value of "A".
  for (int& v : t) v = -1;
  for (size_t i = 0; i < kAlphabet.size(); ++i) t[static_cast<unsigned char>(kAlphabet[i])] = static_cast<int>(i);
  return t;
}

constexpr std::array<int, 256> kDecode = make_decode_table();

}  // namespace

std::string base64_encode(std::span<const std::uint8_t> bytes) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const std::uint32_t v = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += kAlphabet[v & 63];
  }
  const size_t rest = bytes.size() - i;
  // One byte left gives two characters, the second filled up with four zero bits: "M" (0x4D)
  // splits into 19 and 16, so "TQ==".
  if (rest == 1) {
    const std::uint32_t v = bytes[i] << 16;
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += "==";
  } else if (rest == 2) {
    const std::uint32_t v = (bytes[i] << 16) | (bytes[i + 1] << 8);
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += '=';
  }
  return out;
}

std::string base64_encode(std::string_view bytes) {
  return base64_encode(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

std::optional<std::vector<std::uint8_t>> base64_decode(std::string_view text) {
  std::vector<std::uint8_t> out;
  out.reserve(text.size() / 4 * 3);
  std::uint32_t acc = 0;
  int bits = 0;
  int count = 0;  // characters in the current group of 4
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == '=') break;
    if (c <= 0x20) continue;
    const int v = kDecode[c];
    if (v < 0) return std::nullopt;
    // Older bits may stay in the accumulator or shift out of its top, since the mask below takes
    // just the newest whole byte. For "TQ", acc is 19 * 64 + 16 = 1232 with 12 bits held; shifted
    // right by 4 it gives 77, "M".
    acc = (acc << 6) | static_cast<std::uint32_t>(v);
    bits += 6;
    count = (count + 1) % 4;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<std::uint8_t>((acc >> bits) & 0xFF));
    }
  }
  if (count == 1) return std::nullopt;  // 6 bits cannot end a byte
  return out;
}

bool save_base64_to_file(std::string_view text, const std::filesystem::path& path) {
  const auto bytes = base64_decode(text);
  // Empty text is no failure: it decodes to zero bytes and goes on to the write.
  if (!bytes) return false;
  try {
    platform::write_file_atomic(path, std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
  } catch (const std::exception&) {
    return false;
  }
  return true;
}

}  // namespace pav
