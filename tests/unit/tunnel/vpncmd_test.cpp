#include "tunnel/vpncmd.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

#include "testing/async.hpp"
#include "testing/temp_dir.hpp"
#include "tunnel/vpncmd_dialogue.hpp"

namespace vx::tunnel {
namespace {

using Step = VpncmdDialogue::Step;

TEST(VpncmdDialogue, WritesAtThePromptsOnly) {
  struct Case {
    const char* what;
    std::vector<std::string> pieces;
    std::vector<Step> steps;
  };
  const std::vector<Case> cases = {
      {"no password asked",
       {"Connection has been established.\n\n", "VPN Server>"},
       {Step::wait, Step::write_commands}},
      {"password, then the prompt split over two pieces",
       {"All rights reserved.\n\nPass", "word: ", "*****\n\nConnected.\nVPN Ser", "ver>"},
       {Step::wait, Step::write_password, Step::wait, Step::write_commands}},
      {"password refused",
       {"Password: ", "*****\n\nAccess has been denied.\nPassword: "},
       {Step::write_password, Step::refused}},
      {"both prompts in one piece: the earlier counts",
       {"Password: ****\nVPN Server>"},
       {Step::write_password}},
      {"nothing more after the commands",
       {"VPN Server>", "VPN Server>Hub BRIDGE\nPassword: "},
       {Step::write_commands, Step::wait}},
  };
  for (const auto& c : cases) {
    VpncmdDialogue dialogue;
    std::vector<Step> steps;
    for (const auto& piece : c.pieces) steps.push_back(dialogue.on_output(piece));
    EXPECT_EQ(steps, c.steps) << c.what;
  }
}

// The real tool cannot be made to hang, to forget its input or to show how it was fed; these
// stand-ins can.
class VpncmdRunTest : public testing::AsyncTest {
 protected:
  // As the agent does at start: a write to a tool that has already ended fails that write
  // instead of ending the process.
  VpncmdRunTest() { std::signal(SIGPIPE, SIG_IGN); }

  Expected<std::string> run_tool(const std::string& body, std::string password,
                                 std::vector<std::string> commands,
                                 std::chrono::steady_clock::duration limit = testing::kEventWait) {
    const std::string tool = dir_.path("vpncmd");
    testing::write_script(tool, body);
    Expected<std::string> result = fail("not run");
    run([&]() -> asio::awaitable<void> {
      result = co_await run_vpncmd(
          io_.get_executor(),
          {tool, {"127.0.0.1:443", "/SERVER"}, std::move(password), std::move(commands), limit});
    });
    return result;
  }

  testing::TempDir dir_;
};

TEST_F(VpncmdRunTest, PasswordGoesInAtItsPromptAndCommandsAtTheCommandPrompt) {
  // Like the real tool, it reads the password with one large read: anything written behind it
  // would be lost.
  const std::string record = dir_.path("record");
  const auto output = run_tool(
      "printf 'Password: '\n"
      "dd bs=4096 count=1 2>/dev/null > " +
          record +
          ".password\n"
          "printf '\\nVPN Server>'\n"
          "cat > " +
          record +
          ".commands\n"
          "echo \"args: $*\"\n",
      "s3cret", {"Hub BRIDGE", "CascadeOnline t1"});
  ASSERT_TRUE(output) << output.error().message();
  EXPECT_NE(output->find("args: 127.0.0.1:443 /SERVER"), std::string::npos) << *output;
  EXPECT_EQ(testing::read_text(record + ".password"), "s3cret\n");
  EXPECT_EQ(testing::read_text(record + ".commands"), "Hub BRIDGE\nCascadeOnline t1\n");
}

TEST_F(VpncmdRunTest, FailuresOfTheTool) {
  struct Case {
    const char* what;
    const char* body;
    const char* error;
  };
  const std::vector<Case> cases = {
      {"a command fails", "printf 'VPN Server>'; cat >/dev/null; exit 29", "vpncmd error 29"},
      {"ended by a signal", "printf 'VPN Server>'; kill -TERM $$", "vpncmd error -1"},
      {"password refused",
       "printf 'Password: '; read p; printf 'Access has been denied.\\nPassword: '; sleep 600",
       "vpncmd: the bridge refused the administrator password"},
      {"never took the commands", "echo 'Error occurred.'",
       "vpncmd ended before it took the commands"},
  };
  for (const auto& c : cases) {
    const auto output = run_tool(c.body, "pw", {"HubList"});
    ASSERT_FALSE(output) << c.what;
    EXPECT_EQ(output.error().message(), c.error) << c.what;
  }
}

TEST_F(VpncmdRunTest, AToolThatWaitsForEverIsKilledAtItsLimit) {
  const std::string pid_file = dir_.path("pid");
  const auto output = run_tool("echo $$ > " + pid_file + "\nprintf 'Password: '\nexec sleep 600\n",
                               "pw", {"HubList"}, std::chrono::milliseconds(300));
  ASSERT_FALSE(output);
  EXPECT_TRUE(output.error().message().starts_with("vpncmd did not finish within"))
      << output.error().message();
  // Reaped, so its process id is gone.
  const pid_t pid = std::stoi(testing::read_text(pid_file));
  EXPECT_NE(::kill(pid, 0), 0);
}

}  // namespace
}  // namespace vx::tunnel
