#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "core/chan.hpp"
#include "log/log.hpp"
#include "log/test_sink.hpp"
#include "settings/default_ini_file.hpp"
#include "settings/ini_files.hpp"
#include "testing/async.hpp"

namespace vx::settings {
namespace {

using boost::asio::awaitable;

class IniFileTest : public vx::testing::AsyncTest {
 public:
  IniFileTest() {
    static const bool logging = (log::init_logger("test", log::StdoutOptions{}, false), true);
    (void)logging;
    std::string pattern = (std::filesystem::temp_directory_path() / "settings.XXXXXX").string();
    dir_ = ::mkdtemp(pattern.data());
  }
  ~IniFileTest() override { std::filesystem::remove_all(dir_); }

 protected:
  std::string path(const std::string& name) const { return dir_ + "/" + name; }

  std::string dir_;
  std::optional<IniFiles> files_{std::in_place, io_.get_executor()};
};

void write_text(const std::string& path, const std::string& text,
                std::ios::openmode mode = std::ios::trunc) {
  std::ofstream(path, std::ios::out | mode) << text;
}

std::string read_text(const std::string& path) {
  std::ostringstream text;
  text << std::ifstream(path).rdbuf();
  return text.str();
}

// Narrows the process's file-creation mask for one test, so that permissions the code sets
// explicitly can be told from those the mask lets through.
class NarrowUmask {
 public:
  NarrowUmask() : previous_(::umask(077)) {}
  ~NarrowUmask() { ::umask(previous_); }
  NarrowUmask(const NarrowUmask&) = delete;
  NarrowUmask& operator=(const NarrowUmask&) = delete;

