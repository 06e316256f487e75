#include "cfgsvc/config_service.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <boost/json/parse.hpp>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "cfgsvc/base64.hpp"
#include "core/process.hpp"
#include "log/log.hpp"
#include "log/test_sink.hpp"
#include "msg/constructors.hpp"
#include "testing/async.hpp"
#include "testing/sandbox.hpp"
#include "testing/temp_dir.hpp"

namespace vx::cfgsvc {
namespace {

namespace asio = boost::asio;
namespace json = boost::json;
using asio::awaitable;
using msg::MessageState;
using msg::MessageType;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using vx::testing::read_text;
using vx::testing::TempDir;
using vx::testing::write_text;

constexpr std::string_view kSerial = "SN-0042";
constexpr std::string_view kVersion = "3.1.4";
// The sandbox's web password, "admin", in stored form.
constexpr std::string_view kStoredAdmin = "eqoFEUtPLSP6n1J3JJDiBQ==";

Request request(MessageType type, const std::string& data_json = "") {
  msg::Message message;
  message.request_id = "req-7";
  message.device_id = "dev-9";
  message.type = type;
  if (!data_json.empty()) message.data = json::parse(data_json).as_object();
  return std::make_shared<const msg::Message>(std::move(message));
}

msg::Data message_data(const std::string& key, const std::string& text) {
  return json::object{{key, text}};
}

std::string text_at(const json::object& data, std::string_view section, std::string_view key) {
  return std::string(data.at(section).as_object().at(key).as_string());
}

std::vector<std::string> member_names(const json::object& object) {
  std::vector<std::string> names;
  for (const auto& member : object) names.emplace_back(member.key());
  return names;
}

// The service on a sandbox of the simulated gateway, with a buffered send channel that the test
// reads and a reload step that records what it was asked to do.
class ConfigServiceTest : public vx::testing::AsyncTest {
 protected:
  void SetUp() override {
    log::init_logger("test", log::StdoutOptions{}, false);
    ASSERT_NE(std::getenv("VX_GATEWAY_DIR"), nullptr)
        << "VX_GATEWAY_DIR must name tests/gateway (ctest sets it)";
    ASSERT_FALSE(dir_.path().empty());
    make_service();
  }

  // A service on a fresh sandbox, for each case of a table too.
  void make_service() {
    service_.reset();
    store_.reset();
    reloads_.clear();
    reload_result_ = {};
    reload_reboots_ = false;
    reload_gate_.reset();
    (void)drain_sent();

    root_ = dir_.path("root");
    ASSERT_NO_FATAL_FAILURE(vx::testing::build_sandbox(root_));
    paths_.emplace(root_);
    auto opened = cfg::new_config_file(io_.get_executor(), *paths_, timing_, tools_,
                                       root("/vtrx/config/gateway.cfg"));
    ASSERT_TRUE(opened) << opened.error().message();
    store_ = std::move(*opened);
    service_ = make_config(
        io_.get_executor(), *store_, *paths_, tools_, {std::string(kSerial), std::string(kVersion)},
        send_, [this](ChangedKeys changes, RebootCallback on_reboot) -> awaitable<Expected<void>> {
          reloads_.push_back(std::move(changes));
          if (reload_reboots_) co_await on_reboot();
          if (reload_gate_) co_await reload_gate_->recv();
          co_return reload_result_;
        });
  }

  std::string root(const std::string& path) const { return root_ + path; }

  void fail_tool(const std::string& name) {
    const std::string dir = root("/var/lib/gateway-sim/fail");
    std::filesystem::create_directories(dir);
    write_text(dir + "/" + name, "");
  }

  std::vector<std::string> tool_calls() const {
    std::vector<std::string> calls;
    std::istringstream log(read_text(root("/var/log/gateway-calls.log")));
    for (std::string line; std::getline(log, line);) calls.push_back(line);
    return calls;
  }

