"""The agent's link to the cloud, end to end: the real binary, vx-cloud and the sandbox gateway.

Durations run at AGENT_TIME_SCALE 0.05: the 10 s reconnect delay is 0.5 s, the 20 s ping watchdog
1 s, the 30 s read deadline 1.5 s.
"""
import json
import os
import unittest

from harness import Cloud, SandboxTest, base_env, json_field, wait_until

SERIAL = "VXTEST0001"
SCALE = 0.05
# The agent runs at most this many gateway tools at once.
MAX_TOOLS_AT_ONCE = 4
# An answer carries its request's id; notifications (statistics reports) carry none ("-").
ANSWER = r"^RECV \S+ \S+ \S+ (?!- )"
REGISTRATION_KEYS = {"serialNumber", "latitude", "longitude", "upTime", "time", "version", "major",
                     "minor", "build", "buildType", "versionId", "wsTimeout"}


class CloudLinkTest(SandboxTest):
    ping_period = 0.3

    def setUp(self):
        super().setUp()
        self.cloud = Cloud(self.certs, ping_period=self.ping_period)
        self.addCleanup(self.cloud.stop)

    def calls(self):
        try:
            with open(self.path("/var/log/gateway-calls.log")) as f:
                return f.read().splitlines()
        except FileNotFoundError:
            return []

    def wait_for_call(self, call):
        """Waits until a fake gateway tool has recorded `call`, for tools the agent does not wait
        for."""
        wait_until(lambda: call in self.calls(), "the call %r" % call)

    def answers_to(self, request_ids, since):
        """The lines that answer any of the requests, among those after `since`."""
        return [m.string for m in self.cloud.matches(r"^RECV %s \S+ \S+ (\S+) " % SERIAL, since)
                if m.group(1) in request_ids]

    def answered_after(self, since):
        """Asks for the configuration and waits for the answer. Answers go out in the order they
        were put on the link, so an answer to any earlier request that was already handled has come
        by then."""
        self.cloud.command("getconfig " + SERIAL)
        self.cloud.wait_for(r"^RECV %s GetConfigurationResponse Completed r\d+ " % SERIAL,
                            since=since)

    def tools_running(self):
        """How many gateway tools run now and the most that ever ran at once, from the "+" and "-"
        lines each fake tool writes while it runs (so never more than really ran)."""
        running = most = 0
        try:
            with open(self.path("/var/log/gateway-running.log")) as f:
                for line in f.read().split():
                    running += 1 if line == "+" else -1
                    most = max(most, running)
        except FileNotFoundError:
            pass
        return running, most

    def start_linked_agent(self, **env):
        self.set_setting("agent/cloudmanaged", "true")
        return self.start_agent(self.agent_args(url=self.cloud.url),
                                base_env(**{"AGENT_TIME_SCALE": SCALE, **env}))

    def registration(self, since=0, kind="ClientConnect"):
        return self.cloud.wait_for(r"^REGISTERED %s %s (.*)$" % (SERIAL, kind), since=since)


