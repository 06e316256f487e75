"""Start-up of the real binary: options, refusals, version, state and settings files."""
import json
import os
import subprocess
import tempfile
import time
import unittest

from harness import AGENT, MAKE_SANDBOX, WAIT, SandboxTest, base_env, run_agent


class CommandLine(unittest.TestCase):
    def test_version_prints_record_and_touches_nothing(self):
        with tempfile.TemporaryDirectory() as root:
            code, out, _ = run_agent(["--version", "--root", root], env=base_env(), cwd=root)
            self.assertEqual(code, 0)
            lines = out.split("\n")
            self.assertEqual(len(lines), 6, out)
            for line, prefix in zip(lines, ("Version: ", "BuildId: ", "VcsId: ", "BuildTime: ")):
                self.assertTrue(line.startswith(prefix), out)
            self.assertEqual(lines[4:], ["", ""], "the record ends with an empty line")
            self.assertEqual(os.listdir(root), [])

    def test_missing_required_parameters(self):
        with tempfile.TemporaryDirectory() as tmp:
            root = os.path.join(tmp, "root")
            subprocess.run([MAKE_SANDBOX, root],
                           check=True, stdout=subprocess.DEVNULL)
            code, out, _ = run_agent(["--root", root, "--url", "wss://x/manager"],
                                     env=base_env())
            self.assertEqual(code, 0)
            self.assertIn("Missing required parameters [--cert, --db, --url]\nUsage of ", out)
            self.assertIn("-ws-timeout int", out)

    def test_help_prints_the_usage_on_standard_output(self):
        for flag in ("--help", "-h"):
            with self.subTest(flag=flag):
                code, out, err = run_agent([flag], env=base_env())
                self.assertEqual(code, 0)
                self.assertTrue(out.startswith("Usage of "), out)
                self.assertIn("-ws-timeout int", out)
                self.assertEqual(err, "")

    def test_malformed_command_lines_exit_2(self):
        for args in (["--no-such-option"], ["--ws-timeout=abc"], ["--db"]):
            with self.subTest(args=args):
                code, _, err = run_agent(args, env=base_env())
                self.assertEqual(code, 2)
                self.assertIn("Usage of", err)


class StartUp(SandboxTest):
    def test_first_start_creates_state_and_settings_files(self):
        agent = self.start_agent(env=base_env(WS_TIMEOUT=5))
        agent.wait_for(r"Requested WebSocket timeout too small, clamping to 10 seconds\.\.\.")
        agent.wait_for(r"flagTerm: wss://127\.0\.0\.1:1/streams")
        with open(self.path("/vtrx/bin/agentInfo.json")) as f:
            state = json.load(f)
        self.assertEqual(state, {
            "Connection": {"state": "disabled"},
            "Activation": {"key": "", "status": "NOT_ACTIVATED"},
            "RemoteCommands": {"roCommandsEnabled": "false", "rwCommandsEnabled": "false"},
            "TunnelState": {"connectionName": "", "tunnelAdminState": "enabled",
                            "tunnelOpState": "down"},
        })
        with open(self.path("/opt/vantrex/agent/bin/agent_config_test.ini"), "rb") as f:
            self.assertEqual(f.read(), b"[Stats]\nStatsFrequency = 300")
        for line in ("SERIAL_NUMBER = VXTEST0001", "LATITUDE = 0.000000", "Version = Version: "):
            self.assertIn(line, agent.output())

    def test_a_standard_output_nobody_reads_does_not_end_the_agent(self):
        reader, writer = os.pipe()
        os.close(reader)  # every write to the pipe now fails with EPIPE and raises SIGPIPE
        proc = subprocess.Popen([AGENT] + self.agent_args(), env=base_env(), stdout=writer,
                                stderr=subprocess.DEVNULL)
        os.close(writer)
        self.addCleanup(proc.wait)
        self.addCleanup(proc.kill)
        socket_path = self.path("/var/run/agent.sock")
        deadline = time.monotonic() + WAIT
        while True:  # the local API answers only after the start-up lines were logged
            answer = subprocess.run(["curl", "-sf", "--unix-socket", socket_path,
                                     "http://agent/status"], capture_output=True)
            if answer.returncode == 0 or proc.poll() is not None or time.monotonic() > deadline:
                break
            time.sleep(0.1)
        self.assertIsNone(proc.poll(), "the agent ended: %s" % proc.returncode)
        self.assertEqual(answer.returncode, 0)

    def test_start_with_cloud_management_off_names_the_empty_command(self):
        agent = self.start_agent()
        agent.wait_for(r"verifyConnectCondition string is: $")
        agent.wait_for(r"Error while verifying connect condition, err: "
                       r"Cloud Connect already disabled$")

    def test_restart_forgets_open_tunnel(self):
        state_path = self.path("/vtrx/bin/agentInfo.json")
        os.makedirs(os.path.dirname(state_path), exist_ok=True)
        with open(state_path, "w") as f:
            json.dump({"Connection": {"state": "connected"},
                       "Activation": {"key": "k", "status": "ACTIVATED"},
                       "RemoteCommands": {"roCommandsEnabled": "true", "rwCommandsEnabled": "false"},
                       "TunnelState": {"tunnelAdminState": "disabled", "tunnelOpState": "up",
                                       "connectionName": "sra-1"}}, f)
        agent = self.start_agent()
        agent.wait_for(r"flagFiles: ")
        with open(state_path) as f:
            state = json.load(f)
        self.assertEqual(state["TunnelState"], {"tunnelAdminState": "disabled",
                                                "tunnelOpState": "down", "connectionName": ""})
        self.assertEqual(state["RemoteCommands"]["roCommandsEnabled"], "true")
        self.assertEqual(state["Activation"]["status"], "ACTIVATED")

    def test_unreadable_certificate_file_ends_start_up(self):
        code, out, _ = run_agent(self.agent_args(cert=self.path("/no/such.pem")), env=base_env())
        self.assertEqual(code, 0)
        self.assertIn("Invalid TLS configuration: open ", out)

    def test_serial_number_defaults_to_eth0_address(self):
        if os.geteuid() != 0:
            self.skipTest("needs root for a private network namespace")
        script = ("ip link add eth0 type veth peer name peer0 && ip link set eth0 address 00:1a:2b:3c:4d:5e && "
                  'exec "$0" "$@"')
        args = [a for a in self.agent_args() if not a.startswith("--sn=")]
        proc = subprocess.Popen(["unshare", "--net", "sh", "-c", script, os.environ["VX_AGENT_BIN"]]
                                + args, env=base_env(), stdout=subprocess.PIPE, text=True)
        self.addCleanup(proc.stdout.close)
        try:
            for line in proc.stdout:
                if "SERIAL_NUMBER = " in line:
                    self.assertIn("SERIAL_NUMBER = 00:1a:2b:3c:4d:5e", line)
                    break
            else:
                self.fail("no serial number line")
        finally:
            proc.terminate()
            proc.wait()

    def test_no_eth0_and_no_serial_number_is_refused(self):
        if os.geteuid() != 0:
            self.skipTest("needs root for a private network namespace")
        args = [a for a in self.agent_args() if not a.startswith("--sn=")]
        proc = subprocess.run(["unshare", "--net", os.environ["VX_AGENT_BIN"]] + args,
                              env=base_env(), capture_output=True, text=True, timeout=30)
        self.assertEqual(proc.returncode, 0)
        self.assertIn("Unable to get interface eth0: ", proc.stdout)
        self.assertIn("A serial number is required\n", proc.stdout)


if __name__ == "__main__":
    unittest.main()
