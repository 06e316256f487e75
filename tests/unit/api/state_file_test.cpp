#include "api/state_file.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <numeric>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/chan.hpp"
#include "core/offload.hpp"
#include "log/log.hpp"
#include "log/test_sink.hpp"
#include "testing/async.hpp"

namespace vx::api {
namespace {

constexpr const char* kDefaultText = R"({
  "Connection": {
    "state": "disabled"
  },
  "Activation": {
    "key": "",
    "status": "NOT_ACTIVATED"
  },
  "RemoteCommands": {
    "roCommandsEnabled": "false",
    "rwCommandsEnabled": "false"
  },
  "TunnelState": {
    "connectionName": "",
    "tunnelAdminState": "enabled",
    "tunnelOpState": "down"
  }
})";

// A record that decodes, padded with white space far beyond any state file.
std::string oversized(const std::string& record) {
  return record + std::string(64 * 1024, ' ');
}

std::string make_temp_dir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "state.XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("no temporary directory");
  return pattern;
}

using boost::asio::awaitable;
using Update = std::function<awaitable<Expected<void>>(StateFile&)>;

class StateFileTest : public vx::testing::AsyncTest {
 public:
  StateFileTest() {
    static const bool logging = (log::init_logger("test", log::StdoutOptions{}, false), true);
    (void)logging;
  }
  ~StateFileTest() override { std::filesystem::remove_all(dir_); }

 protected:
  // Runs one update on the test's loop.
  Expected<void> updated(const Update& update) {
    Expected<void> result = fail("not run");
    run([](awaitable<Expected<void>> pending, Expected<void>& out) -> awaitable<void> {
      out = co_await std::move(pending);
    }(update(file_), result));
    return result;
  }

  void write(const std::string& text) const { std::ofstream(file_.path()) << text; }
  std::string text() const {
    std::ostringstream out;
    out << std::ifstream(file_.path()).rdbuf();
    return out.str();
  }
  AgentFileInfo record() const {
    auto read = file_.read();
    EXPECT_TRUE(read) << read.error().message();
    return read.value_or(AgentFileInfo{});
  }

  const std::string dir_ = make_temp_dir();
  core::BlockingPool pool_;
  StateFile file_{dir_ + "/agentInfo.json", pool_};
};

// Runs `action` and returns what it logged.
std::string logged_by(const std::function<void()>& action) {
  log::TestSink sink;
  action();
  return sink.text();
}

TEST_F(StateFileTest, FirstStartCreatesTheFileWithTheFourDefaultMembers) {
  const mode_t previous = ::umask(077);
  const std::string logged = logged_by([this] { file_.api_init(); });
  ::umask(previous);

  EXPECT_EQ(text(), kDefaultText);
  struct stat status {};
  ASSERT_EQ(::stat(file_.path().c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0666U);
  EXPECT_NE(
      logged.find("File:" + file_.path() + " doesn't exist creating file by adding default values"),
      std::string::npos)
      << logged;
  EXPECT_FALSE(std::filesystem::exists(file_.path() + "~"));
}

TEST_F(StateFileTest, RestartKeepsTheRecordButNoTunnelAndRestoresMissingDefaults) {
  struct Case {
    const char* name = "";
    const char* before;
    AgentFileInfo after;
  };
  const std::vector<Case> cases = {
      {"tunnel up, permissions granted",
       R"({"Connection":{"state":"connected"},"Activation":{"key":"K1","status":"ACTIVATED"},
           "RemoteCommands":{"roCommandsEnabled":"true","rwCommandsEnabled":"false"},
           "TunnelState":{"tunnelAdminState":"disabled","tunnelOpState":"up","connectionName":"c1"}})",
       {InfoMap{{"state", "connected"}}, InfoMap{{"key", "K1"}, {"status", "ACTIVATED"}},
        InfoMap{{"roCommandsEnabled", "true"}, {"rwCommandsEnabled", "false"}},
        InfoMap{
            {"tunnelAdminState", "disabled"}, {"tunnelOpState", "down"}, {"connectionName", ""}}}},
      {"members missing, empty or null",
       R"({"Connection":null,"Activation":{},"RemoteCommands":{},"TunnelState":{}})",
       {std::nullopt, InfoMap{}, default_remote_commands_info(), default_tunnel_info()}},
      {"not JSON", "{\"Connection\":", default_agent_file_info()},
      {"one member of the wrong kind",
       R"({"Connection":{"state":"connected"},"Activation":["K1"],
           "RemoteCommands":{"roCommandsEnabled":"true","rwCommandsEnabled":"true"}})",
       {InfoMap{{"state", "connected"}}, default_activation_info(),
        InfoMap{{"roCommandsEnabled", "true"}, {"rwCommandsEnabled", "true"}},
        default_tunnel_info()}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    write(c.before);
    logged_by([this] { file_.api_init(); });
    EXPECT_EQ(record(), c.after);
  }
}