class Registration(CloudLinkTest):
    def test_registers_with_system_information(self):
        agent = self.start_linked_agent()
        attrs = json.loads(self.registration().group(1))
        self.assertEqual(set(attrs), REGISTRATION_KEYS)
        self.assertEqual(attrs["serialNumber"], SERIAL)
        self.assertEqual(attrs["wsTimeout"], 30)
        agent.wait_for(r"Successfully Connected to remote management")
        # The registration goes out while the state file is still being written.
        wait_until(lambda: self.connection_state() == "connected", "the state file's connection")

    def connection_state(self):
        with open(self.path("/vtrx/bin/agentInfo.json")) as f:
            return json.load(f)["Connection"]["state"]

    def test_reconnects_and_registers_again_after_the_server_drops_the_link(self):
        self.start_linked_agent()
        self.registration()
        mark = self.cloud.mark()
        self.cloud.command("drop " + SERIAL)
        self.cloud.wait_for(r"^CLOSED %s" % SERIAL, since=mark)
        self.registration(since=mark)

    def test_undecodable_or_oversized_messages_rebuild_the_link_and_are_reported(self):
        """The next statistics report names the read error that ended the link."""
        self.start_linked_agent()
        self.registration()
        self.cloud.wait_for(r"^RECV %s StatsNotify " % SERIAL)
        for bad, reason in (('{"type":9,"requestId":"r9"}', "type should be a string"),
                            (json.dumps({"type": "GetStats", "requestId": "x" * 5000}),
                             "exceeded the locally configured limit")):
            with self.subTest(reason=reason):
                mark = self.cloud.mark()
                self.cloud.command("send %s %s" % (SERIAL, bad))
                self.cloud.wait_for(r"^CLOSED %s" % SERIAL, since=mark)
                # Every report from here on comes from the new link.
                closed = self.cloud.mark()
                self.registration(since=mark)
                report = self.cloud.wait_for(r"^RECV %s StatsNotify Completed - (.*)$" % SERIAL,
                                             since=closed)
                self.assertIn(reason, json_field(report.group(0))["data"]["lastDisConnectReason"])

    def test_unknown_type_gets_no_answer_and_the_link_stays(self):
        agent = self.start_linked_agent()
        self.registration()
        mark = self.cloud.mark()
        self.cloud.command('send %s {"type":"NoSuchType","requestId":"u1","deviceId":"%s"}'
                           % (SERIAL, SERIAL))
        agent.wait_for(r"Received unknown message type: $")
        # The handler has ended with that line; a later request is answered over the same link.
        self.answered_after(mark)
        self.assertEqual(self.answers_to({"u1"}, since=mark), [])
        self.assertEqual(self.cloud.count(r"^(CLOSED |REGISTERED %s ClientConnect )" % SERIAL,
                                          since=mark), 0)


class CloudManagedSwitch(CloudLinkTest):
    def test_switching_cloud_management_off_deactivates_and_disconnects(self):
        agent = self.start_linked_agent()
        self.registration()
        mark = self.cloud.mark()
        switched_off = agent.mark()
        self.set_setting("agent/cloudmanaged", "false")
        line = self.cloud.wait_for(r"^RECV %s DeactivateAgent Completed - (.*)$" % SERIAL,
                                   since=mark)
        message = json_field(line.group(0))
        self.assertEqual(message["requestId"], "")
        self.assertEqual(message["deviceId"], SERIAL)
        self.assertIsNone(message["data"])
        self.cloud.wait_for(r"^CLOSED %s" % SERIAL, since=mark)
        agent.wait_for(r"Disconnecting the WebSocket connection")
        with open(self.path("/vtrx/bin/agentInfo.json")) as f:
            state = json.load(f)
        self.assertEqual(state["Connection"]["state"], "disconnected")
        self.assertEqual(state["Activation"], {"key": "", "status": "NOT_ACTIVATED"})
        # A lost link is rebuilt as the read side ends. A rebuild started there runs the clock
        # check and its connection ahead of the one that switching back on starts; once that one
        # has registered, a rebuild of the agent's own would have connected too.
        ended = agent.wait_for_line(r"Error during read: ", since=switched_off)[0]
        self.set_setting("agent/cloudmanaged", "true")
        self.registration(since=mark)
        agent.wait_for(r"Successfully Connected to remote management", since=ended)
        self.assertEqual(self.cloud.count(r"^CONNECTED ", since=mark), 1)
        self.assertEqual(agent.count(r"(?<!:)Creating Connection$", since=ended), 1)

    def test_unchanged_setting_does_not_connect_twice(self):
        agent = self.start_linked_agent()
        self.registration()
        self.set_setting("system/hostname", "renamed")
        agent.wait_for(r"Cloud Connect already enabled, do nothing")
        self.assertEqual(self.cloud.count(r"^CONNECTED "), 1)


class PingWatchdog(CloudLinkTest):
    def test_silence_after_a_ping_brings_a_re_registration(self):
        self.start_linked_agent()
        self.registration()
        self.cloud.wait_for(r"^PONG %s" % SERIAL)
        mark = self.cloud.mark()
        self.cloud.command("ping %s off" % SERIAL)
        self.registration(since=mark, kind="ClientReConnect")