  // Hands the kind of each of the store's dispatches to the test, which can wait for the next
  // one. Registered after the service's own handler, so the service has seen each dispatch first.
  void watch_dispatches() {
    store_->add_event_handler([this](cfg::FileEventType type) -> awaitable<void> {
      (void)dispatched_.try_send(type);
      co_return;
    });
  }

  // Changes the store the way the gateway's web interface does, behind the agent's back.
  awaitable<void> change_on_gateway(std::string setting, std::string value) {
    const std::string tool = paths_->cfg_modify();
    std::vector<std::string> set{"set", std::move(setting), std::move(value)};
    EXPECT_TRUE((co_await core::run(tool, std::move(set))).ok());
    std::vector<std::string> save{"writetofile"};
    EXPECT_TRUE((co_await core::run(tool, std::move(save))).ok());
  }

  // The next record put on the send channel; empty if none comes within a generous deadline.
  awaitable<std::optional<msg::Message>> next_sent() {
    auto next = co_await core::select(send_.on_recv(), core::after(vx::testing::kEventWait));
    if (next.index() != 0 || !std::get<0>(next)) co_return std::nullopt;
    co_return std::get<msg::Message>(**std::get<0>(next));
  }

  // Everything sent so far.
  std::vector<msg::Message> drain_sent() {
    std::vector<msg::Message> sent;
    for (std::optional<std::shared_ptr<const msg::Outgoing>> record;
         send_.try_recv(record) == core::ChanStatus::ok;) {
      sent.push_back(std::get<msg::Message>(**record));
    }
    return sent;
  }

  // Runs `task` with the service started; the store's watch is stopped at the end so that the
  // loop runs dry.
  void run_started(awaitable<void> task) {
    run([](ConfigServiceTest& test, awaitable<void> body) -> awaitable<void> {
      auto started = co_await test.service_->start();
      EXPECT_TRUE(started) << started.error().message();
      co_await std::move(body);
      test.store_->stop_watch();
    }(*this, std::move(task)));
  }

  std::string value_of(const std::string& section, const std::string& key) {
    std::optional<Expected<std::string>> value;
    run([](Config& service, std::string s, std::string k,
           std::optional<Expected<std::string>>& out) -> awaitable<void> {
      out.emplace(co_await service.get_value(std::move(s), std::move(k)));
    }(*service_, section, key, value));
    return *value ? **value : "error: " + value->error().message();
  }

  TempDir dir_;
  std::string root_;
  std::optional<core::Paths> paths_;
  // A short quiet period, so that the store's watch dispatches soon after a change.
  const core::Timing timing_{0.1};
  core::ToolRunner tools_;
  std::unique_ptr<cfg::ConfigFile> store_;
  SendChannel send_{64};
  std::unique_ptr<Config> service_;

  std::vector<ChangedKeys> reloads_;
  Expected<void> reload_result_;
  bool reload_reboots_ = false;
  std::optional<core::Chan<bool>> reload_gate_;

