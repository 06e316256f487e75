"""Configuration from the cloud, end to end: the real binary, vx-cloud and the sandbox gateway."""
import base64
import json
import os
import time
import unittest

from test_cloud_link import SCALE, SERIAL, CloudLinkTest
from harness import json_field


class ConfigurationTest(CloudLinkTest):
    def setUp(self):
        super().setUp()
        self.agent = self.start_linked_agent(PATH=self.fake_date_path())
        self.registration()

    def fake_date_path(self):
        """`date` first on PATH records how it was called instead of setting the clock."""
        bin_dir = os.path.join(self.tmp, "fakebin")
        os.makedirs(bin_dir, exist_ok=True)
        self.date_log = os.path.join(self.tmp, "date.log")
        with open(os.path.join(bin_dir, "date"), "w") as f:
            f.write('#!/bin/sh\nif [ "$1" = "+%%Y" ]; then echo 2026; exit 0; fi\n'
                    'printf "TZ=%%s|%%s|%%s\\n" "$TZ" "$1" "$2" >> %s\n' % self.date_log)
        os.chmod(os.path.join(bin_dir, "date"), 0o755)
        return bin_dir + ":" + os.environ.get("PATH", "/usr/bin:/bin")

    def request(self, type_name, data=None):
        mark = self.cloud.mark()
        command = "request %s %s" % (SERIAL, type_name)
        if data is not None:
            command += " " + json.dumps(data)
        self.cloud.command(command)
        request_id = self.cloud.wait_for(r"^SENT %s (r\d+)$" % SERIAL, since=mark).group(1)
        return request_id, mark

    def answer(self, type_name, state, request_id, since):
        line = self.cloud.wait_for(r"^RECV %s %s %s %s (.*)$" % (SERIAL, type_name, state,
                                                                request_id), since=since)
        return json_field(line.group(0))

    def dump(self):
        return self.cfg("dump").stdout + self.cfg("dumpprivate").stdout

    def quiet_period(self):
        time.sleep(3 * 1.0 * SCALE + 0.5)  # a few watch quiet periods


class GetAndSet(ConfigurationTest):
    def test_get_answers_every_section_with_version_and_clear_password(self):
        request_id, mark = self.request("GetConfiguration")
        data = self.answer("GetConfigurationResponse", "Completed", request_id, mark)["data"]
        for section in ("agent", "lan", "ppp", "web"):
            self.assertIn(section, data)
        self.assertIn("agentVersion", data)
        self.assertEqual(base64.b64decode(data["web"]["pass"]), b"admin")

    def test_the_web_password_never_reaches_the_log(self):
        secret = "S3cret-Pw!"
        encoded = base64.b64encode(secret.encode()).decode()
        request_id, mark = self.request("SetConfiguration", {"web": {"pass": encoded}})
        self.answer("SetConfigurationResponse", "Completed", request_id, mark)
        request_id, mark = self.request("GetConfiguration")
        data = self.answer("GetConfigurationResponse", "Completed", request_id, mark)["data"]
        self.assertEqual(data["web"]["pass"], encoded)
        stored = [line.split("=", 1)[1] for line in self.cfg("dumpprivate").stdout.splitlines()
                  if line.startswith("web/pass=")][0]
        self.set_setting("web/timeout", "300")  # a notification echoes the whole web section
        self.cloud.wait_for(r"^RECV %s UpdateConfigurationNotify" % SERIAL, since=mark)
        output = self.agent.output()
        for text in (secret, encoded, stored):
            self.assertNotIn(text, output)

    def test_set_saves_signals_the_interface_manager_once_and_does_not_echo(self):
        request_id, mark = self.request("SetConfiguration", {"lan": {"ipaddr": "192.168.1.2"}})
        pending = self.answer("SetConfigurationResponse", "Pending", request_id, mark)
        self.assertTrue(pending["partial"])
        self.assertEqual(pending["data"], {"message": "Configuration saved"})
        done = self.answer("SetConfigurationResponse", "Completed", request_id, mark)
        self.assertIsNone(done["data"])
        self.assertIn("lan/ipaddr=192.168.1.2", self.dump())
        self.assertEqual(self.calls().count("/usr/bin/pkill -USR2 ifmgr"), 1)
        self.quiet_period()
        self.assertEqual(self.cloud.count(r"^RECV %s UpdateConfigurationNotify" % SERIAL,
                                          since=mark), 0)

    def test_a_number_as_value_fails_once_and_writes_nothing(self):
        before = self.dump()
        request_id, mark = self.request("SetConfiguration", {"lan": {"ipaddr": 5}})
        self.answer("SetConfigurationResponse", "Failed", request_id, mark)
        self.quiet_period()
        self.assertEqual(self.cloud.count(r"^RECV %s SetConfigurationResponse" % SERIAL,
                                          since=mark), 1)
        self.assertEqual(self.dump(), before)

    def test_change_behind_the_agents_back_is_notified_with_only_its_section(self):
        mark = self.cloud.mark()
        self.set_setting("lan/netmask", "255.255.0.0")
        line = self.cloud.wait_for(r"^RECV %s UpdateConfigurationNotify Completed - (.*)$"
                                   % SERIAL, since=mark)
        data = json_field(line.group(0))["data"]
        self.assertEqual(set(data), {"lan", "agentVersion"})
        self.assertEqual(data["lan"]["netmask"], "255.255.0.0")
        self.quiet_period()
        self.assertEqual(self.cloud.count(r"^RECV %s UpdateConfigurationNotify" % SERIAL,
                                          since=mark), 1)

    def test_cellular_and_web_changes_reboot_after_the_answers_and_restart_nothing_else(self):
        calls_before = len(self.calls())
        request_id, mark = self.request("SetConfiguration",
                                        {"ppp": {"apn": "private.apn"}, "web": {"port": "8080"}})
        self.cloud.wait_for(r"^RECV %s RebootNotify Completed - " % SERIAL, since=mark)
        self.answer("SetConfigurationResponse", "Completed", request_id, mark)
        deadline = time.monotonic() + 10
        while "/sbin/reboot" not in self.calls() and time.monotonic() < deadline:
            time.sleep(0.1)
        # The statistics read the usage counters whenever a report is due.
        new_calls = [c for c in self.calls()[calls_before:]
                     if not c.startswith(("/vtrx/bin/cfgModify", "/vtrx/scripts/cryptoPassword",
                                          "/vtrx/bin/usageModify read"))]
        self.assertEqual(new_calls, ["/sbin/reboot"])


