// The cloud link's decisions, as tables of event sequences: each step gives an event and the
// actions the machine must answer, in order.
#include "conn/link_fsm.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <vector>

#include "testing/event_table.hpp"

namespace vx::conn {
namespace {

using namespace std::chrono_literals;
using F = LinkFsm;

std::string text(const F::Actions& actions) {
  return testing::describe_all(
      actions,
      testing::Overloaded{
          [](const F::StartSequence& a) { return fmt::format("StartSequence {}", a.sequence); },
          [](const F::Dial& a) { return fmt::format("Dial {}", a.sequence); },
          [](const F::RetryLater& a) { return fmt::format("RetryLater {}", a.sequence); },
          [](const F::StartPumps& a) { return fmt::format("StartPumps {}", a.link); },
          [](const F::ReportState& a) {
            return fmt::format("ReportState {}{}", a.state,
                               a.link ? fmt::format(" while link {}", *a.link) : "");
          },
          [](const F::NotifyConnect&) { return std::string("NotifyConnect"); },
          [](const F::NotifyDisconnect&) { return std::string("NotifyDisconnect"); },
          [](const F::EndWriter& a) {
            return fmt::format("EndWriter {}{}", a.link, a.by_command ? " by command" : "");
          },
          [](const F::DropSocket& a) { return fmt::format("DropSocket {}", a.link); },
      });
}

struct Step {
  F::Event event;
  F::Actions then;
};

std::vector<Step> operator+(std::vector<Step> first, const std::vector<Step>& second) {
  return testing::concat(std::move(first), second);
}

struct Case {
  const char* name;
  std::vector<Step> steps;
  // The disconnect reason after the last step.
  const char* reason;
};

// Sequences are numbered from 1 in the order they start; a link keeps its sequence's number.
Step link_up(F::Id sequence) {
  return {F::Dialed{sequence, {}},
          {F::StartPumps{sequence}, F::NotifyConnect{}, F::ReportState{"connected", sequence}}};
}

std::vector<Step> connected(F::Id sequence) {
  return {{F::ClockChecked{sequence}, {F::Dial{sequence}}}, link_up(sequence)};
}

// The read pump of the current link fails; sequence `next` starts at once. The write pump is told
// to end before the socket goes.
Step read_fails(F::Id link, const char* reason, F::Id next) {
  return {F::ReadFailed{link, reason},
          {F::EndWriter{link, false}, F::DropSocket{link}, F::NotifyDisconnect{},
           F::StartSequence{next}}};
}

const std::vector<Step> kLinkOneUp =
    std::vector<Step>{{F::Command{"connect"}, {F::StartSequence{1}}}} + connected(1);

// Link 1 is lost; the first attempt of sequence 2 is refused and waits to retry.
const std::vector<Step> kRetryingAfterTheLoss =
    kLinkOneUp +
    std::vector<Step>{
        read_fails(1, "EOF", 2),
        {F::ClockChecked{2}, {F::Dial{2}}},
        {F::Dialed{2, "connection refused"}, {F::ReportState{"failed"}, F::RetryLater{2}}},
    };

void run(const Case& c) {
  LinkFsm fsm;
  auto now = F::Clock::now();
  for (std::size_t i = 0; i < c.steps.size(); ++i) {
    EXPECT_EQ(text(fsm.on(c.steps[i].event, now)), text(c.steps[i].then))
        << c.name << ", step " << i + 1;
    now += 1s;
  }
  EXPECT_EQ(fsm.dc_reason().reason_for_disconnect, c.reason) << c.name;
}

TEST(LinkFsm, ConnectsRetriesAndReconnectsWhileEnabled) {
  const std::vector<Case> cases = {
      {"connect: clock check, one attempt, then the pumps, the state and AfterConnect", kLinkOneUp,
       ""},
      {"failed attempts report failed, keep the last error and retry until one succeeds",
       std::vector<Step>{
           {F::Command{"connect"}, {F::StartSequence{1}}},
           {F::ClockChecked{1}, {F::Dial{1}}},
           {F::Dialed{1, "dial tcp: connection refused"},
            {F::ReportState{"failed"}, F::RetryLater{1}}},
           {F::RetryDue{1}, {F::Dial{1}}},
           {F::Dialed{1, "tls: handshake failure"}, {F::ReportState{"failed"}, F::RetryLater{1}}},
           {F::RetryDue{1}, {F::Dial{1}}},
           link_up(1),
       },
       "tls: handshake failure"},
      {"a read failure ends the write pump, tells AfterDisconnect and connects again at once",
       kLinkOneUp +
           std::vector<Step>{
               read_fails(1, "read limit exceeded", 2),
               {F::WriterSignalled{1}, {F::ReportState{"disconnected"}, F::DropSocket{1}}},
           } +
           connected(2),
       "read limit exceeded"},
      {"connect while a restarted sequence waits to retry: a new sequence tries at once",
       kRetryingAfterTheLoss +
           std::vector<Step>{
               {F::Command{"connect"}, {F::StartSequence{3}}},
               {F::RetryDue{2}, {}},
           } +
           connected(3),
       "connection refused"},
  };
  for (const auto& c : cases) run(c);
}

TEST(LinkFsm, DisconnectEndsTheLinkWithoutReconnecting) {
  const std::vector<Case> cases = {
      {"disconnect ends the write pump; no AfterDisconnect, no new sequence; connect again",
       kLinkOneUp +
           std::vector<Step>{
               {F::Command{"disconnect"}, {F::EndWriter{1, true}}},
               {F::WriterSignalled{1}, {F::ReportState{"disconnected"}, F::DropSocket{1}}},
               {F::ReadFailed{1, "Operation canceled"}, {F::DropSocket{1}}},
               {F::Command{"connect"}, {F::StartSequence{2}}},
           } +
           connected(2),
       "Operation canceled"},
      {"disconnect while a restarted sequence waits to retry: no further attempt",
       kRetryingAfterTheLoss +
           std::vector<Step>{
               {F::Command{"disconnect"}, {}},
               {F::RetryDue{2}, {}},
           },
       "connection refused"},
      {"other command texts change nothing",
       std::vector<Step>{
           {F::Command{"reconnect"}, {}},
           {F::Command{""}, {}},
           {F::Command{"disconnect"}, {}},
           {F::Command{"connect"}, {F::StartSequence{1}}},
       },
       ""},
  };
  for (const auto& c : cases) run(c);
}

TEST(LinkFsm, OnlyTheCurrentSequenceMakesALink) {
  const std::vector<Case> cases = {
      {"a handshake that finishes after a newer sequence started is dropped",
       kLinkOneUp +
           std::vector<Step>{
               read_fails(1, "EOF", 2),
               {F::ClockChecked{2}, {F::Dial{2}}},
               {F::Command{"disconnect"}, {}},
               {F::Command{"connect"}, {F::StartSequence{3}}},
               {F::ClockChecked{3}, {F::Dial{3}}},
               {F::Dialed{2, {}}, {F::DropSocket{2}}},
               link_up(3),
           },
       "EOF"},
      {"a link ended by disconnect starts no sequence beside the one a later connect started",
       kLinkOneUp +
           std::vector<Step>{
               {F::Command{"disconnect"}, {F::EndWriter{1, true}}},
               {F::Command{"connect"}, {F::StartSequence{2}}},
               {F::WriterSignalled{1}, {F::ReportState{"disconnected"}, F::DropSocket{1}}},
               {F::ReadFailed{1, "Operation canceled"}, {F::DropSocket{1}}},
           } +
           connected(2),
       "Operation canceled"},
      {"connect while the link is up keeps the one link",
       kLinkOneUp + std::vector<Step>{{F::Command{"connect"}, {}}}, ""},
  };
  for (const auto& c : cases) run(c);
}

TEST(LinkFsm, TheFirstCauseOfALinksEndIsKept) {
  const std::vector<Case> cases = {
      {"a record in flight when the read fails: its write error does not replace the read error",
       kLinkOneUp +
           std::vector<Step>{
               read_fails(1, "i/o timeout", 2),
               {F::WriteFailed{1, "Operation canceled"}, {F::DropSocket{1}}},
           },
       "i/o timeout"},
      {"a write failure ends the link first; the read failure it causes keeps it as the reason",
       kLinkOneUp +
           std::vector<Step>{
               {F::WriteFailed{1, "broken pipe"}, {F::DropSocket{1}}},
               read_fails(1, "Operation canceled", 2),
           },
       "broken pipe"},
      {"each link's end counts: a later link's failure replaces an earlier one's",
       kLinkOneUp +
           std::vector<Step>{
               read_fails(1, "EOF", 2),
               {F::WriterSignalled{1}, {F::ReportState{"disconnected"}, F::DropSocket{1}}},
           } +
           connected(2) + std::vector<Step>{read_fails(2, "i/o timeout", 3)},
       "i/o timeout"},
  };
  for (const auto& c : cases) run(c);
}

TEST(LinkFsm, AnEndedLinkWritesNoFurtherRecord) {
  const std::vector<Case> cases = {
      {"a disconnect with records queued: the write pump ends after the record it is writing",
       kLinkOneUp +
           std::vector<Step>{
               {F::Written{1}, {}},
               {F::Command{"disconnect"}, {F::EndWriter{1, true}}},
               {F::Written{1}, {F::ReportState{"disconnected"}, F::DropSocket{1}}},
               {F::ReadFailed{1, "Operation canceled"}, {F::DropSocket{1}}},
           },
       "Operation canceled"},
      {"a read failure while a record is being written: the write pump ends after it",
       kLinkOneUp +
           std::vector<Step>{
               read_fails(1, "i/o timeout", 2),
               {F::Written{1}, {F::ReportState{"disconnected"}, F::DropSocket{1}}},
           },
       "i/o timeout"},
  };
  for (const auto& c : cases) run(c);
}

TEST(LinkFsm, DisconnectReasonCarriesTheTimeOfTheFailure) {
  const auto t = F::Clock::now() - 36h;
  LinkFsm fsm;
  fsm.on(F::Command{"connect"}, t);
  fsm.on(F::ClockChecked{1}, t);
  fsm.on(F::Dialed{1, "dial tcp: i/o timeout"}, t);
  EXPECT_EQ(fsm.dc_reason().timestamp_disconnect, unix_date_text(t));
  EXPECT_EQ(fsm.dc_reason().reason_for_disconnect, "dial tcp: i/o timeout");
}

}  // namespace
}  // namespace vx::conn
