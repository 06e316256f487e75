"""The agent's link to the cloud, end to end: the real binary, vx-cloud and the sandbox gateway.

Durations run at AGENT_TIME_SCALE 0.05: the 10 s reconnect delay is 0.5 s, the 20 s ping watchdog
1 s, the 30 s read deadline 1.5 s.
"""
import json
import os
import subprocess
import time
import unittest

from harness import Cloud, SandboxTest, base_env, json_field

SERIAL = "VXTEST0001"
SCALE = 0.05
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

    def cfg(self, *args):
        tool = self.path("/vtrx/bin/cfgModify")
        return subprocess.run([tool] + list(args), check=True, capture_output=True, text=True)

    def set_setting(self, setting, value):
        """Changes the configuration behind the agent's back, as the gateway's web interface does."""
        self.cfg("set", setting, value)
        self.cfg("writetofile")

    def calls(self):
        try:
            with open(self.path("/var/log/gateway-calls.log")) as f:
                return f.read().splitlines()
        except FileNotFoundError:
            return []

    def start_linked_agent(self, **env):
        self.set_setting("agent/cloudmanaged", "true")
        return self.start_agent(self.agent_args(url=self.cloud.url),
                                base_env(AGENT_TIME_SCALE=SCALE, **env))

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
        with open(self.path("/vtrx/bin/agentInfo.json")) as f:
            self.assertEqual(json.load(f)["Connection"]["state"], "connected")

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
        time.sleep(3 * 30 * SCALE)  # two read deadlines: the link would have been rebuilt
        self.assertEqual(self.cloud.count(ANSWER, since=mark), 0)
        self.assertEqual(self.cloud.count(r"^(CLOSED|REGISTERED) ", since=mark), 0)


class CloudManagedSwitch(CloudLinkTest):
    def test_switching_cloud_management_off_deactivates_and_disconnects(self):
        agent = self.start_linked_agent()
        self.registration()
        mark = self.cloud.mark()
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
        time.sleep(20 * SCALE)  # two reconnect delays: nothing comes back
        self.assertEqual(self.cloud.count(r"^CONNECTED ", since=mark), 0)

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
        agent.wait_for(r"Cell data usage was reset")
        agent.wait_for(r"Rebooting \.\.\. ")
        calls = self.calls()
        self.assertIn("/vtrx/scripts/reboot.sh", calls)
        self.assertIn("/vtrx/bin/usageModify reset_periodusage", calls)
        time.sleep(10 * SCALE)
        self.assertEqual(self.cloud.count(ANSWER, since=mark), 0)

    def test_a_burst_of_requests_is_served_without_loss(self):
        """More requests than the receive queue holds, sent at once: every one is answered."""
        self.start_linked_agent()
        self.registration()
        mark = self.cloud.mark()
        for _ in range(257):
            self.cloud.command("request %s GetConfiguration" % SERIAL)
        deadline = time.monotonic() + 60
        answers = 0
        while time.monotonic() < deadline:
            answers = self.cloud.count(r"^RECV %s GetConfigurationResponse Completed r\d+ "
                                       % SERIAL, since=mark)
            if answers == 257:
                break
            time.sleep(0.2)
        self.assertEqual(answers, 257)
        ids = {self.cloud.lines[i].split()[4] for i in range(mark, len(self.cloud.lines))
               if self.cloud.lines[i].startswith("RECV %s GetConfigurationResponse" % SERIAL)}
        self.assertEqual(len(ids), 257, "each request answered once")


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
                agent = self.start_linked_agent(PATH=path, NTP_SERVER="time.example.net")
                self.registration(since=self.cloud.mark())
                self.assertEqual(os.path.exists(log), expect_fix)
                if expect_fix:
                    with open(log) as f:
                        self.assertEqual(f.read(), "-s time.example.net\n")
                    os.remove(log)
                agent.stop()


if __name__ == "__main__":
    unittest.main()
