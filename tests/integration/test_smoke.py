"""One pass through the agent's main paths, for builds that cannot afford the whole suite (a cross
build run under qemu-user): it registers, answers GetConfiguration and GetStats, and streams a file
over /files whole."""
import os
import random
import unittest

from harness import json_field
from test_cloud_link import SERIAL, CloudLinkTest


class Smoke(CloudLinkTest):
    def request(self, type_name):
        mark = self.cloud.mark()
        self.cloud.command("request %s %s" % (SERIAL, type_name))
        request_id = self.cloud.wait_for(r"^SENT %s (r\d+)$" % SERIAL, since=mark).group(1)
        return request_id, mark

    def answer(self, type_name, request_id, since):
        line = self.cloud.wait_for(r"^RECV %s %s Completed %s (.*)$"
                                   % (SERIAL, type_name, request_id), since=since)
        return json_field(line.group(0))["data"]

    def test_registers_answers_and_streams_a_file(self):
        self.start_linked_agent()
        self.assertEqual(json_field(self.registration().group(1))["serialNumber"], SERIAL)

        request_id, mark = self.request("GetConfiguration")
        configuration = self.answer("GetConfigurationResponse", request_id, mark)
        self.assertIn("agent", configuration)
        self.assertIn("agentVersion", configuration)

        request_id, mark = self.request("GetStats")
        stats = self.answer("StatsNotify", request_id, mark)
        self.assertEqual(stats["system"]["serialNumber"], SERIAL)

        # Odd-sized, so that the last part is a short one.
        source = os.path.join(self.tmp, "payload")
        data = random.Random(7).randbytes(3 * 4096 + 123)
        with open(source, "wb") as f:
            f.write(data)
        out = os.path.join(self.tmp, "fetched")
        mark = self.cloud.mark()
        self.cloud.command("fetch %s %s -o %s" % (SERIAL, source, out))
        end = self.cloud.wait_for(r"^(FETCHED|FETCHFAILED) %s .*$" % SERIAL, since=mark)
        self.assertEqual(end.group(1), "FETCHED", end.group(0))
        with open(out, "rb") as f:
            self.assertEqual(f.read(), data)


if __name__ == "__main__":
    unittest.main()
