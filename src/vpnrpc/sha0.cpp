#include "vpnrpc/sha0.hpp"

#include <algorithm>

namespace vx::vpnrpc {

namespace {

constexpr std::uint32_t rotl(std::uint32_t x, int n) {
  return (x << n) | (x >> (32 - n));
}

}  // namespace

void Sha0::reset() {
  h_ = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
  buffered_ = 0;
  length_ = 0;
}

void Sha0::block(const std::uint8_t* p) {
  std::array<std::uint32_t, 80> w{};
  for (std::size_t i = 0; i < 16; ++i) {
    w[i] = (std::uint32_t{p[4 * i]} << 24) | (std::uint32_t{p[4 * i + 1]} << 16) |
           (std::uint32_t{p[4 * i + 2]} << 8) | std::uint32_t{p[4 * i + 3]};
  }
  // The one difference from SHA-1: no rotation here.
  for (std::size_t i = 16; i < 80; ++i) w[i] = w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16];
  auto [a, b, c, d, e] = h_;
  for (std::size_t i = 0; i < 80; ++i) {
    std::uint32_t f = 0;
    std::uint32_t k = 0;
    if (i < 20) {
      f = (b & c) | (~b & d);
      k = 0x5A827999;
    } else if (i < 40) {
      f = b ^ c ^ d;
      k = 0x6ED9EBA1;
    } else if (i < 60) {
      f = (b & c) | (b & d) | (c & d);
      k = 0x8F1BBCDC;
    } else {
      f = b ^ c ^ d;
      k = 0xCA62C1D6;
    }
    const std::uint32_t t = rotl(a, 5) + f + e + k + w[i];
    e = d;
    d = c;
    c = rotl(b, 30);
    b = a;
    a = t;
  }
  h_[0] += a;
  h_[1] += b;
  h_[2] += c;
  h_[3] += d;
  h_[4] += e;
}

void Sha0::write(std::string_view data) {
  length_ += data.size();
  const auto* p = reinterpret_cast<const std::uint8_t*>(data.data());
  std::size_t n = data.size();
  while (n > 0) {
    const std::size_t take = std::min(n, kBlockSize - buffered_);
    std::copy_n(p, take, buffer_.begin() + static_cast<std::ptrdiff_t>(buffered_));
    buffered_ += take;
    p += take;
    n -= take;
    if (buffered_ == kBlockSize) {
      block(buffer_.data());
      buffered_ = 0;
    }
  }
}

Sha0Digest Sha0::sum() const {
  Sha0 copy = *this;
  const std::uint64_t bits = length_ * 8;
  std::array<char, kBlockSize + 8> pad{};
  pad[0] = static_cast<char>(0x80);
  // Pad to 56 bytes past a block boundary, then the bit length.
  const std::size_t zeros = (buffered_ < 56 ? 56 - buffered_ : 120 - buffered_);
  for (int i = 0; i < 8; ++i)
    pad[zeros + static_cast<std::size_t>(i)] = static_cast<char>(bits >> (56 - 8 * i));
  copy.write(std::string_view(pad.data(), zeros + 8));
  Sha0Digest out{};
  for (std::size_t i = 0; i < 5; ++i) {
    for (std::size_t j = 0; j < 4; ++j) {
      out[4 * i + j] = static_cast<std::uint8_t>(copy.h_[i] >> (24 - 8 * j));
    }
  }
  return out;
}

Sha0Digest sha0_sum(std::string_view data) {
  Sha0 h;
  h.write(data);
  return h.sum();
}

}  // namespace vx::vpnrpc