  core::Chan<cfg::FileEventType> dispatched_{16};
};

TEST_F(ConfigServiceTest, GetAnswersEverySectionTheVersionAndTheClearPasswordInBase64) {
  std::vector<std::string> sections;
  log::TestSink sink;
  run_started([](auto& test, std::vector<std::string>& stored) -> awaitable<void> {
    co_await test.service_->get(request(MessageType::kGetConfiguration));
    auto settings = co_await test.store_->read();
    for (const auto& section : *settings) stored.push_back(section.first);
  }(*this, sections));
  const std::string logged = sink.text();

  const auto sent = drain_sent();
  ASSERT_EQ(sent.size(), 1u);
  const msg::Message& answer = sent[0];
  EXPECT_EQ(answer.type, MessageType::kGetConfigurationResponse);
  EXPECT_EQ(answer.state, MessageState::kCompleted);
  EXPECT_EQ(answer.request_id, "req-7");
  EXPECT_EQ(answer.device_id, "dev-9");
  ASSERT_TRUE(answer.data);
  const json::object& data = *answer.data;
  EXPECT_EQ(data.at("agentVersion"), json::value(kVersion));
  EXPECT_EQ(text_at(data, "web", "pass"), base64_encode("admin"));
  EXPECT_EQ(text_at(data, "web", "uname"), "admin");
  EXPECT_EQ(text_at(data, "lan", "ipaddr"), "192.168.1.1");
  EXPECT_EQ(text_at(data, "system", "banner"), "Authorised access only");
  // Every section of the store, in name order, with agentVersion among them.
  sections.push_back("agentVersion");
  std::sort(sections.begin(), sections.end());
  EXPECT_EQ(member_names(data), sections);

  // The cache keeps the stored form.
  EXPECT_EQ(value_of("web", "pass"), kStoredAdmin);
  EXPECT_THAT(logged, HasSubstr("WSSCONN:GetConfiguration data map["));
  EXPECT_THAT(logged, Not(HasSubstr(base64_encode("admin"))));
  EXPECT_THAT(logged, Not(HasSubstr(kStoredAdmin)));
}

TEST_F(ConfigServiceTest, WithoutAStoreAtStartGetAnswersTheVersionOnly) {
  fail_tool("cfgModify.dump");
  std::optional<Expected<void>> started;
  run([](auto& test, std::optional<Expected<void>>& out) -> awaitable<void> {
    out.emplace(co_await test.service_->start());
    co_await test.service_->get(request(MessageType::kGetConfiguration));
    test.store_->stop_watch();
  }(*this, started));

  ASSERT_FALSE(*started);
  EXPECT_EQ(started->error().message(), "Failed to read config exit status 1");
  const auto sent = drain_sent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].state, MessageState::kCompleted);
  EXPECT_EQ(sent[0].data, (json::object{{"agentVersion", kVersion}}));
}

TEST_F(ConfigServiceTest, APasswordThatCannotBeDecryptedIsSentAsStored) {
  fail_tool("cryptoPassword.sh.dec");
  log::TestSink sink;
  run_started([](auto& test) -> awaitable<void> {
    co_await test.service_->get(request(MessageType::kGetConfiguration));
  }(*this));
  const std::string logged = sink.text();

  const auto sent = drain_sent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].state, MessageState::kCompleted);
  EXPECT_EQ(text_at(*sent[0].data, "web", "pass"), kStoredAdmin);
  EXPECT_THAT(logged, HasSubstr("Unable to decrypt password: exit status 1"));
}

TEST_F(ConfigServiceTest, SetSavesAnswersPendingReloadsTheChangedKeysThenCompletes) {
  watch_dispatches();
  store_->set_cloud_connect_status(true);
  const Request set = request(MessageType::kSetConfiguration, R"({
      "lan": {"ipaddr": "10.0.0.1"},
      "system": {"motd": "new key"},
      "vault": {"token": "new section"}})");
  std::vector<msg::Message> answers;
  std::optional<cfg::FileEventType> first_dispatch;
  std::optional<msg::Message> after_set;
  run_started([](auto& test, Request r, std::vector<msg::Message>& set_answers,
                 std::optional<cfg::FileEventType>& first,
                 std::optional<msg::Message>& notify) -> awaitable<void> {
    co_await test.service_->set(std::move(r));
    set_answers = test.drain_sent();
    // A change of a kind the set does not make. The watch dispatches in order, and a write seen
    // together with a removal goes first: had the watch seen the set's own write, the first
    // dispatch would be Modified.
    std::filesystem::remove(test.root("/vtrx/config/private.cfg"));
    first = co_await test.dispatched_.recv();
    // The watch still reports what others change.
    co_await test.change_on_gateway("system/hostname", "gw-7");
    co_await test.dispatched_.recv();
    notify = co_await test.next_sent();
  }(*this, set, answers, first_dispatch, after_set));

  EXPECT_EQ(answers,
            (std::vector<msg::Message>{
                msg::new_partial(*set, MessageType::kSetConfigurationResponse,
                                 message_data("message", "Configuration saved")),
                msg::new_response(*set, MessageType::kSetConfigurationResponse, std::nullopt)}));
  // New keys and sections are stored but restart nothing.
  EXPECT_THAT(reloads_, ElementsAre(ChangedKeys{{"lan", {"ipaddr"}}}));
  const std::string database = read_text(root("/vtrx/config/gateway.cfg"));
  EXPECT_THAT(database, HasSubstr("\nlan/ipaddr=10.0.0.1\n"));
  EXPECT_THAT(database, HasSubstr("\nsystem/motd=new key\n"));
  EXPECT_THAT(database, HasSubstr("\nvault/token=new section\n"));
  EXPECT_EQ(value_of("lan", "ipaddr"), "10.0.0.1");

  EXPECT_EQ(first_dispatch, cfg::FileEventType::kDeleted);
  ASSERT_TRUE(after_set);
  EXPECT_EQ(after_set->type, MessageType::kUpdateConfigurationNotify);
  EXPECT_THAT(member_names(*after_set->data), ElementsAre("agentVersion", "system"));
}