TEST_F(StateFileTest, AnUpdateMergesIntoItsMemberAndLeavesTheOthersAsTheyWere) {
  const std::string before = R"({"Connection":{"state":"failed","since":"boot"},
      "Activation":{"key":"K1","status":"ACTIVATED"},
      "RemoteCommands":{"roCommandsEnabled":"true","rwCommandsEnabled":"true"},
      "TunnelState":{"tunnelAdminState":"enabled","tunnelOpState":"down","connectionName":""}})";
  const AgentFileInfo as_read{
      InfoMap{{"state", "failed"}, {"since", "boot"}},
      InfoMap{{"key", "K1"}, {"status", "ACTIVATED"}},
      InfoMap{{"roCommandsEnabled", "true"}, {"rwCommandsEnabled", "true"}},
      InfoMap{{"tunnelAdminState", "enabled"}, {"tunnelOpState", "down"}, {"connectionName", ""}}};
  struct Case {
    const char* name = "";
    Update update;
    std::function<void(AgentFileInfo&)> change;
  };
  const std::vector<Case> cases = {
      {"connection",
       [](StateFile& f) {
         return f.update_connection_info({{"state", "connected"}});
       },
       [](AgentFileInfo& i) { (*i.connection)["state"] = "connected"; }},
      {"activation",
       [](StateFile& f) {
         return f.update_activation_info({{"key", ""}, {"status", "NOT_ACTIVATED"}});
       },
       [](AgentFileInfo& i) { i.activation = default_activation_info(); }},
      {"tunnel",
       [](StateFile& f) {
         return f.update_tunnel_info({{"tunnelOpState", "up"}, {"connectionName", "c1"}});
       },
       [](AgentFileInfo& i) {
         (*i.tunnel_state)["tunnelOpState"] = "up";
         (*i.tunnel_state)["connectionName"] = "c1";
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    write(before);
    Expected<void> result;
    logged_by([&] { result = updated(c.update); });
    ASSERT_TRUE(result) << result.error().message();
    AgentFileInfo expected = as_read;
    c.change(expected);
    EXPECT_EQ(record(), expected);
  }
}

TEST_F(StateFileTest, AnUpdateOfAFileThatCannotBeReadKeepsWhatCanBeKept) {
  struct Case {
    const char* name = "";
    std::optional<std::string> before;
    AgentFileInfo after;
    std::string log_line;
  };
  const AgentFileInfo only_connected{InfoMap{{"state", "connected"}}, default_activation_info(),
                                     default_remote_commands_info(), default_tunnel_info()};
  const std::vector<Case> cases = {
      {"no file", std::nullopt, only_connected, "Failed to read config file"},
      {"a value of the wrong kind",
       R"({"Connection":{"state":"failed","retries":3},"Activation":null,
           "RemoteCommands":{"roCommandsEnabled":"true","rwCommandsEnabled":"false"}})",
       {InfoMap{{"state", "connected"}}, default_activation_info(),
        InfoMap{{"roCommandsEnabled", "true"}, {"rwCommandsEnabled", "false"}},
        default_tunnel_info()},
       "Failed to unmarshal from file "},
      {"oversized", oversized(R"({"RemoteCommands":{"roCommandsEnabled":"true"}})"), only_connected,
       "Failed to read config fileread " + file_.path() + ": file larger than 65536 bytes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(file_.path());
    if (c.before) write(*c.before);
    const std::string logged = logged_by([this] {
      ASSERT_TRUE(updated([](StateFile& f) {
        return f.update_connection_info({{"state", "connected"}});
      }));
    });
    EXPECT_EQ(record(), c.after);
    EXPECT_NE(logged.find(c.log_line), std::string::npos) << logged;
  }
}

