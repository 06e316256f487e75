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

#include "core/gofmt.hpp"
#include "core/json_string.hpp"
#include "core/mask.hpp"
#include "log/log.hpp"

namespace vx::api {
namespace {

namespace json = boost::json;

struct Member {
  std::string_view name;
  std::optional<InfoMap> AgentFileInfo::*field;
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

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;

  int get() const { return fd_; }
  // Closes now, so that a failure to close can be seen.
  int close() { return ::close(std::exchange(fd_, -1)); }

 private:
  int fd_;
};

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
  auto info = read_keeping_what_can_be_kept();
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

Expected<void> StateFile::update_connection_info(const InfoMap& values) {
  return update_member(&AgentFileInfo::connection, values);
}

Expected<void> StateFile::update_activation_info(const InfoMap& values) {
  return update_member(&AgentFileInfo::activation, values);
}

Expected<void> StateFile::update_tunnel_info(const InfoMap& values) {
  log::debugf("Updating Tunnel Info %v", values);
  return update_member(&AgentFileInfo::tunnel_state, values);
}

Expected<void> StateFile::update_member(std::optional<InfoMap> AgentFileInfo::*member,
                                        const InfoMap& values) {
  auto info = read_keeping_what_can_be_kept();
  auto& map = info.*member;
  if (!map) map.emplace();
  for (const auto& [key, value] : values) (*map)[key] = value;
  return store(info);
}

Expected<AgentFileInfo> StateFile::read() const {
  auto text = read_text();
  if (!text) return tl::unexpected(text.error());
  auto decoded = decode_logged(*text);
  if (decoded.error) return tl::unexpected(*decoded.error);
  return std::move(decoded.info);
}

AgentFileInfo StateFile::read_keeping_what_can_be_kept() const {
  AgentFileInfo info;
  bool complete = false;
  if (auto text = read_text()) {
    auto decoded = decode_logged(*text);
    info = std::move(decoded.info);
    complete = !decoded.error;
  }
  if (complete) return info;
  const auto restored = restore_defaults(info);
  if (!restored.empty()) log::warningf("Using default values for %v in %s", restored, path_);
  return info;
}

Expected<std::string> StateFile::read_text() const {
  const FileDescriptor file(::open(path_.c_str(), O_RDONLY | O_CLOEXEC));
  Expected<std::string> text;
  if (file.get() < 0) {
    text = tl::unexpected(os_error("open", path_, errno));
  } else {
    std::array<char, 4096> chunk{};
    for (;;) {
      const ssize_t n = ::read(file.get(), chunk.data(), chunk.size());
      if (n == 0) break;
      if (n > 0) {
        text->append(chunk.data(), static_cast<std::size_t>(n));
      } else if (errno != EINTR) {
        text = tl::unexpected(os_error("read", path_, errno));
        break;
      }
    }
  }
  if (!text) log::error("Failed to read config file", text.error());
  return text;
}

Expected<void> StateFile::store(const AgentFileInfo& info) const {
  const std::string text = encode(info, JsonLayout::indented);
  log::debug("Saving activation info to yaml file ",
             to_text(core::mask_secrets(to_json(info)), JsonLayout::indented));

  // Written aside and renamed into place: readers see the old file or the new one, never a part.
  const std::string temporary = path_ + "~";
  FileDescriptor file(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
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
  if (written && ::rename(temporary.c_str(), path_.c_str()) != 0) {
    written = tl::unexpected(os_error("rename", path_, errno));
  }
  if (!written) {
    log::error("Failed to write to file:", written.error());
    ::unlink(temporary.c_str());
    return written;
  }
  log::debug("Saved activation info into the file");
  return {};
}

}  // namespace vx::api
