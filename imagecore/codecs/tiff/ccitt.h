#pragma once
// CCITT fax coding of 1-bit rows: Modified Huffman (TIFF compression 2), T.4 one- and
// two-dimensional (Group 3, compression 3) and T.6 (Group 4, compression 4).
//
// Rows hold one bit per pel, the first pel in the most significant bit of the first byte,
// (width + 7) / 8 bytes. The colour sense differs between the two directions:
//   - decoders write our bilevel sense: 1 = white, 0 = black (a px1g row as it stands);
//   - encoders read the fax sense: 0 = white, 1 = black (a min-is-white row; invert a px1g
//     row before encoding it).
// Fill order of the coded data: 1 = the first bit of each byte is its most significant bit,
// 2 = its least significant bit.
//
// All state besides two read-only code trees belongs to the caller: decoders take and return
// a bit position and keep the reference line the caller owns; encoders keep their reference
// line and carried-over bits in a CCITTEncodeState.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace pav {

// Builds the code trees; safe to call more than once and from several threads. The decoders
// call it themselves, so it only moves the one-time cost to start-up.
void CCITTInitCodeTrees();

struct CCITTRowResult {
  uint64_t bit_pos = 0;  // where the next row begins
  bool clean = true;     // false when the row met a non-code, ran out of data or overran
};

// Bad data never stops a decoder: non-codes are skipped, runs are clipped to the width and a
// row whose data ends early is completed in the colour in force; `clean` says it happened.
// Decoders never read past `src`. `row` (and `ref`) must hold (width + 7) / 8 bytes, else
// nothing is decoded and the result is not clean.

// One Modified Huffman row from bit_pos; the position returned is rounded up to a byte.
CCITTRowResult CCITTDecodeRowMH(std::span<uint8_t> row, std::span<const uint8_t> src,
                                int fill_order, uint64_t bit_pos, int width);
// One T.4 one-dimensional row.
CCITTRowResult CCITTDecodeRow1D(std::span<uint8_t> row, std::span<const uint8_t> src,
                                int fill_order, uint64_t bit_pos, int width);
// One T.4 two-dimensional or T.6 row against `ref` (all 1 bits before the first row), which
// receives a copy of the decoded row. `eol` allows zero fill before EOL words (set for T.4).
CCITTRowResult CCITTDecodeRow2D(std::span<uint8_t> row, std::span<const uint8_t> src, bool eol,
                                int fill_order, uint64_t bit_pos, std::span<uint8_t> ref,
                                int width);

enum class CCITTScheme { kMH, kG3_1D, kG3_2D, kG4 };

// Decodes `rows` rows of a strip into `out`, one row every `stride` bytes. Returns false when
// a buffer is too small or some row was not clean (the rows are complete either way).
bool CCITTDecodeImage(std::span<const uint8_t> src, CCITTScheme scheme, int fill_order,
                      int width, int rows, std::span<uint8_t> out, size_t stride,
                      bool g4_eol = false);

// Encoder state of one strip or image: empty at the start, kept from row to row.
struct CCITTEncodeState {
  std::vector<uint8_t> ref;  // reference line, allocated with the first row
  int carry_bits = 0;        // 0-7 bits not yet written as a byte
  uint8_t carry_byte = 0;    // those bits, from the most significant bit down
};

// Encoders append whole bytes to `out`; `row` (fax sense) holds (width + 7) / 8 bytes.

// One row of one-dimensional codes padded to a byte.
void CCITTEncodeRowMH(const uint8_t* row, int width, std::vector<uint8_t>& out, int fill_order);
// One row of one-dimensional codes, no EOL, no alignment; a nullptr row flushes the carried
// bits as one byte.
void CCITTEncodeRow1D(const uint8_t* row, int width, std::vector<uint8_t>& out, int fill_order,
                      CCITTEncodeState& state);
// One row of T.4 one-dimensional data as TIFF compression 3 stores it: an EOL, then the row's
// one-dimensional codes, no alignment; a nullptr row ends the data (pads to a byte).
void CCITTEncodeRowG3Fax1D(const uint8_t* row, int width, std::vector<uint8_t>& out, int fill_order,
                           CCITTEncodeState& state);
// One row of T.4 two-dimensional data (EOL + tag bit before every row, the first row coded
// one-dimensionally); a nullptr row ends the data with an EOL and pads to a byte.
void CCITTEncodeRowG3Fax2D(const uint8_t* row, int width, std::vector<uint8_t>& out,
                           int fill_order, CCITTEncodeState& state);
// One row of T.6 data; a nullptr row ends the data with EOFB and pads to a byte.
void CCITTEncodeRowG4Fax(const uint8_t* row, int width, std::vector<uint8_t>& out,
                         int fill_order, CCITTEncodeState& state);

}  // namespace pav
