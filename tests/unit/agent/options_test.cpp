#include "agent/options.hpp"

#include <gtest/gtest.h>

#include <map>

#include "agent/derived_urls.hpp"

namespace vx::agent {
namespace {

EnvLookup env_of(std::map<std::string, std::string> vars) {
  return [vars = std::move(vars)](const char* name) -> std::optional<std::string> {
    auto it = vars.find(name);
    if (it == vars.end()) return std::nullopt;
    return it->second;
  };
}

Options parse(std::vector<std::string_view> args, std::map<std::string, std::string> vars = {}) {
  auto o = parse_options(args, env_of(std::move(vars)));
  EXPECT_TRUE(o) << o.error().message();
  return o ? *o : Options{};
}

TEST(Options, DefaultsWithoutArgumentsOrEnvironment) {
  const Options o = parse({});
  EXPECT_EQ(o.ws_timeout, 30);
  EXPECT_EQ(o.tunnel_interface_port, "eth0");
  EXPECT_FALSE(o.insecure);
  EXPECT_EQ(o.root, "/");
  EXPECT_TRUE(o.api.empty()) << "path defaults resolve under the root at start-up";
}

TEST(Options, EnvironmentConversions) {
  struct Case {
    std::map<std::string, std::string> env;
    bool insecure;
    std::int64_t ws_timeout;
    double latitude;
  };
  const Case cases[] = {
      {{{"INSECURE", "yes"}}, false, 30, 0},   {{{"INSECURE", "1"}}, true, 30, 0},
      {{{"INSECURE", "True"}}, true, 30, 0},   {{{"INSECURE", "tRuE"}}, false, 30, 0},
      {{{"WS_TIMEOUT", "5"}}, false, 5, 0},    {{{"WS_TIMEOUT", "abc"}}, false, 0, 0},
      {{{"WS_TIMEOUT", ""}}, false, 30, 0},    {{{"LATITUDE", "48.85"}}, false, 30, 48.85},
      {{{"LATITUDE", "north"}}, false, 30, 0},
  };
  for (const auto& c : cases) {
    const Options o = parse({}, c.env);
    EXPECT_EQ(o.insecure, c.insecure) << c.env.begin()->first << "=" << c.env.begin()->second;
    EXPECT_EQ(o.ws_timeout, c.ws_timeout) << c.env.begin()->second;
    EXPECT_DOUBLE_EQ(o.latitude, c.latitude) << c.env.begin()->second;
  }
}

TEST(Options, CommandLineFormsAndPrecedence) {
  const Options o = parse({"--ws-timeout", "45", "--db=/etc/config", "-sn", "ABC", "--gps",
                           "--insecure=false", "--latitude=-1.5"},
                          {{"WS_TIMEOUT", "5"}, {"INSECURE", "1"}, {"AGENT_DB", "/other"}});
  EXPECT_EQ(o.ws_timeout, 45);
  EXPECT_EQ(o.db, "/etc/config");
  EXPECT_EQ(o.sn, "ABC");
  EXPECT_TRUE(o.gps);
  EXPECT_FALSE(o.insecure);
  EXPECT_DOUBLE_EQ(o.latitude, -1.5);
}

TEST(Options, VpnPasswordFromEnvironmentOrCommandLine) {
  EXPECT_TRUE(parse({}).vpn_password.empty());
  EXPECT_EQ(parse({}, {{"VPN_PASSWORD", "from-env"}}).vpn_password, "from-env");
  EXPECT_EQ(parse({"--vpn-password=given"}, {{"VPN_PASSWORD", "from-env"}}).vpn_password, "given");
}

TEST(Options, ParsingStopsAtFirstNonOption) {
  const Options o = parse({"--gps", "extra", "--insecure"});
  EXPECT_TRUE(o.gps);
  EXPECT_FALSE(o.insecure);
}

TEST(Options, MalformedCommandLines) {
  struct Case {
    std::vector<std::string_view> args;
    std::string error;
  };
  const Case cases[] = {
      {{"--nosuch"}, "flag provided but not defined: -nosuch"},
      {{"--ws-timeout=abc"}, "invalid value \"abc\" for flag -ws-timeout: parse error"},
      {{"--gps=maybe"}, "invalid value \"maybe\" for flag -gps: parse error"},
      {{"--db"}, "flag needs an argument: -db"},
      {{"---db=x"}, "bad flag syntax: ---db=x"},
  };
  for (const auto& c : cases) {
    auto o = parse_options(c.args, env_of({}));
    ASSERT_FALSE(o) << c.error;
    EXPECT_EQ(o.error().message(), c.error);
  }
}

TEST(Options, HelpStopsParsingAndIsNoError) {
  for (const std::vector<std::string_view>& args :
       {std::vector<std::string_view>{"-h"}, {"--help"}, {"--gps", "-help", "--nosuch"}}) {
    EXPECT_TRUE(parse(args).help) << args.size();
  }
  EXPECT_FALSE(parse({"--gps"}).help);
}

TEST(Options, UsageListsEveryOptionWithHelpAndDefault) {
  const std::string usage = usage_text("vx-agent");
  for (const char* text :
       {"-ws-timeout int", "WebSocket send/receive timeout (seconds) (default 30)", "-api string",
        "(default \"unix:///var/run/agent.sock\")", "-version\n",
        "serial number. If not specified the eth0 MAC Address is used"}) {
    EXPECT_NE(usage.find(text), std::string::npos) << text;
  }
}

TEST(DerivedUrls, ReplacesOnlyTheFirstManager) {
  struct Case {
    const char* url;
    const char* files;
    const char* streams;
  };
  const Case cases[] = {
      {"wss://cloud:443/manager", "wss://cloud:443/files", "wss://cloud:443/streams"},
      {"wss://h/manager/x/manager", "wss://h/files/x/manager", "wss://h/streams/x/manager"},
      {"wss://h/other", "wss://h/other", "wss://h/other"},
  };
  for (const auto& c : cases) {
    const auto u = derive_urls(c.url);
    EXPECT_EQ(u.files, c.files);
    EXPECT_EQ(u.streams, c.streams);
  }
}

}  // namespace
}  // namespace vx::agent
