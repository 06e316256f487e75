#include "fetch.hpp"

#include <unistd.h>

#include <array>
#include <boost/json/object.hpp>
#include <filesystem>

#include "avro/message_builder.hpp"
#include "avro/record_reader.hpp"
#include "core/format.hpp"
#include "envelope.hpp"

namespace vx::cloudsim {
namespace {

constexpr std::string_view kGetFile = "com.vantrex.avro.GetFile";
constexpr std::size_t kPartSize = 4096;
constexpr auto kRedrawEvery = std::chrono::milliseconds(100);

std::string default_output(const FetchCommand& command) {
  std::string name = command.what == "logs" ? std::string("logs.txt")
                     : command.what == "capture"
                         ? std::string("capture.pcap")
                         : std::filesystem::path(command.what).filename().string();
  if (command.archived) name += ".zip";
  if (!command.archived && command.compressed) name += ".gz";
  return command.target + "-" + name;
}

std::string stream_id_in(const std::string& target) {
  const auto at = target.find("streamId=");
  if (at == std::string::npos) return {};
  const auto start = at + 9;
  return target.substr(start, target.find('&', start) - start);
}

std::string human_bytes(double bytes) {
  constexpr std::array<const char*, 5> units = {"B", "KiB", "MiB", "GiB", "TiB"};
  std::size_t unit = 0;
  while (bytes >= 1024 && unit + 1 < units.size()) {
    bytes /= 1024;
    ++unit;
  }
  return core::format("{:.1f} {}", bytes, units[unit]);
}

}  // namespace

Fetcher::Fetcher(EventLog& events, const avro::Codecs& codecs)
    : events_(events), codecs_(codecs), terminal_(::isatty(STDERR_FILENO) == 1) {}

void Fetcher::start(const FetchCommand& command, const std::shared_ptr<Connection>& manager) {
  Fetch fetch;
  fetch.command = command;
  fetch.stream_id = core::format("fetch{}", ++started_);
  fetch.manager = manager;
  if (fetch.command.output.empty()) fetch.command.output = default_output(command);
  if (!command.session.empty()) {
    // Another request on a session an earlier fetch kept open.
    auto kept = kept_.find(command.session);
    if (kept == kept_.end()) {
      events_.emit(core::format("FETCHFAILED {} {} no open session {}", word(command.target),
                                word(command.session), word(command.session)));
      return;
    }
    fetch.stream_id = command.session;
    fetch.files = kept->second;
    kept_.erase(kept);
    request(fetches_.emplace(fetch.stream_id, std::move(fetch)).first->second);
    return;
  }
  const auto device = manager->client_id().empty() ? command.target : manager->client_id();
  auto sent = manager->send_text(make_request(fetch.stream_id, device, "OpenFileStreamSession",
                                              boost::json::object{{"streamId", fetch.stream_id}}),
                                 fetch.stream_id);
  if (!sent) {
    events_.emit(core::format("FETCHFAILED {} {} {}", word(command.target), fetch.stream_id,
                              sent.error().message()));
    return;
  }
  fetches_.emplace(fetch.stream_id, std::move(fetch));
}

bool Fetcher::on_connected(const std::shared_ptr<Connection>& files) {
  auto it = fetches_.find(stream_id_in(files->stream().target()));
  if (it == fetches_.end() || it->second.files) return false;
  it->second.files = files;
  request(it->second);
  return true;
}

void Fetcher::request(Fetch& fetch) {
  const bool is_path = fetch.command.what != "logs" && fetch.command.what != "capture";
  const char* target = fetch.command.what == "logs"      ? "GATEWAY_LOGS"
                       : fetch.command.what == "capture" ? "GATEWAY_PACKET_CAPTURE_LOGS"
                                                         : "NULL";
  avro::Hash body{{"streamId", fetch.stream_id},
                  {"target", avro::EnumSymbol{target}},
                  {"archived", fetch.command.archived},
                  {"compressed", fetch.command.compressed}};
  if (is_path) body.emplace_back("path", fetch.command.what);
  avro::MessageBuilder builder(codecs_);
  auto request = builder.set_source("vx-cloud").body_from(kGetFile, body).build_bytes();
  if (!request) {
    finish(fetch, request.error().message());
    return;
  }
  fetch.out = std::fopen(fetch.command.output.c_str(), "wb");
  if (!fetch.out) {
    finish(fetch, core::format("cannot write {}", fetch.command.output));
    return;
  }
  fetch.started = fetch.last_drawn = std::chrono::steady_clock::now();
  if (auto sent = fetch.files->send_binary(std::move(*request), "GetFile"); !sent) {
    finish(fetch, sent.error().message());
  }
}

Fetcher::Fetch* Fetcher::by_connection(const std::shared_ptr<Connection>& files) {
  for (auto& [id, fetch] : fetches_) {
    if (fetch.files == files) return &fetch;
  }
  return nullptr;
}

bool Fetcher::on_frame(const std::shared_ptr<Connection>& files, const net::Frame& frame) {
  Fetch* fetch = by_connection(files);
  if (!fetch) return false;
  auto message = avro::new_message(codecs_, frame.payload);
  if (!message || !frame.binary) {
    finish(*fetch, message ? "text frame on /files" : message.error().message());
    return true;
  }
  if (message->state() == avro::SequenceState::completed_failed) {
    finish(*fetch, core::format("{}: {}", message->error_code(), message->error_desc()));
    return true;
  }
  auto body = message->body();
  if (!body || !*body) {
    finish(*fetch, body ? "reply without body" : body.error().message());
    return true;
  }
  avro::RecordReader reader(*body);
  if (const auto error = reader.get_string("error"); !error.empty()) {
    finish(*fetch, error);
    return true;
  }
  if (message->is_partial()) {
    const std::string part = reader.get_byte_array("filePart");
    if (std::fwrite(part.data(), 1, part.size(), fetch->out) != part.size()) {
      finish(*fetch, core::format("cannot write {}", fetch->command.output));
      return true;
    }
    fetch->bytes += part.size();
    ++fetch->parts;
    if (part.size() != kPartSize) fetch->short_parts.push_back(part.size());
    draw_progress(*fetch, false);
    return true;
  }
  finish(*fetch, {});
  return true;
}

void Fetcher::on_closed(const std::shared_ptr<Connection>& files) {
  if (Fetch* fetch = by_connection(files)) finish(*fetch, "/files connection closed");
  std::erase_if(kept_, [&files](const auto& kept) { return kept.second == files; });
}

void Fetcher::draw_progress(Fetch& fetch, bool last) {
  const auto now = std::chrono::steady_clock::now();
  if (!terminal_ || (!last && now - fetch.last_drawn < kRedrawEvery)) return;
  fetch.last_drawn = now;
  const double seconds = std::chrono::duration<double>(now - fetch.started).count();
  const double rate = seconds > 0 ? static_cast<double>(fetch.bytes) / seconds : 0;
  // No total is known ahead, so the bar runs round while bytes come in.
  std::string bar(20, ' ');
  bar[fetch.parts / 16 % bar.size()] = '=';
  std::fprintf(stderr, "\r%s [%s] %s  %s/s   %s", fetch.command.output.c_str(),
               last ? std::string(20, '=').c_str() : bar.c_str(),
               human_bytes(static_cast<double>(fetch.bytes)).c_str(), human_bytes(rate).c_str(),
               last ? "\n" : "");
  std::fflush(stderr);
}

void Fetcher::finish(Fetch& fetch, const std::string& failure) {
  if (fetch.out) std::fclose(fetch.out);
  fetch.out = nullptr;
  const std::string device = word(fetch.command.target);
  if (failure.empty()) {
    draw_progress(fetch, true);
    std::string shorts;
    for (auto size : fetch.short_parts)
      shorts += (shorts.empty() ? "" : ",") + std::to_string(size);
    events_.emit(core::format("FETCHED {} {} {} {} parts {} short {}", device, fetch.stream_id,
                              word(fetch.command.output), fetch.bytes, fetch.parts,
                              shorts.empty() ? "-" : shorts));
  } else {
    if (terminal_ && fetch.parts > 0) std::fputc('\n', stderr);
    events_.emit(core::format("FETCHFAILED {} {} {}", device, fetch.stream_id, failure));
  }
  if (fetch.command.keep && failure.empty()) {
    kept_[fetch.stream_id] = fetch.files;
    fetches_.erase(fetch.stream_id);
    return;
  }
  (void)fetch.manager->send_text(
      make_request(fetch.stream_id + "-close", fetch.manager->client_id(), "CloseFileStreamSession",
                   boost::json::object{{"streamId", fetch.stream_id}}),
      fetch.stream_id + "-close");
  fetches_.erase(fetch.stream_id);
}

}  // namespace vx::cloudsim