TEST_F(ConfigServiceTest, SetAnswersPendingBeforeTheReloadStepAndItsOutcomeAfterIt) {
  const Request set = request(MessageType::kSetConfiguration, R"({"ppp": {"apn": "m2m"}})");
  const msg::Message pending = msg::new_partial(*set, MessageType::kSetConfigurationResponse,
                                                message_data("message", "Configuration saved"));
  const msg::Message completed =
      msg::new_response(*set, MessageType::kSetConfigurationResponse, std::nullopt);
  const msg::Message reboot_notify =
      msg::new_notify("dev-9", MessageType::kRebootNotify, std::nullopt);
  struct Case {
    std::string name;
    bool reboots;
    Expected<void> result;
    std::vector<msg::Message> answers;
  };
  const std::vector<Case> cases = {
      {"services restarted", false, {}, {pending, completed}},
      {"a restart failed",
       false,
       fail("exit status 3"),
       {pending, msg::new_error(*set, MessageType::kSetConfigurationResponse,
                                message_data("message", "exit status 3"))}},
      // The cloud hears of the reboot before the gateway goes down; should the reboot command
      // return, the final answer follows.
      {"reboot", true, {}, {pending, reboot_notify, completed, completed}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    make_service();
    reload_reboots_ = c.reboots;
    reload_result_ = c.result;
    run_started([](Config& service, Request r) -> awaitable<void> {
      co_await service.set(std::move(r));
    }(*service_, set));
    EXPECT_EQ(drain_sent(), c.answers);
    EXPECT_THAT(reloads_, ElementsAre(ChangedKeys{{"ppp", {"apn"}}}));
    // Saved whatever the reload step made of it.
    EXPECT_EQ(value_of("ppp", "apn"), "m2m");
  }
}

TEST_F(ConfigServiceTest, SetTakesTheClearPasswordInBase64AndStoresItEncrypted) {
  const std::string exchanged = base64_encode("n3w s3cret");
  log::TestSink sink;
  run_started([](Config& service, std::string pass) -> awaitable<void> {
    co_await service.set(
        request(MessageType::kSetConfiguration, R"({"web": {"pass": ")" + pass + R"("}})"));
    co_await service.get(request(MessageType::kGetConfiguration));
  }(*service_, exchanged));
  const std::string logged = sink.text();

  const auto sent = drain_sent();
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[1].state, MessageState::kCompleted);
  EXPECT_EQ(text_at(*sent[2].data, "web", "pass"), exchanged);
  EXPECT_THAT(reloads_, ElementsAre(ChangedKeys{{"web", {"pass"}}}));

  const std::string stored = value_of("web", "pass");
  EXPECT_NE(stored, kStoredAdmin);
  EXPECT_THAT(read_text(root("/vtrx/config/private.cfg")), HasSubstr("web/pass=" + stored + "\n"));
  EXPECT_THAT(read_text(root("/vtrx/config/gateway.cfg")), Not(HasSubstr("web/pass")));
  for (const auto& secret : {std::string("n3w s3cret"), exchanged, stored}) {
    EXPECT_THAT(logged, Not(HasSubstr(secret)));
  }
}

