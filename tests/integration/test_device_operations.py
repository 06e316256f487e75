"""Remote commands, packet captures and firmware upgrades, end to end: the real binary, vx-cloud,
the sandbox gateway and real peers (BusyBox ping, tcpdump on lo, wget from a local HTTP server).

Durations run at AGENT_TIME_SCALE 0.05: a 40-second capture takes 2 s, its 2-second size check
0.1 s."""
import glob
import hashlib
import http.server
import os
import shutil
import subprocess
import threading
import unittest

from harness import WAIT, RunningAgent, base_env, json_field, wait_until
from test_cloud_link import SCALE, SERIAL, CloudLinkTest
from test_configuration import ConfigurationTest

CAPTURE_SECONDS = 40


def children_named(pid, program):
    """The processes running `program` that are children of the process `pid`."""
    found = []
    for stat in glob.glob("/proc/[0-9]*/stat"):
        try:
            with open(stat) as f:
                fields = f.read().rsplit(")", 1)
        except OSError:
            continue
        name = fields[0].split("(", 1)[1]
        if name == program and int(fields[1].split()[1]) == pid:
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

    def test_a_command_that_never_ends_is_stopped_at_its_limit_and_answered(self):
        # Ten minutes at the test's scale.
        limit = 600 * SCALE
        request_id, mark = self.request("ExecuteRemoteCommand",
                                        {"cmd": ["ping", "127.0.0.1"]})
        line = self.cloud.wait_for(r"^RECV %s ExecuteRemoteCommandResponse Completed %s .*$"
                                   % (SERIAL, request_id), since=mark, timeout=WAIT + limit)
        data = json_field(line.group(0))["data"]
        self.assertTrue(data["stderr"].startswith("timed out after"), data)
        self.assertIn("bytes from 127.0.0.1", data["stdout"])
        wait_until(lambda: not children_named(self.agent.proc.pid, "ping"),
                   "the stopped ping is reaped")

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
        self.assertTrue(children_named(self.agent.proc.pid, "tcpdump"))
        done = self.answer("PacketCaptureNotify", "Completed", "-", mark)
        self.assertEqual(done["data"], {"error": "",
                                        "message": "Remote command execution is completed.",
                                        "status": "COMPLETED", "seqId": 7})
        self.assertEqual(done["deviceId"], SERIAL)
        self.assertEqual(children_named(self.agent.proc.pid, "tcpdump"), [])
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

    def test_a_capture_program_that_fails_on_its_own_is_not_reported_completed(self):
        mark = self.cloud.mark()
        self.cloud.command("capture %s no-such-if0 %d" % (SERIAL, CAPTURE_SECONDS))
        self.cloud.wait_for(r"^CAPTURE %s r\d+ IN_PROGRESS " % SERIAL, since=mark)
        failed = self.cloud.wait_for(r"^CAPTURE %s - FAILED - (.*)$" % SERIAL, since=mark)
        self.assertEqual(failed.group(1), "exit status 1")
        self.assertEqual(self.cloud.count(r"^CAPTURE %s - COMPLETED " % SERIAL, mark), 0)

    def test_two_captures_at_once_start_one(self):
        mark = self.cloud.mark()
        for _ in range(2):
            self.cloud.command("capture %s lo %d" % (SERIAL, CAPTURE_SECONDS))
        self.cloud.wait_for(r"^CAPTURE %s r\d+ IN_PROGRESS " % SERIAL, since=mark)
        refused = self.cloud.wait_for(r"^CAPTURE %s r\d+ FAILED - (.*)$" % SERIAL, since=mark)
        self.assertEqual(refused.group(1), "remote command is already running")
        self.cloud.wait_for(r"^CAPTURE %s - COMPLETED " % SERIAL, since=mark)
        self.assertEqual(self.cloud.count(r"^CAPTURE %s r\d+ IN_PROGRESS " % SERIAL, mark), 1)


class ImageServer:
    """Serves the files of a directory over HTTP on 127.0.0.1. A request for a path under /slow/
    waits until release() is called."""

    def __init__(self, directory):
        released = self.released = threading.Event()

        class Handler(http.server.SimpleHTTPRequestHandler):
            def __init__(self, *args, **kwargs):
                super().__init__(*args, directory=directory, **kwargs)

            def do_GET(self):
                if self.path.startswith("/slow/"):
                    released.wait(WAIT)
                    self.path = self.path[len("/slow"):]
                super().do_GET()

            def log_message(self, *args):
                pass

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.url = "http://127.0.0.1:%d" % self.server.server_address[1]
        self.thread = threading.Thread(target=self.server.serve_forever, daemon=True)
        self.thread.start()

    def release(self):
        self.released.set()

    def stop(self):
        self.release()
        self.server.shutdown()
        self.server.server_close()
        self.thread.join()