TEST_F(StateFileTest, ReadingMatchesMemberNamesInAnyCaseAndIgnoresUnknownOnes) {
  write(R"({"connection":{"state":"connected"},"ACTIVATION":{"key":"K1","status":null},
            "remoteCommands":null,"Unknown":42,"tunnelstate":{"tunnelOpState":"up"}})");
  EXPECT_EQ(record(),
            (AgentFileInfo{InfoMap{{"state", "connected"}}, InfoMap{{"key", "K1"}, {"status", ""}},
                           std::nullopt, InfoMap{{"tunnelOpState", "up"}}}));
}

TEST_F(StateFileTest, ReadingFailuresAreLoggedAndReturned) {
  struct Case {
    const char* name = "";
    std::optional<std::string> content;
    std::string log_line;
  };
  const std::vector<Case> cases = {
      {"no file", std::nullopt, "Failed to read config fileopen " + file_.path()},
      {"not JSON", "[Connection]", "Failed to unmarshal from file "},
      {"not an object", "[]", "Failed to unmarshal from file "},
      {"oversized", oversized(kDefaultText),
       "Failed to read config fileread " + file_.path() + ": file larger than 65536 bytes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(file_.path());
    if (c.content) write(*c.content);
    Expected<AgentFileInfo> read;
    const std::string logged = logged_by([&] { read = file_.read(); });
    EXPECT_FALSE(read);
    EXPECT_NE(logged.find(c.log_line), std::string::npos) << logged;
  }
}

TEST_F(StateFileTest, EncodingFollowsTheFileLayoutExactly) {
  const AgentFileInfo info{InfoMap{}, std::nullopt, InfoMap{{"b", "<a&b>"}, {"a", "q\"\\\n\t\x01"}},
                           InfoMap{{"name", "caf\xc3\xa9 \xff \xe2\x80\xa8"}}};
  EXPECT_EQ(encode(info, JsonLayout::indented), R"({
  "Connection": {},
  "Activation": null,
  "RemoteCommands": {
    "a": "q\"\\\n\t\u0001",
    "b": "\u003ca\u0026b\u003e"
  },
  "TunnelState": {
    "name": "café \ufffd \u2028"
  }
})");
  EXPECT_EQ(encode(info, JsonLayout::compact),
            R"({"Connection":{},"Activation":null,"RemoteCommands":{"a":"q\"\\\n\t\u0001",)"
            R"("b":"\u003ca\u0026b\u003e"},"TunnelState":{"name":"café \ufffd \u2028"}})");

  // What is written reads back as it was, apart from the byte that is not UTF-8.
  auto decoded = decode(encode(info, JsonLayout::indented));
  ASSERT_FALSE(decoded.error) << decoded.error->message();
  EXPECT_EQ(decoded.info.remote_commands, info.remote_commands);
  EXPECT_EQ(decoded.info.tunnel_state,
            (InfoMap{{"name", "caf\xc3\xa9 \xef\xbf\xbd \xe2\x80\xa8"}}));
}

TEST_F(StateFileTest, TheActivationKeyNeverAppearsInTheLog) {
  const std::string logged = logged_by([this] {
    file_.api_init();
    ASSERT_TRUE(updated([](StateFile& f) {
      return f.update_activation_info({{"key", "SECRET-KEY-1"}, {"status", "ACTIVATED"}});
    }));
    file_.api_init();
    ASSERT_TRUE(updated([](StateFile& f) {
      return f.update_connection_info({{"state", "connected"}});
    }));
  });
  EXPECT_EQ(logged.find("SECRET-KEY-1"), std::string::npos) << logged;
  EXPECT_NE(logged.find("Saving activation info to yaml file {\n  \"Connection\""),
            std::string::npos)
      << logged;
  EXPECT_NE(logged.find("\"key\": \"******\""), std::string::npos) << logged;
  EXPECT_NE(logged.find("Saved activation info into the file"), std::string::npos) << logged;
  EXPECT_EQ((*record().activation)["key"], "SECRET-KEY-1");
}

