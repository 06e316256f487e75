#include "conn/link_fsm.hpp"

#include <utility>

namespace vx::conn {

LinkFsm::Actions LinkFsm::on(const Event& event, Clock::time_point now) {
  return std::visit([this, now](const auto& e) { return handle(e, now); }, event);
}

LinkFsm::Actions LinkFsm::handle(const Command& command, Clock::time_point) {
  if (command.text == kCreateCloudConnection) {
    // The one link stays; a sequence still retrying in the background gives way to a new one,
    // which tries at once.
    if (link_) return {};
    return {start_sequence()};
  }
  if (command.text == kDisconnectCloudConnection) {
    sequence_.reset();
    if (!link_) return {};
    const Id link = *std::exchange(link_, std::nullopt);
    return {EndWriter{link, true}};
  }
  return {};
}

LinkFsm::Actions LinkFsm::handle(const ClockChecked& checked, Clock::time_point) const {
  return attempt_if_current(checked.sequence);
}

LinkFsm::Actions LinkFsm::handle(const RetryDue& due, Clock::time_point) const {
  return attempt_if_current(due.sequence);
}

LinkFsm::Actions LinkFsm::handle(const Dialed& dialed, Clock::time_point now) {
  const bool current = sequence_ == dialed.sequence;
  if (dialed.error) {
    if (!current) return {};
    dc_reason_ = {unix_date_text(now), *dialed.error};
    return {ReportState{"failed"}, RetryLater{dialed.sequence}};
  }
  // A handshake that outlived its sequence must not bring up a second link.
  if (!current) return {DropSocket{dialed.sequence}};
  sequence_.reset();
  link_ = dialed.sequence;
  links_[dialed.sequence] = LinkRecord{};
  // Announced before the state file says "connected", so that the registration does not wait for
  // that file's flush: the file is only the gateway interface's view of the link. A crash in
  // between leaves what an earlier link wrote there, as true of a dead agent as "connected". A
  // link that ends while it is being announced is not written "connected" over its end.
  return {StartPumps{dialed.sequence}, NotifyConnect{}, ReportState{"connected", dialed.sequence}};
}

LinkFsm::Actions LinkFsm::handle(const ReadFailed& failed, Clock::time_point now) {
  record_cause(failed.link, failed.reason, now);
  pump_ended(failed.link);
  // A link that is no longer current was ended by a command, which also decided what follows.
  if (link_ != failed.link) return {DropSocket{failed.link}};
  link_.reset();
  // The write pump stops taking records before the socket goes, so that none is taken only to
  // fail on a dropped socket.
  return {EndWriter{failed.link, false}, DropSocket{failed.link}, NotifyDisconnect{},
          start_sequence()};
}

LinkFsm::Actions LinkFsm::handle(const Written& written, Clock::time_point) {
  if (link_ == written.link) return {};
  // The link ended while this record was being written: the records still queued wait for the
  // next link instead of going out on this one.
  return writer_disconnected(written.link);
}

LinkFsm::Actions LinkFsm::handle(const WriteFailed& failed, Clock::time_point now) {
  record_cause(failed.link, failed.reason, now);
  pump_ended(failed.link);
  // The read pump then fails on the dropped socket and decides what comes next.
  return {DropSocket{failed.link}};
}

LinkFsm::Actions LinkFsm::handle(const WriterSignalled& signalled, Clock::time_point) {
  return writer_disconnected(signalled.link);
}

LinkFsm::Actions LinkFsm::attempt_if_current(Id sequence) const {
  if (sequence_ != sequence) return {};
  return {Dial{sequence}};
}

LinkFsm::StartSequence LinkFsm::start_sequence() {
  sequence_ = ++last_id_;
  return {*sequence_};
}

LinkFsm::Actions LinkFsm::writer_disconnected(Id link) {
  pump_ended(link);
  return {ReportState{"disconnected"}, DropSocket{link}};
}

void LinkFsm::record_cause(Id link, const std::string& reason, Clock::time_point now) {
  auto record = links_.find(link);
  if (record == links_.end() || record->second.reason_recorded) return;
  record->second.reason_recorded = true;
  dc_reason_ = {unix_date_text(now), reason};
}

void LinkFsm::pump_ended(Id link) {
  auto record = links_.find(link);
  if (record != links_.end() && --record->second.pumps_running == 0) links_.erase(record);
}

}  // namespace vx::conn