class HangingTool(ConfigurationTest):
    """A gateway tool that hangs is stopped at its time limit: 30 s, scaled but never below 5 s."""

    def hang(self, switch):
        path = self.path("/var/lib/gateway-sim/hang/" + switch)
        open(path, "w").close()
        return path

    def test_a_hanging_store_read_fails_its_request_and_lets_the_next_through(self):
        switch = self.hang("cfgModify.dump")
        set_id, set_mark = self.request("SetConfiguration", {"lan": {"ipaddr": "192.168.1.3"}})
        # Waits behind the lock the hung SetConfiguration holds.
        get_id, get_mark = self.request("GetConfiguration")
        failed = self.answer("SetConfigurationResponse", "Failed", set_id, set_mark)
        self.assertEqual(failed["data"]["message"], "Failed to load config timed out after 5s")
        self.answer("GetConfigurationResponse", "Completed", get_id, get_mark)
        deadline = time.monotonic() + 10
        while self.tools_running()[0] and time.monotonic() < deadline:
            time.sleep(0.1)
        self.assertEqual(self.tools_running()[0], 0, "the hung tool was stopped")

        os.remove(switch)
        self.assertNotIn("lan/ipaddr=192.168.1.3", self.dump())
        set_id, set_mark = self.request("SetConfiguration", {"lan": {"ipaddr": "192.168.1.3"}})
        self.answer("SetConfigurationResponse", "Completed", set_id, set_mark)
        self.assertIn("lan/ipaddr=192.168.1.3", self.dump())


class ClockAndLogs(ConfigurationTest):
    def test_set_time_runs_date_under_utc_with_arguments(self):
        request_id, mark = self.request("SetTime", {"date": "2024-03-05", "time": "07:08:09"})
        self.answer("SetTimeResponse", "Completed", request_id, mark)
        with open(self.date_log) as f:
            self.assertEqual(f.read(), "TZ=UTC|-s|2024-03-05 07:08:09\n")

    def test_get_logs_answers_the_fixed_failure(self):
        request_id, mark = self.request("GetLogs")
        answer = self.answer("GetLogsResponse", "Failed", request_id, mark)
        self.assertEqual(answer["data"],
                         {"err": "GetLogs operation is not supported in this version"})


if __name__ == "__main__":
    unittest.main()