TEST_F(ConfigServiceTest, SetThatFailsAnswersOnceAndChangesNothing) {
  struct Case {
    std::string data;
    std::string failing_tool;
    std::string message;
  };
  const std::vector<Case> cases = {
      {R"({"lan": {"netmask": "255.0.0.0", "ipaddr": 10}})", "",
       "Invalid data: lan/ipaddr is not a string"},
      {R"({"lan": {"netmask": "255.0.0.0"}, "system": ["gw"]})", "",
       "Invalid data: system is not an object"},
      {R"({"lan": {"netmask": "255.0.0.0"}, "web": {"pass": "not base64!"}})", "",
       "Encryption error: failed to encrypt pasword"},
      {R"({"lan": {"netmask": "255.0.0.0"}, "web": {"pass": "YWRtaW4="}})", "cryptoPassword.sh.enc",
       "Encryption error: failed to encrypt pasword"},
      {R"({"lan": {"netmask": "255.0.0.0"}})", "cfgModify.dump",
       "Failed to load config exit status 1"},
      // The store refused the settings: not reported as saved.
      {R"({"lan": {"netmask": "255.0.0.0"}})", "cfgModify.setmany",
       "Failed to save config exit status 1"},
      {R"({"lan": {"netmask": "255.0.0.0\nagent/cloudmanaged=true"}})", "",
       R"(Failed to save config Invalid setting "lan/netmask": a line feed cannot be stored)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.data);
    make_service();
    const std::string database_before = read_text(root("/vtrx/config/gateway.cfg"));
    const Request set = request(MessageType::kSetConfiguration, c.data);
    run_started([](auto& test, std::string tool, Request r) -> awaitable<void> {
      if (!tool.empty()) test.fail_tool(tool);
      co_await test.service_->set(std::move(r));
    }(*this, c.failing_tool, set));

    EXPECT_EQ(
        drain_sent(),
        (std::vector<msg::Message>{msg::new_error(*set, MessageType::kSetConfigurationResponse,
                                                  message_data("message", c.message))}));
    EXPECT_THAT(reloads_, IsEmpty());
    EXPECT_EQ(read_text(root("/vtrx/config/gateway.cfg")), database_before);
    EXPECT_THAT(tool_calls(), Not(::testing::Contains("/vtrx/bin/cfgModify writetofile")));
    std::filesystem::remove_all(root("/var/lib/gateway-sim/fail"));
    EXPECT_EQ(value_of("lan", "netmask"), "255.255.255.0");
  }
}

TEST_F(ConfigServiceTest, AReaderWaitsUntilASetHasGivenItsLastAnswer) {
  // Without a password to decrypt, a reader that did not wait for the lock would answer at once.
  std::istringstream database(read_text(root("/vtrx/config/gateway.cfg")));
  std::string without_web;
  for (std::string line; std::getline(database, line);) {
    if (!line.starts_with("web/")) without_web += line + "\n";
  }
  write_text(root("/vtrx/config/gateway.cfg"), without_web);
  write_text(root("/vtrx/config/private.cfg"), "");
  reload_gate_.emplace();
  run_started([](auto& test) -> awaitable<void> {
    auto set = [](Config& service) -> awaitable<void> {
      co_await service.set(
          request(MessageType::kSetConfiguration, R"({"lan": {"ipaddr": "10.0.0.1"}})"));
    }(*test.service_);
    auto get = [](Config& service) -> awaitable<void> {
      co_await service.get(request(MessageType::kGetConfiguration));
    }(*test.service_);
    test.spawn(std::move(set));
    // The Pending answer: the set holds the lock and is now in its reload step.
    const auto pending = co_await test.next_sent();
    EXPECT_EQ(pending->state, MessageState::kPending);
    test.spawn(std::move(get));
    co_await test.reload_gate_->send(true);
  }(*this));

  const auto sent = drain_sent();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].type, MessageType::kSetConfigurationResponse);
  EXPECT_EQ(sent[0].state, MessageState::kCompleted);
  EXPECT_EQ(sent[1].type, MessageType::kGetConfigurationResponse);
  EXPECT_EQ(text_at(*sent[1].data, "lan", "ipaddr"), "10.0.0.1");
}