class FirmwareUpgrades(DeviceOperationsTest):
    IMAGE = os.urandom(300 * 1024)
    STEPS = [("IN_PROGRESS", "Downloading the new firmware file"),
             ("IN_PROGRESS", "Successfully downloaded the firmware file "),
             ("IN_PROGRESS", "Moving the firmware file to correct location"),
             ("IN_PROGRESS", "Firmware file moved successfully"),
             ("REBOOTING", "Rebooting the device")]

    def setUp(self):
        super().setUp()
        served = os.path.join(self.tmp, "served")
        os.makedirs(os.path.join(served, "images"))
        for name in ("fw.img", "firmware.bin"):
            with open(os.path.join(served, "images", name), "wb") as f:
                f.write(self.IMAGE)
        self.images = ImageServer(served)
        self.addCleanup(self.images.stop)
        self.md5 = hashlib.md5(self.IMAGE).hexdigest()
        self.installed = self.path("/vtrx/tr950fwimage.img")

    def upgrade(self, path, md5=None, size=None):
        """Asks for an upgrade of the URL, or of the path on the image server; returns its request
        id and the mark before it."""
        url = self.images.url + path if path.startswith("/") else path
        data = {"secureDownloadUrl": url, "desiredFirmwareVersion": "3.2.146"}
        if md5 is not None:
            data["downloadMD5"] = md5
        if size is not None:
            data["downloadSize"] = str(size)
        return self.request("UpdateFirmware", data)

    def progress(self, request_id, since):
        """The progress messages of the request after `since`, once its final one has come."""
        self.cloud.wait_for(r"^PROGRESS %s %s (FAILED|REBOOTING) " % (SERIAL, request_id),
                            since=since)
        return [json_field(m.string) for m in self.cloud.matches(
            r"^RECV %s FirmwareUpdateProgress \S+ %s " % (SERIAL, request_id), since)]

    def steps(self, messages):
        return [(m["data"]["actionState"], m["data"]["actionStatus"]) for m in messages]

    def reboots(self):
        return self.calls().count("/vtrx/scripts/reboot.sh")

    def test_an_image_with_the_right_digest_and_size_is_installed_and_the_gateway_rebooted(self):
        for name in ("old1.img", "notes.txt"):
            open(os.path.join(self.workdir, name), "w").close()
        request_id, mark = self.upgrade("/images/fw.img", self.md5, len(self.IMAGE))
        messages = self.progress(request_id, mark)
        self.assertEqual(self.steps(messages), self.STEPS)
        self.assertEqual([(m["state"], m["partial"]) for m in messages],
                         [("Pending", True)] * 4 + [("Completed", False)])
        with open(self.installed, "rb") as f:
            self.assertEqual(f.read(), self.IMAGE)
        self.assertEqual(sorted(os.listdir(self.workdir)), ["notes.txt"])
        self.wait_for_call("/vtrx/scripts/reboot.sh")
        self.assertEqual(self.reboots(), 1)

    def test_each_bad_upgrade_fails_once_and_blocks_no_later_one(self):
        cases = [
            (("/images/fw.img", self.md5.upper(), len(self.IMAGE)),
             "Error while downloading the firmware file"),
            (("/images/fw.img", self.md5, len(self.IMAGE) + 1),
             "Error while downloading the firmware file"),
            (("/images/firmware.bin", None, None), "Unable to Download the file"),
            (("/images/fw.img?token=1", None, None), "Unable to Download the file"),
            (("-O/tmp/vx-hijack.img", None, None), "Unable to Download the file"),
            (("file:///etc/passwd", None, None), "Unable to Download the file"),
            (("", None, None), "Unable to Download the file"),
            ((self.images.url + "/images/", None, None), "Unable to Download the file"),
        ]
        for args, status in cases:
            with self.subTest(url=args[0]):
                request_id, mark = self.upgrade(*args)
                messages = self.progress(request_id, mark)
                final = [m for m in messages if m["data"]["actionState"] != "IN_PROGRESS"]
                self.assertEqual(self.steps(final), [("FAILED", status)])
                self.assertEqual((final[0]["state"], final[0]["partial"]), ("Failed", False))
                self.assertFalse(os.path.exists(self.installed))
                self.assertEqual(os.listdir(self.workdir), [])
        self.assertFalse(os.path.exists("/tmp/vx-hijack.img"))
        request_id, mark = self.upgrade("/images/fw.img", self.md5, len(self.IMAGE))
        self.assertEqual(self.steps(self.progress(request_id, mark)), self.STEPS)
        self.wait_for_call("/vtrx/scripts/reboot.sh")
        self.assertEqual(self.reboots(), 1)

    def test_a_second_upgrade_while_one_runs_is_refused_and_leaves_it_alone(self):
        first_id, first_mark = self.upgrade("/slow/images/fw.img", self.md5)
        self.cloud.wait_for(r"^PROGRESS %s %s IN_PROGRESS " % (SERIAL, first_id), since=first_mark)
        second_id, second_mark = self.upgrade("/images/fw.img", self.md5)
        self.assertEqual(self.steps(self.progress(second_id, second_mark)),
                         [("FAILED", "Unable to Download the file")])
        self.images.release()
        self.assertEqual(self.steps(self.progress(first_id, first_mark)), self.STEPS)
        self.wait_for_call("/vtrx/scripts/reboot.sh")
        self.assertEqual(self.reboots(), 1)


if __name__ == "__main__":
    unittest.main()
