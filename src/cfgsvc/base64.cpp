#include "cfgsvc/base64.hpp"

#include <array>
#include <cstdint>

#include "core/gofmt.hpp"

namespace vx::cfgsvc {
namespace {

constexpr std::string_view kAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char kPad = '=';
constexpr int kNotInAlphabet = -1;

constexpr std::array<int, 256> make_decode_table() {
  std::array<int, 256> table{};
  for (auto& entry : table) entry = kNotInAlphabet;
  for (std::size_t i = 0; i < kAlphabet.size(); ++i) {
    table[static_cast<unsigned char>(kAlphabet[i])] = static_cast<int>(i);
  }
  return table;
}

constexpr std::array<int, 256> kDecodeTable = make_decode_table();

Error illegal_at(std::size_t offset) {
  return Error(core::gofmt("illegal base64 data at input byte %d", offset));
}

}  // namespace

std::string base64_encode(std::string_view bytes) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    const std::size_t left = bytes.size() - i;
    std::uint32_t group = static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])) << 16;
    if (left > 1)
      group |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8;
    if (left > 2) group |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i + 2]));
    out += kAlphabet[(group >> 18) & 0x3f];
    out += kAlphabet[(group >> 12) & 0x3f];
    out += left > 1 ? kAlphabet[(group >> 6) & 0x3f] : kPad;
    out += left > 2 ? kAlphabet[group & 0x3f] : kPad;
  }
  return out;
}

Expected<std::string> base64_decode(std::string_view text) {
  if (text.size() % 4 != 0) return tl::unexpected(illegal_at(text.size() / 4 * 4));
  // Padding fills the last one or two places of the last group, nothing else.
  std::size_t padding = 0;
  if (!text.empty() && text.back() == kPad) padding = text[text.size() - 2] == kPad ? 2 : 1;
  std::string out;
  out.reserve(text.size() / 4 * 3);
  for (std::size_t i = 0; i < text.size(); i += 4) {
    const std::size_t digits = i + 4 == text.size() ? 4 - padding : 4;
    std::uint32_t group = 0;
    for (std::size_t j = 0; j < 4; ++j) {
      int value = 0;
      if (j < digits) {
        value = kDecodeTable[static_cast<unsigned char>(text[i + j])];
        if (value == kNotInAlphabet) return tl::unexpected(illegal_at(i + j));
      }
      group = group << 6 | static_cast<std::uint32_t>(value);
    }
    // Bits that the padding leaves over must be zero, so that each text has one decoding.
    const std::uint32_t stray_bits = digits == 2 ? 0xffffu : digits == 3 ? 0xffu : 0u;
    if ((group & stray_bits) != 0) return tl::unexpected(illegal_at(i + digits - 1));
    out += static_cast<char>((group >> 16) & 0xff);
    if (digits > 2) out += static_cast<char>((group >> 8) & 0xff);
    if (digits > 3) out += static_cast<char>(group & 0xff);
  }
  return out;
}

}  // namespace vx::cfgsvc