TEST_F(ConfigServiceTest, AGatewayChangeIsSentWithOnlyTheChangedSectionsWhileCloudManaged) {
  watch_dispatches();
  int callbacks = 0;
  int removed_callbacks = 0;
  service_->add_handler([&callbacks]() -> awaitable<void> {
    ++callbacks;
    co_return;
  });
  service_->remove_handler(service_->add_handler([&removed_callbacks]() -> awaitable<void> {
    ++removed_callbacks;
    co_return;
  }));

  std::vector<msg::Message> notifications;
  std::string hostname_while_unmanaged;
  run_started(
      [](auto& test, std::vector<msg::Message>& out, std::string& cached) -> awaitable<void> {
        // A GetConfiguration in between: the cache keeps the password in stored form, so the
        // password does not count as changed afterwards.
        co_await test.service_->get(request(MessageType::kGetConfiguration));
        (void)co_await test.next_sent();

        // Not cloud managed: nothing sent, and the cache keeps the old value.
        co_await test.change_on_gateway("system/hostname", "gw-7");
        co_await test.dispatched_.recv();
        cached = *co_await test.service_->get_value("system", "hostname");
        EXPECT_THAT(test.drain_sent(), IsEmpty());

        test.store_->set_cloud_connect_status(true);
        co_await test.change_on_gateway("lan/ipaddr", "10.1.1.1");
        if (auto notify = co_await test.next_sent()) out.push_back(std::move(*notify));
      }(*this, notifications, hostname_while_unmanaged));

  EXPECT_EQ(hostname_while_unmanaged, "vx-gateway");
  ASSERT_EQ(notifications.size(), 1u);
  const msg::Message& notify = notifications[0];
  EXPECT_EQ(notify, msg::new_notify(kSerial, MessageType::kUpdateConfigurationNotify, notify.data));
  ASSERT_TRUE(notify.data);
  // The change made while unmanaged goes out with the next one.
  EXPECT_THAT(member_names(*notify.data), ElementsAre("agentVersion", "lan", "system"));
  EXPECT_EQ(text_at(*notify.data, "system", "hostname"), "gw-7");
  EXPECT_EQ(text_at(*notify.data, "lan", "ipaddr"), "10.1.1.1");
  EXPECT_EQ(value_of("lan", "ipaddr"), "10.1.1.1");
  EXPECT_EQ(callbacks, 1);
  EXPECT_EQ(removed_callbacks, 0);
}

TEST_F(ConfigServiceTest, GetValueReadsTheCache) {
  run_started([]() -> awaitable<void> { co_return; }());
  EXPECT_EQ(value_of("agent", "statsfrequency"), "300");
  EXPECT_EQ(value_of("agent", "nosuchkey"), "error: not found");
  EXPECT_EQ(value_of("nosuchsection", "statsfrequency"), "error: not found");
}

TEST_F(ConfigServiceTest, SetGpsStateWritesSixDecimalsAndTheTimeThenSavesOnce) {
  using namespace std::chrono;
  run([](Config& service) -> awaitable<void> {
    co_await service.set_gps_state(45.5, -73.25, sys_days(2024y / March / 5) + 7h + 8min + 9s);
  }(*service_));
  EXPECT_EQ(tool_calls(),
            (std::vector<std::string>{
                "/vtrx/bin/cfgModify set gps/latitude 45.500000",
                "/vtrx/bin/cfgModify set gps/longitude -73.250000",
                "/vtrx/bin/cfgModify set gps/timestamp 'Tue, 05 Mar 2024 07:08:09 UTC'",
                "/vtrx/bin/cfgModify writetofile",
            }));
  EXPECT_THAT(read_text(root("/vtrx/config/gateway.cfg")),
              HasSubstr("gps/latitude=45.500000\ngps/longitude=-73.250000\n"
                        "gps/timestamp=Tue, 05 Mar 2024 07:08:09 UTC\n"));
}

