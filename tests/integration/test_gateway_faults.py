"""The agent on a gateway that misbehaves: a root file system with no space left, a gateway tool
that prints megabytes. Each must end in a clear log line and a sound answer to the cloud, while the
link and the other requests go on.

(A full log socket, a tool that hangs and a missing or malformed /proc file are covered where their
code is tested: test_logging, test_configuration and test_cloud_link, the sys unit tests.)
"""
import json
import os
import shlex
import shutil
import unittest

from harness import AGENT, EMULATOR, Cloud, RunningAgent, SandboxTest, base_env, json_field

SERIAL = "VXTEST0001"
SCALE = 0.05
ANSWER = r"^RECV %s %s (\S+) %s (.*)$"


class GatewayFaultTest(SandboxTest):
    def setUp(self):
        super().setUp()
        self.cloud = Cloud(self.certs, ping_period=0.3)
        self.addCleanup(self.cloud.stop)
        self.set_setting("agent/cloudmanaged", "true")

    def request(self, kind, data=None, answer_type=None):
        """Sends a request and waits for its answer; returns its state and message."""
        mark = self.cloud.mark()
        self.cloud.command("request %s %s %s" % (SERIAL, kind, data or ""))
        request_id = self.cloud.wait_for(r"^SENT %s (r\d+)$" % SERIAL, since=mark).group(1)
        answer = self.cloud.wait_for(ANSWER % (SERIAL, answer_type or kind + "Response", request_id),
                                     since=mark)
        return answer.group(1), json_field(answer.group(2))


class DiskFull(GatewayFaultTest):
    def start_on_full_disk(self):
        """Runs the agent in a mount namespace of its own, its root a copy of the sandbox on a
        small tmpfs that is then filled up: nothing outside the namespace sees either."""
        full = os.path.join(self.tmp, "full")
        os.makedirs(full)
        # The settings file exists: without it the agent cannot start at all, full disk or not.
        with open(self.path("/opt/vantrex/agent/bin/agent_config_test.ini"), "w") as f:
            f.write("[Stats]\nStatsFrequency = 300")
        agent = EMULATOR + [AGENT] + self.agent_args(
            root=full, db=os.path.join(full, "vtrx/config/gateway.cfg"), url=self.cloud.url)
        script = ("mount -t tmpfs -o size=4m vx-full %s && cp -a %s/. %s && "
                  "{ dd if=/dev/zero of=%s/filler bs=64k 2>/dev/null; true; } && exec %s"
                  % (shlex.quote(full), shlex.quote(self.root), shlex.quote(full),
                     shlex.quote(full), " ".join(shlex.quote(a) for a in agent)))
        agent = RunningAgent([], base_env(AGENT_TIME_SCALE=SCALE),
                             command=["unshare", "--mount", "--propagation", "private",
                                      "sh", "-c", script])
        self.agents.append(agent)
        return agent

    def test_writes_fail_with_their_reason_and_everything_else_goes_on(self):
        agent = self.start_on_full_disk()
        self.cloud.wait_for(r"^REGISTERED %s " % SERIAL)
        agent.wait_for(r"Failed to write to file:.*No space left on device")
        state, message = self.request("SetActivation",
                                      '{"activationKey":"k1","activationState":"ACTIVATED"}')
        self.assertEqual(state, "Failed")
        self.assertIn("No space left on device", message["data"]["message"])
        state, message = self.request("GetConfiguration")
        self.assertEqual(state, "Completed")
        self.assertIsNone(agent.proc.poll())


class ToolFloodsItsOutput(GatewayFaultTest):
    MIB = 32

    def test_a_usage_tool_that_prints_megabytes_gives_a_report_and_the_agent_goes_on(self):
        tool = self.path("/vtrx/bin/usageModify")
        shutil.move(tool, tool + ".real")
        with open(tool, "w") as f:
            f.write("#!/bin/sh\nhead -c %d /dev/zero | tr '\\0' '7'\n" % (self.MIB << 20))
        os.chmod(tool, 0o755)
        agent = self.start_agent(self.agent_args(url=self.cloud.url),
                                 base_env(AGENT_TIME_SCALE=SCALE))
        self.cloud.wait_for(r"^REGISTERED %s " % SERIAL)
        state, message = self.request("GetStats", answer_type="StatsNotify")
        self.assertEqual(state, "Completed")
        self.assertIn("currentUsage", json.dumps(message["data"]))
        state, _ = self.request("GetConfiguration")
        self.assertEqual(state, "Completed")
        self.assertIsNone(agent.proc.poll())


if __name__ == "__main__":
    unittest.main()
