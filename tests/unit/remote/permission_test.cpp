#include "remote/permission.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/offload.hpp"
#include "testing/temp_dir.hpp"

namespace vx::remote {
namespace {

TEST(PermissionTest, OnlyPermanentProgramsRunWhateverTheFlags) {
  struct Case {
    std::string program;
    CommandType type;
  };
  const std::vector<Case> cases = {
      {"ping", CommandType::kPermanent},    {"tcpdump", CommandType::kPermanent},
      {"Ping", CommandType::kUnknown},      {"ls", CommandType::kUnknown},
      {"/bin/ping", CommandType::kUnknown}, {"", CommandType::kUnknown},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.program);
    EXPECT_EQ(get_command_type(c.program), c.type);
    const bool permanent = c.type == CommandType::kPermanent;
    for (const PermissionFlags flags :
         {PermissionFlags{false, false}, PermissionFlags{true, true}}) {
      EXPECT_EQ(is_allowed(c.program, flags), permanent);
    }
  }
}

TEST(PermissionTest, AFlagIsOnOnlyWhenItIsExactlyTrue) {
  struct Case {
    std::optional<api::InfoMap> member;
    bool read_only;
    bool read_write;
  };
  const std::vector<Case> cases = {
      {std::nullopt, false, false},
      {api::InfoMap{}, false, false},
      {api::InfoMap{{"roCommandsEnabled", "true"}, {"rwCommandsEnabled", "false"}}, true, false},
      {api::InfoMap{{"roCommandsEnabled", "True"}, {"rwCommandsEnabled", "true"}}, false, true},
      {api::InfoMap{{"roCommandsEnabled", "1"}, {"rwCommandsEnabled", "true "}}, false, false},
  };
  for (const auto& c : cases) {
    const auto flags = permission_flags(c.member);
    EXPECT_EQ(flags.read_only, c.read_only);
    EXPECT_EQ(flags.read_write, c.read_write);
  }
}

TEST(PermissionTest, AnUnreadableStateFileStillAllowsPermanentPrograms) {
  testing::TempDir dir;
  core::BlockingPool pool(1);
  const api::StateFile missing(dir.path("absent.json"), pool);
  EXPECT_TRUE(is_remote_command_enabled(missing, "ping"));
  EXPECT_FALSE(is_remote_command_enabled(missing, "ls"));
}

}  // namespace
}  // namespace vx::remote