TEST_F(ConfigServiceTest, GetLogsIsRefused) {
  run([](Config& service) -> awaitable<void> {
    co_await service.handle_get_logs(request(MessageType::kGetLogs));
  }(*service_));
  const Request r = request(MessageType::kGetLogs);
  EXPECT_EQ(drain_sent(),
            (std::vector<msg::Message>{msg::new_error(
                *r, MessageType::kGetLogsResponse,
                message_data("err", "GetLogs operation is not supported in this version"))}));
}

// A `date` of its own first on PATH records how it was run, so the real clock is never touched.
class SetTimeTest : public ConfigServiceTest {
 protected:
  void SetUp() override {
    ConfigServiceTest::SetUp();
    const std::string bin = dir_.path("bin");
    std::filesystem::create_directories(bin);
    write_text(bin + "/date",
               "#!/bin/sh\n"
               "printf '%s\\n' \"TZ=$TZ\" \"$@\" >'" +
                   dir_.path("date-call") +
                   "'\n"
                   "exit \"$(cat '" +
                   dir_.path("date-status") + "' 2>/dev/null || echo 0)\"\n");
    std::filesystem::permissions(bin + "/date", std::filesystem::perms::owner_all);
    const char* path = std::getenv("PATH");
    saved_path_ = path != nullptr ? path : "";
    ::setenv("PATH", (bin + ":" + saved_path_).c_str(), 1);
  }
  void TearDown() override { ::setenv("PATH", saved_path_.c_str(), 1); }

  std::vector<msg::Message> set_time(const std::string& data) {
    run([](Config& service, Request r) -> awaitable<void> {
      co_await service.handle_set_time(std::move(r));
    }(*service_, request(MessageType::kSetTime, data)));
    return drain_sent();
  }

  std::string saved_path_;
};

TEST_F(SetTimeTest, RunsDateUnderUtcWithTheJoinedText) {
  const auto sent = set_time(R"({"date": "2024-03-05", "time": "07:08:09"})");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].type, MessageType::kSetTimeResponse);
  EXPECT_EQ(sent[0].state, MessageState::kCompleted);
  EXPECT_FALSE(sent[0].data);
  EXPECT_EQ(read_text(dir_.path("date-call")), "TZ=UTC\n-s\n2024-03-05 07:08:09\n");
}

TEST_F(SetTimeTest, AnswersWhyTheClockWasNotSet) {
  struct Case {
    std::string data;
    std::string date_status;  // empty: date not expected to run
    std::string message;
  };
  const std::vector<Case> cases = {
      {R"({"date": "2024-03-05"})", "", "Failed to set the time: invalid time format"},
      {R"({"date": 20240305, "time": "07:08:09"})", "",
       "Failed to set the time: invalid date format"},
      {R"({"date": "2024-03-05", "time": "07:08:09"})", "1",
       "Failed to set the time: exit status 1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.data);
    std::filesystem::remove(dir_.path("date-call"));
    if (!c.date_status.empty()) write_text(dir_.path("date-status"), c.date_status);
    const auto sent = set_time(c.data);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].type, MessageType::kSetTimeResponse);
    EXPECT_EQ(sent[0].state, MessageState::kFailed);
    EXPECT_EQ(sent[0].data, message_data("message", c.message));
    EXPECT_EQ(std::filesystem::exists(dir_.path("date-call")), !c.date_status.empty());
  }
}

}  // namespace
}  // namespace vx::cfgsvc