TEST_F(StateFileTest, AFailedWriteLeavesThePreviousFileAsItWas) {
  write(kDefaultText);
  // The temporary file cannot be created where a directory stands.
  std::filesystem::create_directory(file_.path() + "~");
  Expected<void> result;
  const std::string logged = logged_by([&] {
    result = updated([](StateFile& f) {
      return f.update_connection_info({{"state", "connected"}});
    });
  });
  EXPECT_FALSE(result);
  EXPECT_NE(logged.find("Failed to create the file:open " + file_.path() + "~"), std::string::npos)
      << logged;
  EXPECT_EQ(text(), kDefaultText);
}

// Every task's update reads what the ones before it wrote: none is lost, and they land and
// complete in the order they were made.
TEST_F(StateFileTest, UpdatesFromManyTasksAllLandInTheOrderTheyWereMade) {
  write(kDefaultText);
  constexpr int kTasks = 24;
  std::vector<int> completed;
  const auto update = [](StateFile& file, int task, std::vector<int>& done) -> awaitable<void> {
    const std::string n = std::to_string(task);
    Expected<void> result;
    if (task % 2 == 0) {
      result = co_await file.update_connection_info({{"state", "s" + n}, {"k" + n, n}});
    } else {
      result = co_await file.update_tunnel_info({{"connectionName", "c" + n}, {"t" + n, n}});
    }
    EXPECT_TRUE(result) << n;
    done.push_back(task);
  };
  logged_by([&] {
    for (int task = 0; task < kTasks; ++task) spawn(update(file_, task, completed));
    run([]() -> awaitable<void> { co_return; }());
  });

  std::vector<int> in_order(kTasks);
  std::iota(in_order.begin(), in_order.end(), 0);
  EXPECT_EQ(completed, in_order);
  AgentFileInfo expected = default_agent_file_info();
  for (int task = 0; task < kTasks; ++task) {
    const std::string n = std::to_string(task);
    auto& member = task % 2 == 0 ? *expected.connection : *expected.tunnel_state;
    member[task % 2 == 0 ? "state" : "connectionName"] = (task % 2 == 0 ? "s" : "c") + n;
    member[(task % 2 == 0 ? "k" : "t") + n] = n;
  }
  EXPECT_EQ(record(), expected);
}

// The loop turns on while an update waits for the disk: here for the pool's only thread, which
// something else holds.
TEST_F(StateFileTest, AnUpdateWaitsOnThePoolNeverOnTheLoop) {
  write(kDefaultText);
  core::BlockingPool one_thread(1);
  StateFile file(file_.path(), one_thread);
  std::promise<void> release;
  spawn([](core::BlockingPool& pool, std::shared_future<void> until) -> awaitable<void> {
    co_await core::offload(pool, [until] { until.wait(); });
  }(one_thread, release.get_future().share()));

  logged_by([&] {
    run([](auto& test, StateFile& file, std::promise<void>& release) -> awaitable<void> {
      const auto executor = co_await asio::this_coro::executor;
      core::Chan<Expected<void>> done(1);
      asio::co_spawn(
          executor,
          [](StateFile& file, core::Chan<Expected<void>> done) -> awaitable<void> {
            auto result = co_await file.update_connection_info({{"state", "connected"}});
            done.try_send(result);
          }(file, done),
          asio::detached);
      // Many turns of the loop, none of which waits for the update.
      for (int turn = 0; turn < 20; ++turn) {
        co_await asio::post(executor, asio::use_awaitable);
      }
      EXPECT_EQ(done.size(), 0U);
      EXPECT_EQ(test.text(), kDefaultText);

      release.set_value();
      const auto result = co_await done.recv();
      EXPECT_TRUE(result && *result);
      EXPECT_EQ((*test.record().connection)["state"], "connected");
    }(*this, file, release));
  });
}

}  // namespace
}  // namespace vx::api
