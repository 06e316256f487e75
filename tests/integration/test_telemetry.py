"""Statistics reports, end to end: the real binary, vx-cloud and the sandbox gateway."""
import os
import unittest

from harness import json_field
from test_cloud_link import SERIAL, CloudLinkTest
from test_configuration import ConfigurationTest

STATS_KEYS = {"system", "lan", "wan", "gateway", "cell", "allowTunnel", "deviceStates",
              "debugInfo", "lastDisConnectTime", "lastDisConnectReason"}


class Reports(ConfigurationTest):
    def test_get_stats_answers_with_the_report(self):
        request_id, mark = self.request("GetStats")
        data = self.answer("StatsNotify", "Completed", request_id, mark)["data"]
        self.assertEqual(set(data), STATS_KEYS)
        self.assertEqual(data["system"]["serialNumber"], SERIAL)
        self.assertEqual(data["debugInfo"], {"radioCrashCount": 3})
        self.assertEqual(data["system"]["version"], "3.2.145")
        self.assertEqual(data["cell"]["networkName"], "Example Mobile")
        self.cloud.wait_for(r"^STATS %s up \d+h\d+m\d+s lan " % SERIAL, since=mark)

    def test_operator_shorthands_reach_the_agent(self):
        mark = self.cloud.mark()
        self.cloud.command("setconfig %s lan/dhcplease 3600" % SERIAL)
        self.cloud.wait_for(r"^RECV %s SetConfigurationResponse Completed " % SERIAL, since=mark)
        self.assertIn("lan/dhcplease=3600", self.cfg("dump").stdout)
        self.cloud.command("initstats " + SERIAL)
        self.cloud.wait_for(r"^RECV %s InitStatsNotify Completed r\d+ " % SERIAL, since=mark)

    def test_get_init_stats_answers_identity_without_padding(self):
        request_id, mark = self.request("GetInitStats")
        data = self.answer("InitStatsNotify", "Completed", request_id, mark)["data"]
        self.assertEqual(set(data), {"imei", "phone", "radio", "firmwareCarrier",
                                     "radioCardModel", "sn"})
        for key, value in data.items():
            self.assertNotIn("\u0000", value, key)

    def test_initial_reports_follow_every_connect(self):
        # Each connection sends one InitStatsNotify: the first one after a drop is the new
        # connection's, and the StatsNotify after it too.
        dropped = 0
        for _ in range(2):
            init = self.cloud.wait_for_line(r"^RECV %s InitStatsNotify Completed - " % SERIAL,
                                            since=dropped)[0]
            self.cloud.wait_for(r"^RECV %s StatsNotify Completed - " % SERIAL, since=init)
            dropped = self.cloud.mark()
            self.cloud.command("drop " + SERIAL)
            self.registration(since=dropped)


class FaultReport(CloudLinkTest):
    def test_watchdog_fault_is_reported_once_and_deleted(self):
        fault = self.path("/vtrx/etc/watchdog_fault")
        os.makedirs(os.path.dirname(fault), exist_ok=True)
        with open(fault, "w") as f:
            f.write("radio hang\n")
        self.start_linked_agent()
        self.registration()
        line = self.cloud.wait_for(r"^RECV %s FaultNotify Completed - (.*)$" % SERIAL)
        self.assertTrue(json_field(line.group(0))["data"])
        self.assertFalse(os.path.exists(fault))
        mark = self.cloud.mark()
        self.cloud.command("drop " + SERIAL)
        self.registration(since=mark)
        self.cloud.wait_for(r"^RECV %s StatsNotify Completed - " % SERIAL, since=mark)
        # The reports of a connect are scheduled together; an answer to a later request comes
        # after any of them that was due.
        self.answered_after(mark)
        self.assertEqual(self.cloud.count(r"^RECV %s FaultNotify" % SERIAL), 1)


if __name__ == "__main__":
    unittest.main()
