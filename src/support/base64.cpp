/*
 * Converts bytes to standard Base64 text and back. encode writes whole three-byte groups, then a
 * short tail, into a string already filled with '='. decode checks the padding, the alphabet, the
 * length and the unused tail bits before it writes any byte, so it only returns output for text
 * that encode would produce.
 */
#include "support/base64.h"

#include <array>

namespace velmora::base64 {
namespace {

constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::uint8_t kInvalid = 0xFF;

constexpr std::array<std::uint8_t, 256> make_decode_table() {
  std::array<std::uint8_t, 256> table{};
  table.fill(kInvalid);
  for (std::size_t i = 0; i < kAlphabet.size(); ++i) table[static_cast<unsigned char>(kAlphabet[i])] = i;
  return table;
}
constexpr auto kDecode = make_decode_table();

std::string invalid_symbol(unsigned char symbol, std::size_t offset, bool last) {
  return std::string(last ? "Invalid last symbol " : "Invalid symbol ") + std::to_string(symbol) +
         ", offset " + std::to_string(offset) + ".";
}

}  // namespace

std::string encode(std::span<const std::uint8_t> bytes) {
  // Pre-filled with '=' so the tail needs no padding written: 4 bytes give (4+2)/3*4 = 8
  // characters, 6 from the data and "==" left over.
  std::string out((bytes.size() + 2) / 3 * 4, '=');
  std::size_t in = 0;
  char* o = out.data();
  for (; in + 3 <= bytes.size(); in += 3, o += 4) {
    const std::uint32_t v = (bytes[in] << 16) | (bytes[in + 1] << 8) | bytes[in + 2];
    o[0] = kAlphabet[v >> 18];
    o[1] = kAlphabet[(v >> 12) & 63];
    o[2] = kAlphabet[(v >> 6) & 63];
    o[3] = kAlphabet[v & 63];
  }
  if (const std::size_t rest = bytes.size() - in; rest > 0) {
    const std::uint32_t v = (bytes[in] << 16) | (rest == 2 ? bytes[in + 1] << 8 : 0);
    o[0] = kAlphabet[v >> 18];
    o[1] = kAlphabet[(v >> 12) & 63];
    if (rest == 2) o[2] = kAlphabet[(v >> 6) & 63];
  }
  return out;
}

Result<std::vector<std::uint8_t>> decode(std::string_view text) {
  // Locate the padding first: everything before it must be alphabet, and it must complete a group.
  std::size_t data_len = text.size();
  while (data_len > 0 && text[data_len - 1] == '=' && text.size() - data_len < 2) --data_len;
  const std::size_t padding = text.size() - data_len;

  for (std::size_t i = 0; i < data_len; ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (kDecode[c] == kInvalid) return fail(invalid_symbol(c, i, false));
  }
  const std::size_t tail = data_len % 4;
  // A single leftover character carries only six bits, less than one byte.
  if (tail == 1) return fail("Invalid input length");
  // Padding is required: "QQ" alone (tail 2, padding 0) fails here, while "QQ==" passes.
  if ((tail == 0 && padding != 0) || (tail != 0 && tail + padding != 4)) return fail("Invalid padding");

  std::vector<std::uint8_t> out;
  // Each full group gives 3 bytes, and a tail of 2 or 3 characters gives 1 or 2: "QQ==" gives 0 +
  // 1 = 1 byte.
  out.resize(data_len / 4 * 3 + (tail == 0 ? 0 : tail - 1));
  const auto* in = reinterpret_cast<const unsigned char*>(text.data());
  std::uint8_t* o = out.data();
  std::size_t i = 0;
  for (; i + 4 <= data_len; i += 4, o += 3) {
    const std::uint32_t v =
        (kDecode[in[i]] << 18) | (kDecode[in[i + 1]] << 12) | (kDecode[in[i + 2]] << 6) | kDecode[in[i + 3]];
    o[0] = static_cast<std::uint8_t>(v >> 16);
    o[1] = static_cast<std::uint8_t>(v >> 8);
    o[2] = static_cast<std::uint8_t>(v);
  }
  if (tail != 0) {
    std::uint32_t v = (kDecode[in[i]] << 18) | (kDecode[in[i + 1]] << 12);
    if (tail == 3) v |= kDecode[in[i + 2]] << 6;
    // The bits below the last whole byte must be zero, or another text encodes the same bytes.
    const std::uint32_t unused = tail == 2 ? (v & 0xFFFF) : (v & 0xFF);
    // "QQ==" decodes to the byte 65; "QR==" leaves 0x1000 in the unused bits and fails on 'R' at
    // offset 1.
    if (unused != 0) return fail(invalid_symbol(in[i + tail - 1], i + tail - 1, true));
    o[0] = static_cast<std::uint8_t>(v >> 16);
    if (tail == 3) o[1] = static_cast<std::uint8_t>(v >> 8);
  }
  return out;
}

}  // namespace velmora::base64