 private:
  mode_t previous_;
};

TEST_F(IniFileTest, DefaultFileIsExactly28BytesReadableByAll) {
  const NarrowUmask umask;
  struct Case {
    const char* name = "";
    std::optional<std::string> existing;
  };
  for (const Case& c : {Case{"no file", std::nullopt},
                        Case{"longer file", "[Stats]\nStatsFrequency = 30\n[Other]\nA = 1\n"}}) {
    SCOPED_TRACE(c.name);
    const std::string file = path("agent.ini");
    std::filesystem::remove(file);
    if (c.existing) {
      write_text(file, *c.existing);
      ::chmod(file.c_str(), 0600);
    }
    log::TestSink sink;
    add_default_ini_file(file);
    const std::string logged = sink.text();

    EXPECT_EQ(read_text(file), "[Stats]\nStatsFrequency = 300");
    EXPECT_EQ(std::filesystem::file_size(file), 28U);
    struct stat status {};
    ASSERT_EQ(::stat(file.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0666U);
    EXPECT_NE(logged.find("Creating the default Ini File"), std::string::npos) << logged;
    EXPECT_NE(logged.find("Number of bytes written to file: 28\n"), std::string::npos) << logged;
  }
}

TEST_F(IniFileTest, DefaultFileThatCannotBeCreatedIsLogged) {
  log::TestSink sink;
  add_default_ini_file(path("missing/agent.ini"));
  const std::string logged = sink.text();
  EXPECT_NE(logged.find("FAILED to create file: open " + path("missing/agent.ini") +
                        ": No such file or directory"),
            std::string::npos)
      << logged;
}

TEST_F(IniFileTest, ReadKeyGivesTheValueOrTheDefault) {
  write_text(path("agent.ini"), "[Stats]\nStatsFrequency = 300\nEmpty =\n; comment\n[Other]\nB=2");
  auto file = files_->open(path("agent.ini"));
  ASSERT_TRUE(file) << file.error().message();
  struct Case {
    const char* section;
    const char* key;
    const char* expected;
  };
  for (const Case& c :
       {Case{"Stats", "StatsFrequency", "300"}, Case{"Stats", "Missing", "60"},
        Case{"stats", "statsfrequency", "60"}, Case{"Stats", "statsfrequency", "60"},
        Case{"Stats", "Empty", "60"}, Case{"Missing", "StatsFrequency", "60"},
        Case{"Other", "B", "2"}, Case{"Other", "StatsFrequency", "60"}}) {
    EXPECT_EQ((*file)->read_key(c.section, c.key, "60"), c.expected) << c.section << "/" << c.key;
  }
}

TEST_F(IniFileTest, ReadIniFileWritesTheDefaultWhenTheFileCannotBeRead) {
  struct Case {
    const char* name = "";
    std::optional<std::string> existing;
  };
  // Valid INI, but far beyond any settings file: it must not be read into memory.
  std::string oversized = "[Stats]\nStatsFrequency = 30\n";
  while (oversized.size() <= 64 * 1024) oversized += "; padding padding padding padding\n";
  for (const Case& c :
       {Case{"no file", std::nullopt}, Case{"unparsable file", "[Stats\nStatsFrequency = 30\n"},
        Case{"oversized file", oversized}}) {
    SCOPED_TRACE(c.name);
    const std::string file = path(std::string(c.name) + ".ini");
    if (c.existing) write_text(file, *c.existing);
    log::TestSink sink;
    auto opened = read_ini_file(*files_, file);
    const std::string logged = sink.text();
    ASSERT_TRUE(opened) << opened.error().message();
    EXPECT_EQ((*opened)->read_key("Stats", "StatsFrequency", "60"), "300");
    EXPECT_NE(
        logged.find("INI file not found - adding default file: Unable to load the file " + file),
        std::string::npos)
        << logged;
  }
}

TEST_F(IniFileTest, ReadIniFileFailsWhenEvenTheDefaultCannotBeWritten) {
  const std::string file = path("missing/agent.ini");
  log::TestSink sink;
  auto opened = read_ini_file(*files_, file);
  const std::string logged = sink.text();
  ASSERT_FALSE(opened);
  const std::string expected =
      "FAILED to add and read INI file err: Unable to load the file " + file;
  EXPECT_EQ(opened.error().message(), expected);
  EXPECT_NE(logged.find(expected + "\n"), std::string::npos) << logged;
}

TEST_F(IniFileTest, OpeningAFileThatDoesNotParseRecordsNothing) {
  const std::string file = path("agent.ini");
  write_text(file, "no section and no equals sign\n");
  auto first = files_->open(file);
  ASSERT_FALSE(first);
  EXPECT_EQ(first.error().message(), "Unable to load the file " + file);
  write_text(file, "[Stats]\nStatsFrequency = 30");
  auto second = files_->open(file);
  ASSERT_TRUE(second) << second.error().message();
  EXPECT_EQ((*second)->read_key("Stats", "StatsFrequency", "60"), "30");
}

// Writes each text in turn and collects the update calls they cause. Each write waits for the
// first call of its own (a call starting "first:"), so that the kernel cannot merge its change
// with the previous one's; since calls run in order, the first call of the last write comes after
// every call of the writes before it.
awaitable<std::vector<std::string>> calls_of_writes(
    core::Chan<std::string> calls, std::string file,
    std::vector<std::pair<std::string, std::ios::openmode>> writes) {
  std::vector<std::string> seen;
  for (const auto& [text, mode] : writes) {
    write_text(file, text, mode);
    for (;;) {
      auto call = co_await calls.recv();
      seen.push_back(call.value_or("closed"));
      if (!call || call->starts_with("first:")) break;
    }
  }
  co_return seen;
}

// One object per name with one watch: each function registered through either handle runs once
// per write, in registration order, also when the new text does not parse.
TEST_F(IniFileTest, EachWriteReloadsTheFileAndRunsEveryUpdateOnce) {
  const std::string file = path("agent.ini");
  write_text(file, std::string(kDefaultIniContent));
  auto first = files_->open(file);
  auto second = files_->open(file);
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->get(), second->get());

  core::Chan<std::string> calls(16);
  const auto record_call = [&calls](const IniFile* ini, const std::string& name) {
    return [calls, ini, name]() mutable {
      std::string call = name + ":" + ini->read_key("Stats", "StatsFrequency", "-") + "," +
                         ini->read_key("Stats", "Added", "-");
      calls.try_send(call);
    };
  };
  (*first)->register_update(record_call(first->get(), "first"));
  (*second)->register_update(record_call(second->get(), "second"));

  std::vector<std::string> seen;
  run([](std::optional<IniFiles>& files, core::Chan<std::string> log, std::string name,
         std::vector<std::string>& out) -> awaitable<void> {
    out = co_await calls_of_writes(log, name,
                                   {{"\nAdded = yes\n", std::ios::app},
                                    {"[Stats]\nStatsFrequency = 1\n", std::ios::trunc},
                                    // Does not parse: the previous content stays.
                                    {"[Stats\nStatsFrequency = 2\n", std::ios::trunc},
                                    // Marks the end of the calls of the writes before it.
                                    {"[Stats]\nStatsFrequency = 3\n", std::ios::trunc}});
    files.reset();
  }(files_, calls, file, seen));

  EXPECT_EQ(seen, (std::vector<std::string>{"first:300,yes", "second:300,yes", "first:1,-",
                                            "second:1,-", "first:1,-", "second:1,-", "first:3,-"}));
}

}  // namespace
}  // namespace vx::settings
