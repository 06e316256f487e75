#include "api/state_file.hpp"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <boost/json/object.hpp>
#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <boost/json/value.hpp>
#include <cerrno>
#include <system_error>
#include <utility>
#include <vector>

#include "core/file_reader.hpp"
#include "core/gofmt.hpp"
#include "core/json_string.hpp"
#include "core/mask.hpp"
#include "core/unique_fd.hpp"
#include "log/log.hpp"

namespace vx::api {
namespace {

namespace json = boost::json;

// The record takes a few hundred bytes; anything near this is not a state file.
constexpr std::size_t kStateFileLimit = std::size_t{64} * 1024;

using Field = std::optional<InfoMap> AgentFileInfo::*;

struct Member {
  std::string_view name;
  Field field;
  InfoMap (*defaults)();
};

// The members in file order.
const std::array<Member, 4> kMembers{{
    {"Connection", &AgentFileInfo::connection, default_connection_info},
    {"Activation", &AgentFileInfo::activation, default_activation_info},
    {"RemoteCommands", &AgentFileInfo::remote_commands, default_remote_commands_info},
    {"TunnelState", &AgentFileInfo::tunnel_state, default_tunnel_info},
}};

const Member* find_member(std::string_view name) {
  for (const auto& member : kMembers) {
    if (name.size() == member.name.size() &&
        ::strncasecmp(name.data(), member.name.data(), name.size()) == 0) {
      return &member;
    }
  }
  return nullptr;
}

// Encoding.

json::value to_json(const AgentFileInfo& info) {
  json::object record;
  for (const auto& member : kMembers) {
    const auto& map = info.*member.field;
    if (!map) {
      record[member.name] = nullptr;
      continue;
    }
    json::object entries;
    for (const auto& [key, value] : *map) entries[key] = value;
    record[member.name] = std::move(entries);
  }
  return record;
}

void new_line(std::string& out, JsonLayout layout, std::size_t depth) {
  if (layout == JsonLayout::compact) return;
  out += '\n';
  out.append(2 * depth, ' ');
}

// The record holds only objects, texts and nulls; anything else is written in its plain form.
void append_json(std::string& out, const json::value& value, JsonLayout layout, std::size_t depth) {
  if (value.is_string()) {
    core::write_json_string(out, value.get_string(), core::JsonEscaping::html_safe);
    return;
  }
  if (!value.is_object()) {
    out += json::serialize(value);
    return;
  }
  const auto& object = value.get_object();
  if (object.empty()) {
    out += "{}";
    return;
  }
  out += '{';
  bool first = true;
  for (const auto& [key, item] : object) {
    if (!first) out += ',';
    first = false;
    new_line(out, layout, depth + 1);
    core::write_json_string(out, key, core::JsonEscaping::html_safe);
    out += layout == JsonLayout::compact ? ":" : ": ";
    append_json(out, item, layout, depth + 1);
  }
  new_line(out, layout, depth);
  out += '}';
}

std::string to_text(const json::value& value, JsonLayout layout) {
  std::string out;
  append_json(out, value, layout, 0);
  return out;
}

// Files.

Error os_error(const char* operation, const std::string& path, int error) {
  return Error(core::gofmt("%s %s: %s", operation, path,
                           std::error_code(error, std::system_category()).message()));
}

Expected<void> write_all(int fd, std::string_view text, const std::string& path) {
  while (!text.empty()) {
    const ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return tl::unexpected(os_error("write", path, errno));
    }
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

// Gives every member without a map its default one; returns the names of those members.
std::vector<std::string_view> restore_defaults(AgentFileInfo& info) {
  std::vector<std::string_view> restored;
  for (const auto& member : kMembers) {
    auto& map = info.*member.field;
    if (map) continue;
    map = member.defaults();
    restored.push_back(member.name);
  }
  return restored;
}

DecodedInfo decode_logged(std::string_view text) {
  auto decoded = decode(text);
  if (decoded.error) log::error("Failed to unmarshal from file ", *decoded.error);
  return decoded;
}

Expected<std::string> read_text(const std::string& path) {
  auto text = core::read_file(path, kStateFileLimit);
  if (!text) log::error("Failed to read config file", text.error());
  return text;
}

// The record for an update or a restart: what can be read, defaults for the rest.
AgentFileInfo read_keeping_what_can_be_kept(const std::string& path) {
  AgentFileInfo info;
  bool complete = false;
  if (auto text = read_text(path)) {
    auto decoded = decode_logged(*text);
    info = std::move(decoded.info);
    complete = !decoded.error;
  }
  if (complete) return info;
  const auto restored = restore_defaults(info);
  if (!restored.empty()) log::warningf("Using default values for %v in %s", restored, path);
  return info;
}

Expected<void> store_file(const std::string& path, const AgentFileInfo& info) {
  const std::string text = encode(info, JsonLayout::indented);
  log::debug("Saving activation info to yaml file ",
             to_text(core::mask_secrets(to_json(info)), JsonLayout::indented));

  // Written aside and renamed into place: readers see the old file or the new one, never a part.
  const std::string temporary = path + "~";
  core::UniqueFd file(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (file.get() < 0 || ::fchmod(file.get(), 0666) != 0) {
    const Error failure = os_error(file.get() < 0 ? "open" : "chmod", temporary, errno);
    log::error("Failed to create the file:", failure);
    if (file.get() >= 0) ::unlink(temporary.c_str());
    return tl::unexpected(failure);
  }
  Expected<void> written = write_all(file.get(), text, temporary);
  if (written && ::fsync(file.get()) != 0)
    written = tl::unexpected(os_error("sync", temporary, errno));
  if (written && file.close() != 0) written = tl::unexpected(os_error("close", temporary, errno));
  if (written && ::rename(temporary.c_str(), path.c_str()) != 0) {
    written = tl::unexpected(os_error("rename", path, errno));
  }
  if (!written) {
    log::error("Failed to write to file:", written.error());
    ::unlink(temporary.c_str());
    return written;
  }
  log::debug("Saved activation info into the file");
  return {};
}

// One update, read to rewrite; blocks on the disk.
Expected<void> rewrite_member(const std::string& path, Field member, const InfoMap& values) {
  auto info = read_keeping_what_can_be_kept(path);
  auto& map = info.*member;
  if (!map) map.emplace();
  for (const auto& [key, value] : values) (*map)[key] = value;
  return store_file(path, info);
}

}  // namespace

InfoMap default_connection_info() {
  return {{"state", "disabled"}};
}

InfoMap default_activation_info() {
  return {{"key", ""}, {"status", "NOT_ACTIVATED"}};
}

InfoMap default_remote_commands_info() {
  return {{"roCommandsEnabled", "false"}, {"rwCommandsEnabled", "false"}};
}

InfoMap default_tunnel_info() {
  return {{"tunnelAdminState", "enabled"}, {"tunnelOpState", "down"}, {"connectionName", ""}};
}

AgentFileInfo default_agent_file_info() {
  return {default_connection_info(), default_activation_info(), default_remote_commands_info(),
          default_tunnel_info()};
}

std::string encode(const AgentFileInfo& info, JsonLayout layout) {
  return to_text(to_json(info), layout);
}

DecodedInfo decode(std::string_view text) {
  DecodedInfo out;
  const auto note = [&out](std::string problem) {
    if (!out.error) out.error.emplace(std::move(problem));
  };
  boost::system::error_code ec;
  const json::value root = json::parse(text, ec);
  if (ec) {
    note(ec.message());
    return out;
  }
  if (root.is_null()) return out;
  if (!root.is_object()) {
    note("the state file does not hold a JSON object");
    return out;
  }
  for (const auto& [name, value] : root.get_object()) {
    const Member* member = find_member(name);
    if (member == nullptr) continue;
    auto& map = out.info.*member->field;
    if (value.is_null()) {
      map.reset();
      continue;
    }
    if (!value.is_object()) {
      note(core::gofmt("member %s is not a JSON object", std::string_view(name)));
      continue;
    }
    // A member named twice (in two letter cases) adds to what the first one gave.
    if (!map) map.emplace();
    for (const auto& [key, item] : value.get_object()) {
      if (item.is_string()) {
        (*map)[key] = item.get_string();
      } else if (item.is_null()) {
        (*map)[key] = "";
      } else {
        note(core::gofmt("member %s, key %s is not a JSON text", std::string_view(name),
                         std::string_view(key)));
      }
    }
  }
  return out;
}

void StateFile::api_init() {
  struct stat status {};
  if (::stat(path_.c_str(), &status) != 0 && errno == ENOENT) {
    log::infof("File:%v doesn't exist creating file by adding default values", path_);
    (void)store(default_agent_file_info());
    return;
  }
  auto info = read_keeping_what_can_be_kept(path_);
  if (!info.remote_commands || info.remote_commands->empty()) {
    info.remote_commands = default_remote_commands_info();
  }
  if (info.tunnel_state && !info.tunnel_state->empty()) {
    (*info.tunnel_state)["tunnelOpState"] = "down";
    (*info.tunnel_state)["connectionName"] = "";
  } else {
    info.tunnel_state = default_tunnel_info();
  }
  (void)store(info);
}

asio::awaitable<Expected<void>> StateFile::update_connection_info(InfoMap values) {
  return update_member(&AgentFileInfo::connection, std::move(values));
}

asio::awaitable<Expected<void>> StateFile::update_activation_info(InfoMap values) {
  return update_member(&AgentFileInfo::activation, std::move(values));
}

asio::awaitable<Expected<void>> StateFile::update_tunnel_info(InfoMap values) {
  log::debugf("Updating Tunnel Info %v", values);
  return update_member(&AgentFileInfo::tunnel_state, std::move(values));
}

// The lock is taken on the loop, in call order, and held across the pool's work, so that each
// update reads what the one before it wrote. The work gets copies: it touches nothing the loop
// owns.
asio::awaitable<Expected<void>> StateFile::update_member(
    std::optional<InfoMap> AgentFileInfo::*member, InfoMap values) {
  const auto turn = co_await updating_.lock();
  auto rewrite = [path = path_, member, values = std::move(values)] {
    return rewrite_member(path, member, values);
  };
  co_return co_await core::offload(pool_, std::move(rewrite));
}

Expected<AgentFileInfo> StateFile::read() const {
  auto text = read_text(path_);
  if (!text) return tl::unexpected(text.error());
  auto decoded = decode_logged(*text);
  if (decoded.error) return tl::unexpected(*decoded.error);
  return std::move(decoded.info);
}

Expected<void> StateFile::store(const AgentFileInfo& info) const {
  return store_file(path_, info);
}

}  // namespace vx::api
