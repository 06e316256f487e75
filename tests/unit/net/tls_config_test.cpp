#include "net/tls_config.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace vx::net {
namespace {

namespace fs = std::filesystem;

class TlsConfigTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("vx-tls-" + std::to_string(::getpid()));
    fs::create_directories(dir_);
    for (const char* name : {"a", "b"}) {
      const std::string cmd =
          "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes"
          " -subj /CN=" +
          std::string(name) + " -days 2 -keyout " + (dir_ / name).string() + ".key -out " +
          (dir_ / name).string() + ".pem 2>/dev/null";
      ASSERT_EQ(std::system(cmd.c_str()), 0);
    }
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string read(const char* name) {
    std::ifstream in(dir_ / name);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  std::string write(const char* name, const std::string& text) {
    std::ofstream(dir_ / name) << text;
    return (dir_ / name).string();
  }

  fs::path dir_;
};

TEST_F(TlsConfigTest, DamagedBlocksAreSkipped) {
  const std::string bundle = read("a.pem") +
                             "-----BEGIN CERTIFICATE-----\nbm90IGEgY2VydA==\n"
                             "-----END CERTIFICATE-----\n" +
                             "some commentary\n" + read("b.pem");
  auto tls = get_tls_config(write("bundle.pem", bundle), false);
  ASSERT_TRUE(tls) << tls.error().message();
  EXPECT_EQ(tls->config->trusted_certificates(), 2U);
  EXPECT_TRUE(tls->config->verifies_server());
  EXPECT_EQ(tls->certificate_bytes, bundle);
}

TEST_F(TlsConfigTest, BundleWithoutCertificatesGivesEmptySet) {
  auto tls = get_tls_config(write("junk.pem", "nothing here\n"), true);
  ASSERT_TRUE(tls);
  EXPECT_EQ(tls->config->trusted_certificates(), 0U);
  EXPECT_FALSE(tls->config->verifies_server());
}

TEST_F(TlsConfigTest, UnreadableFileIsAnError) {
  auto tls = get_tls_config((dir_ / "missing.pem").string(), false);
  ASSERT_FALSE(tls);
  EXPECT_EQ(tls.error().message(),
            "open " + (dir_ / "missing.pem").string() + ": No such file or directory");
}

}  // namespace
}  // namespace vx::net
