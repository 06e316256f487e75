"""Configuration from the cloud, end to end: the real binary, vx-cloud and the sandbox gateway."""
import base64
import json
import os
import unittest

from test_cloud_link import SERIAL, CloudLinkTest
from harness import json_field, wait_until

# What the reload step runs to restart a gateway service or the gateway itself. Other tasks call
# other tools meanwhile (statistics reports read the usage counters, for one).
SERVICE_ACTIONS = ("/sbin/reboot", "/vtrx/scripts/reboot.sh", "/usr/bin/pkill ", "/etc/init.d/",
                   "/vtrx/bin/openvpnd ", "/vtrx/bin/oswanrc ",
                   "/www/lighttpdocs/scripts/systemfunction.sh ")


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

    def service_actions(self, since):
        """The service restarts and reboots among the calls after the first `since`."""
        return [call for call in self.calls()[since:] if call.startswith(SERVICE_ACTIONS)]

    def notified_sections(self, since):
        """The sections of each configuration change notification after `since`, in order."""
        return [set(json_field(m.string)["data"]) for m in self.cloud.matches(
            r"^RECV %s UpdateConfigurationNotify Completed - " % SERIAL, since)]

    def change_notified(self, setting, value, since):
        """Changes a setting behind the agent's back and waits for its notification.

        The store's watch dispatches what it saw in order: whatever reached it before the change,
        an echo of the agent's own write included, has been notified before or with it."""
        section = setting.split("/")[0]
        self.set_setting(setting, value)
        self.cloud.wait_for(r'^RECV %s UpdateConfigurationNotify Completed - .*"%s":\{'
                            % (SERIAL, section), since=since)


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
        self.change_notified("system/hostname", "renamed", since=mark)
        self.assertEqual(self.notified_sections(since=mark), [{"agentVersion", "system"}])

    def test_a_number_as_value_fails_once_and_writes_nothing(self):
        before = self.dump()
        request_id, mark = self.request("SetConfiguration", {"lan": {"ipaddr": 5}})
        self.answer("SetConfigurationResponse", "Failed", request_id, mark)
        # A reader waits until a set has given its last answer.
        self.answered_after(mark)
        self.assertEqual(len(self.answers_to({request_id}, since=mark)), 1)
        self.assertEqual(self.dump(), before)

    def test_change_behind_the_agents_back_is_notified_with_only_its_section(self):
        mark = self.cloud.mark()
        self.set_setting("lan/netmask", "255.255.0.0")
        line = self.cloud.wait_for(r"^RECV %s UpdateConfigurationNotify Completed - (.*)$"
                                   % SERIAL, since=mark)
        data = json_field(line.group(0))["data"]
        self.assertEqual(set(data), {"lan", "agentVersion"})
        self.assertEqual(data["lan"]["netmask"], "255.255.0.0")
        self.change_notified("system/hostname", "renamed", since=mark)
        self.assertEqual(self.notified_sections(since=mark),
                         [{"agentVersion", "lan"}, {"agentVersion", "system"}])

    def test_cellular_and_web_changes_reboot_after_the_answers_and_restart_nothing_else(self):
        calls_before = len(self.calls())
        request_id, mark = self.request("SetConfiguration",
                                        {"ppp": {"apn": "private.apn"}, "web": {"port": "8080"}})
        self.cloud.wait_for(r"^RECV %s RebootNotify Completed - " % SERIAL, since=mark)
        self.answer("SetConfigurationResponse", "Completed", request_id, mark)
        # A set holds the configuration lock through its reload step, so a later set's restart
        # comes after everything the first one ran.
        later_id, later_mark = self.request("SetConfiguration", {"lan": {"ipaddr": "192.168.1.2"}})
        self.answer("SetConfigurationResponse", "Completed", later_id, later_mark)
        self.assertEqual(self.service_actions(since=calls_before),
                         ["/sbin/reboot", "/usr/bin/pkill -USR2 ifmgr"])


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
        wait_until(lambda: self.tools_running()[0] == 0, "the hung tool to be stopped")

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
