"""Remote commands, packet captures and firmware upgrades, end to end: the real binary, vx-cloud,
the sandbox gateway and real peers (BusyBox ping, tcpdump on lo, wget from a local HTTP server).

Durations run at AGENT_TIME_SCALE 0.05: a 40-second capture takes 2 s, its 2-second size check
0.1 s."""
import glob
import os
import shutil
import subprocess
import unittest

from harness import RunningAgent, base_env, wait_until
from test_cloud_link import SCALE, SERIAL, CloudLinkTest
from test_configuration import ConfigurationTest

CAPTURE_SECONDS = 40


def capture_programs_of(pid):
    """The capture programs that are children of the process `pid`."""
    found = []
    for stat in glob.glob("/proc/[0-9]*/stat"):
        try:
            with open(stat) as f:
                fields = f.read().rsplit(")", 1)
        except OSError:
            continue
        name = fields[0].split("(", 1)[1]
        if name == "tcpdump" and int(fields[1].split()[1]) == pid:
            found.append(stat)
    return found


class DeviceOperationsTest(ConfigurationTest):
    """An agent linked to vx-cloud, working in a directory of its own, with BusyBox's ping on its
    PATH."""

    def setUp(self):
        CloudLinkTest.setUp(self)
        bin_dir = os.path.join(self.tmp, "bin")
        os.makedirs(bin_dir)
        os.symlink(shutil.which("busybox"), os.path.join(bin_dir, "ping"))
        self.workdir = os.path.join(self.tmp, "work")
        os.makedirs(self.workdir)
        self.set_setting("agent/cloudmanaged", "true")
        env = base_env(AGENT_TIME_SCALE=SCALE,
                       PATH=bin_dir + ":" + os.environ.get("PATH", "/usr/bin:/bin"))
        self.agent = RunningAgent(self.agent_args(url=self.cloud.url), env, cwd=self.workdir)
        self.agents.append(self.agent)
        self.registration()

    def command_answer(self, cmd, state):
        request_id, mark = self.request("ExecuteRemoteCommand", {"cmd": cmd})
        return self.answer("ExecuteRemoteCommandResponse", state, request_id, mark)["data"]


class RemoteCommands(DeviceOperationsTest):
    def test_ping_answers_with_its_output(self):
        mark = self.cloud.mark()
        self.cloud.command("exec %s ping -c 1 127.0.0.1" % SERIAL)
        line = self.cloud.wait_for(r"^EXEC %s r\d+ Completed - (.*)$" % SERIAL, since=mark)
        self.assertIn("1 packets transmitted, 1 packets received", line.group(1))

    def test_programs_outside_the_lists_and_unreadable_commands_are_refused(self):
        data = self.command_answer(["ls", "-l"], "Failed")
        self.assertEqual(data, {"stdout": "",
                                "stderr": "Remote command execution is not allowed: [ls -l]"})
        for cmd in ("ping -c 1 127.0.0.1", ["ping", 1], []):
            data = self.command_answer(cmd, "Failed")
            self.assertEqual(data, {"stdout": "", "stderr": "Failed to parse remote command"})

    def test_shell_syntax_in_arguments_is_never_run(self):
        marker = os.path.join(self.tmp, "ran")
        data = self.command_answer(
            ["ping", "-c", "1", "127.0.0.1; touch %s" % marker, "$(touch %s)" % marker],
            "Completed")
        self.assertEqual(data["stderr"], "exit status 1")
        self.assertFalse(os.path.exists(marker))


class PacketCaptures(DeviceOperationsTest):
    def captures(self):
        return sorted(os.listdir(self.path("/vtrx/logs")))

    def test_capture_reports_progress_then_completion_and_replaces_an_earlier_one(self):
        earlier = "capture_log_2000-01-01_00-00-00.pcap"
        open(self.path("/vtrx/logs/" + earlier), "wb").close()
        request_id, mark = self.request(
            "ExecuteRemoteCommand",
            {"cmd": ["tcpdump", "lo", str(CAPTURE_SECONDS), "icmp"], "seqId": 7})
        started = self.answer("ExecuteRemoteCommandResponse", "Completed", request_id, mark)
        self.assertEqual(started["data"], {"error": "", "message": "Remote command is in-progress.",
                                           "status": "IN_PROGRESS"})
        subprocess.run(["busybox", "ping", "-c", "2", "-i", "0.2", "127.0.0.1"], check=True,
                       stdout=subprocess.DEVNULL)
        self.assertTrue(capture_programs_of(self.agent.proc.pid))
        done = self.answer("PacketCaptureNotify", "Completed", "-", mark)
        self.assertEqual(done["data"], {"error": "",
                                        "message": "Remote command execution is completed.",
                                        "status": "COMPLETED", "seqId": 7})
        self.assertEqual(done["deviceId"], SERIAL)
        self.assertEqual(capture_programs_of(self.agent.proc.pid), [])
        files = [name for name in self.captures() if name.startswith("capture_log_")]
        self.assertEqual(len(files), 1)
        self.assertNotEqual(files[0], earlier)
        self.assertIn("messages", self.captures())
        read = subprocess.run(["tcpdump", "-n", "-r", self.path("/vtrx/logs/" + files[0])],
                              capture_output=True, text=True, check=True)
        self.assertIn("ICMP echo request", read.stdout)

    def test_arguments_that_use_files_or_programs_are_refused(self):
        before = self.captures()
        for args in (["-w", "/tmp/other.pcap"], ["-nz", "gzip"], ["--relinquish-privileges=nobody"],
                     ["port", "80", "-r", "/etc/shadow"]):
            data = self.command_answer(["tcpdump", "lo", "5"] + args, "Failed")
            self.assertEqual(data["status"], "FAILED")
            self.assertIn("is not allowed", data["error"])
        data = self.command_answer(["tcpdump", "lo"], "Failed")
        self.assertEqual(data["error"], "failed to parse remote command")
        self.assertEqual(self.captures(), before)

    def test_two_captures_at_once_start_one(self):
        mark = self.cloud.mark()
        for _ in range(2):
            self.cloud.command("capture %s lo %d" % (SERIAL, CAPTURE_SECONDS))
        self.cloud.wait_for(r"^CAPTURE %s r\d+ IN_PROGRESS " % SERIAL, since=mark)
        refused = self.cloud.wait_for(r"^CAPTURE %s r\d+ FAILED - (.*)$" % SERIAL, since=mark)
        self.assertEqual(refused.group(1), "remote command is already running")
        self.cloud.wait_for(r"^CAPTURE %s - COMPLETED " % SERIAL, since=mark)
        self.assertEqual(self.cloud.count(r"^CAPTURE %s r\d+ IN_PROGRESS " % SERIAL, mark), 1)


if __name__ == "__main__":
    unittest.main()
