#include "vpnrpc/sha0.hpp"

#include <gtest/gtest.h>

#include <string>

#include "vpnrpc/client.hpp"

namespace vx::vpnrpc {
namespace {

std::string hex(const Sha0Digest& digest) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (auto b : digest) {
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
  }
  return out;
}

TEST(Sha0, KnownDigests) {
  struct Case {
    std::string input;
    const char* digest;
  };
  const Case cases[] = {
      {"abc", "0164b8a914cd2a5e74c4f7ff082c4d97f1edf880"},
      // Two blocks after padding.
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "d2516ee1acfa5baf33dfc1c471e438449ef134c8"},
      {std::string(1000000, 'a'), "3232affa48628a26653b5aaa44541fd90d690603"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input.substr(0, 20));
    EXPECT_EQ(hex(sha0_sum(c.input)), c.digest);
  }
  // Not SHA-1's da39a3ee5e6b4b0d3255bfef95601890afd80709.
  EXPECT_EQ(hex(sha0_sum("")), "f96cea198ad1dd5617ac084a3d92c6107708c0ef");
}

TEST(Sha0, WritesInPiecesGiveTheDigestOfTheWhole) {
  std::string input;
  for (int i = 0; i < 300; ++i) input += static_cast<char>(i * 7);
  for (std::size_t piece : {1U, 55U, 56U, 63U, 64U, 65U, 128U}) {
    SCOPED_TRACE(piece);
    Sha0 h;
    for (std::size_t at = 0; at < input.size(); at += piece) {
      h.write(std::string_view(input).substr(at, piece));
    }
    EXPECT_EQ(h.sum(), sha0_sum(input));
    // sum() leaves the state alone: writing on continues the same input.
    h.write("x");
    EXPECT_EQ(h.sum(), sha0_sum(input + "x"));
  }
}

TEST(HashPassword, ChallengeFollowsThePasswordHash) {
  const auto h = sha0_sum("secret");
  const std::string h_bytes(h.begin(), h.end());
  EXPECT_EQ(hash_password("secret", std::nullopt), h);
  EXPECT_EQ(hash_password("secret", std::string_view()), sha0_sum(h_bytes));
  EXPECT_EQ(hash_password("secret", "0123456789abcdefghij"),
            sha0_sum(h_bytes + "0123456789abcdefghij"));
  const auto empty = sha0_sum("");
  EXPECT_EQ(hash_password("", "r"), sha0_sum(std::string(empty.begin(), empty.end()) + "r"));
}

}  // namespace
}  // namespace vx::vpnrpc
