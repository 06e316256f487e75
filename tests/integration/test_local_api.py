"""The local status API and the cloud's activation requests, end to end."""
import json
import os
import stat
import subprocess
import time
import unittest

from harness import WAIT, SandboxTest, base_env
from test_cloud_link import SERIAL
from test_configuration import ConfigurationTest


def curl(socket_path, path):
    out = subprocess.run(["curl", "-sS", "-i", "--unix-socket", socket_path, "http://agent" + path],
                         check=True, capture_output=True, text=True, timeout=20).stdout
    head, _, body = out.partition("\n\n")  # text mode reads CRLF as LF
    return head, body


def wait_for_socket(path):
    """Waits until a socket stands at the path: the agent is listening there."""
    deadline = time.monotonic() + WAIT
    while True:
        try:
            if stat.S_ISSOCK(os.lstat(path).st_mode):
                return
        except FileNotFoundError:
            pass
        if time.monotonic() > deadline:
            raise AssertionError("no socket at %s" % path)
        time.sleep(0.02)


class StatusApi(SandboxTest):
    def test_status_and_logs_over_the_unix_socket(self):
        socket_path = self.path("/var/run/agent.sock")
        os.makedirs(os.path.dirname(socket_path), exist_ok=True)
        subprocess.run(["python3", "-c", "import socket,sys; s=socket.socket(socket.AF_UNIX);"
                        "s.bind(sys.argv[1])", socket_path], check=True)  # a stale socket
        agent = self.start_agent()
        agent.wait_for(r"Successfully started local server")
        wait_for_socket(socket_path)
        head, body = curl(socket_path, "/status")
        self.assertIn("Content-Type: application/json; charset=utf-8", head)
        status = json.loads(body)
        self.assertEqual(list(status), ["Connection", "Activation", "RemoteCommands",
                                        "TunnelState"])
        self.assertEqual(status["Activation"], {"key": "", "status": "NOT_ACTIVATED"})
        with open(self.path("/vtrx/logs/messages")) as f:
            messages = f.read()
        head, body = curl(socket_path, "/logs")
        self.assertIn("Content-Type: application/json; charset=utf-8", head)
        self.assertEqual(json.loads(body), {"logs": messages, "stderr": ""})

    def test_a_file_left_at_the_socket_path_gives_way_to_the_socket(self):
        socket_path = self.path("/var/run/agent.sock")
        os.makedirs(os.path.dirname(socket_path), exist_ok=True)
        with open(socket_path, "w") as f:
            f.write("left over\n")
        agent = self.start_agent()
        agent.wait_for(r"Successfully started local server")
        wait_for_socket(socket_path)
        head, body = curl(socket_path, "/status")
        self.assertTrue(head.startswith("HTTP/1.1 200 OK"), head)
        self.assertEqual(json.loads(body)["Connection"], {"state": "disabled"})
        self.assertNotIn("Failed to open unix socket", agent.output())

    def test_other_schemes_are_refused_and_the_agent_runs_on(self):
        agent = self.start_agent(self.agent_args(api="ftp://127.0.0.1:21"), base_env())
        agent.wait_for(r"flagTerm: ")
        self.assertFalse(os.path.exists(self.path("/var/run/agent.sock")))


class Activation(ConfigurationTest):
    def test_activation_is_recorded_without_showing_the_key(self):
        key = "KEY-7f3a9c1e"
        request_id, mark = self.request("SetActivation",
                                        {"activationKey": key, "activationState": "ACTIVATED"})
        answer = self.answer("SetActivationResponse", "Completed", request_id, mark)
        self.assertIsNone(answer["data"])
        with open(self.path("/vtrx/bin/agentInfo.json")) as f:
            self.assertEqual(json.load(f)["Activation"], {"key": key, "status": "ACTIVATED"})
        self.assertNotIn(key, self.agent.output())

    def test_deactivation_switches_cloud_management_off(self):
        mark = self.cloud.mark()
        self.cloud.command("request %s SetActivation %s" % (SERIAL, json.dumps(
            {"activationKey": "", "activationState": "NOT_ACTIVATED"})))
        self.cloud.wait_for(r"^RECV %s DeactivateAgent Completed - " % SERIAL, since=mark)
        self.cloud.wait_for(r"^CLOSED %s" % SERIAL, since=mark)
        self.assertIn("agent/cloudmanaged=false", self.cfg("dump").stdout)

    def test_not_activated_with_a_key_is_only_recorded(self):
        request_id, mark = self.request("SetActivation",
                                        {"activationKey": "K1", "activationState": "NOT_ACTIVATED"})
        self.answer("SetActivationResponse", "Completed", request_id, mark)
        self.assertIn("agent/cloudmanaged=true", self.cfg("dump").stdout)
        self.assertEqual(self.cloud.count(r"^CLOSED ", since=mark), 0)


if __name__ == "__main__":
    unittest.main()