class Requests(CloudLinkTest):
    def test_reboot_and_reset_cell_stats_run_their_tools_without_answer(self):
        agent = self.start_linked_agent()
        self.registration()
        mark = self.cloud.mark()
        self.cloud.command("reboot " + SERIAL)
        self.cloud.command("resetcellstats " + SERIAL)
        index, first = self.cloud.wait_for_line(r"^SENT %s (r\d+)$" % SERIAL, since=mark)
        second = self.cloud.wait_for(r"^SENT %s (r\d+)$" % SERIAL, since=index + 1)
        requests = {first.group(1), second.group(1)}
        agent.wait_for(r"Cell data usage was reset")
        agent.wait_for(r"Rebooting \.\.\. ")
        self.assertIn("/vtrx/bin/usageModify reset_periodusage", self.calls())
        # The reboot script is started, not waited for: its call may be recorded after the line.
        self.wait_for_call("/vtrx/scripts/reboot.sh")
        # Both handlers have ended with their lines.
        self.answered_after(mark)
        self.assertEqual(self.answers_to(requests, since=mark), [])

    def test_a_burst_of_requests_is_served_without_loss(self):
        """More requests than the receive queue holds, sent at once: every one is answered."""
        # The link's deadlines at their real length: on a loaded machine, the agent busy with the
        # burst may read the server's pings later than a scaled 1.5 s read deadline allows.
        self.start_linked_agent(AGENT_TIME_SCALE=1)
        self.registration()
        mark = self.cloud.mark()
        for _ in range(257):
            self.cloud.command("request %s GetConfiguration" % SERIAL)
        # Each answer decrypts the password with a tool of its own, which can take minutes in all
        # on a busy machine: only a wait without any progress fails.
        answered = r"^RECV %s GetConfigurationResponse Completed r\d+ " % SERIAL
        seen = mark
        for _ in range(257):
            seen = self.cloud.wait_for_line(answered, since=seen)[0] + 1
        self.assertEqual(self.cloud.count(answered, since=mark), 257)
        ids = {m.group(1) for m in self.cloud.matches(
            r"^RECV %s GetConfigurationResponse \S+ (\S+) " % SERIAL, since=mark)}
        self.assertEqual(len(ids), 257, "each request answered once")
        self.assertLessEqual(self.tools_running()[1], MAX_TOOLS_AT_ONCE,
                             "every answer decrypts the password with a tool: few at a time")

    def test_the_link_comes_back_while_requests_hold_every_tool_slot(self):
        """Each hung tool holds its slot until its 5 s limit: with the link's clock check queued
        behind twenty of them, the registration would take 25 s."""
        self.start_linked_agent()
        self.registration()
        open(self.path("/var/lib/gateway-sim/hang/cryptoPassword.sh"), "w").close()
        mark = self.cloud.mark()
        for _ in range(5 * MAX_TOOLS_AT_ONCE):
            self.cloud.command("request %s GetConfiguration" % SERIAL)
        wait_until(lambda: self.tools_running()[0] == MAX_TOOLS_AT_ONCE,
                   "every tool slot to be taken")
        self.cloud.command("drop " + SERIAL)
        self.cloud.wait_for(r"^CLOSED %s" % SERIAL, since=mark)
        self.registration(since=mark)


class ClockCheck(CloudLinkTest):
    def fake_tools(self, year):
        bin_dir = os.path.join(self.tmp, "fakebin")
        os.makedirs(bin_dir, exist_ok=True)
        log = os.path.join(self.tmp, "ntpdate.log")
        with open(os.path.join(bin_dir, "date"), "w") as f:
            f.write("#!/bin/sh\necho %d\n" % year)
        with open(os.path.join(bin_dir, "ntpdate"), "w") as f:
            f.write('#!/bin/sh\necho "$@" >> %s\n' % log)
        for name in ("date", "ntpdate"):
            os.chmod(os.path.join(bin_dir, name), 0o755)
        return bin_dir + ":" + os.environ.get("PATH", "/usr/bin:/bin"), log

    def test_clock_is_set_only_when_implausible(self):
        for year, expect_fix in ((1970, True), (2024, False)):
            with self.subTest(year=year):
                path, log = self.fake_tools(year)
                mark = self.cloud.mark()
                agent = self.start_linked_agent(PATH=path, NTP_SERVER="time.example.net")
                self.registration(since=mark)
                self.assertEqual(os.path.exists(log), expect_fix)
                if expect_fix:
                    with open(log) as f:
                        self.assertEqual(f.read(), "-s time.example.net\n")
                    os.remove(log)
                agent.stop()


if __name__ == "__main__":
    unittest.main()
