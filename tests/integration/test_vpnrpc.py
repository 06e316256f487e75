"""The VPN admin client (through tests/integration/vpnrpc_probe) against Debian's real bridge.

Runs inside tests/integration/in_vpn_namespace. A server on port 8888 is the far end of the
cascade links."""
import json
import os
import subprocess
import time
import unittest

import softether
from harness import wait_until

PROBE = os.environ.get("VX_VPNRPC_PROBE", "vpnrpc_probe")
SERVER_PORT = 8888
USER, USER_PASSWORD = "u1", "user-Secret-1"


def probe(*args, password="", env=None):
    """Runs one operation; returns (exit code, result or None, log lines)."""
    proc = subprocess.run([PROBE] + list(args), input=(password + "\n").encode(),
                          capture_output=True, env=env, timeout=softether.WAIT * 4)
    # Raw values (addresses, hashes) come as texts of their bytes.
    stdout = proc.stdout.decode(errors="replace")
    result = json.loads(stdout) if proc.returncode == 0 else None
    return proc.returncode, result, stdout + proc.stderr.decode(errors="replace")


class BridgeTest(unittest.TestCase):
    """One far-end server and one bridge for the whole class."""

    @classmethod
    def setUpClass(cls):
        softether.reset_state()
        cls.server = softether.server().start()
        try:
            cls.server.set_listeners([SERVER_PORT])
            cls.server.create_user("DEFAULT", USER, USER_PASSWORD)
            # Local time must not leak into the times the bridge reports.
            os.environ["TZ"] = "Asia/Kolkata"
            cls.bridge = softether.bridge().start()
        except BaseException:
            cls.server.stop()
            raise
        finally:
            os.environ.pop("TZ", None)

    @classmethod
    def tearDownClass(cls):
        cls.bridge.stop()
        cls.server.stop()

    def ok(self, *args, **kwargs):
        code, result, output = probe(*args, **kwargs)
        self.assertEqual(code, 0, output)
        return result

    def cascade(self, name, online=True):
        self.bridge.create_cascade("BRIDGE", name, SERVER_PORT, "DEFAULT", USER, USER_PASSWORD,
                                   online=online)
        self.addCleanup(self.bridge.vpncmd, "CascadeDelete", name, hub="BRIDGE", check=False)


class Replies(BridgeTest):
    def test_secure_nat_option_decodes_whole(self):
        options = self.ok("secure-nat", "BRIDGE")
        # Over one read of the old reader: every element up to the last must be there.
        self.assertGreater(len(json.dumps(options)), 1000)
        self.assertEqual(options["RpcHubName"], ["BRIDGE"])
        for element in ("MacAddress", "Ip", "Mask", "DhcpLeaseIPStart", "DhcpLeaseIPEnd",
                        "DhcpDomainName"):
            self.assertIn(element, options)

    def test_three_sessions(self):
        for i in range(3):
            self.cascade("session-link-%d" % i)
        # Other tests' links and local bridge have sessions of their own.
        wait_until(lambda: len([s for s in self.ok("sessions", "BRIDGE")
                                if s.startswith("SID-LINK-")]) == 3,
                   "three link sessions")

    def test_a_dozen_links_and_their_connect_time(self):
        names = ["a-cascade-link-with-a-long-name-%02d" % i for i in range(12)]
        for name in names:
            self.cascade(name, online=(name == names[0]))
        before = time.time()
        links = wait_until(
            lambda: (lambda ls: ls if any(l["connected"] for l in ls) else None)(
                self.ok("links", "BRIDGE")),
            "the first link to connect")
        self.assertEqual(sorted(l["name"] for l in links), names)
        for link in links:
            self.assertEqual(link["peer"], "127.0.0.1")
        online = [l for l in links if l["connected"]]
        self.assertEqual([l["name"] for l in online], names[:1])
        # Whatever the bridge's time zone: within a minute of the wall clock (a wrong epoch or
        # local time would be hours off).
        self.assertLess(abs(online[0]["connected_time_ms"] / 1000 - before), 60)

        code, _, output = probe("delete-link", "BRIDGE", names[5])
        self.assertEqual(code, 0, output)
        self.assertNotIn(names[5], [l["name"] for l in self.ok("links", "BRIDGE")])

    def test_no_links_is_an_empty_list(self):
        self.assertEqual(self.ok("links", "BRIDGE"), [])

    def test_listeners_flush_and_local_bridge(self):
        self.ok("configure-listeners", "443", "8443")
        self.assertEqual(self.ok("listeners"), {"443": True, "8443": True})
        self.ok("configure-listeners", "443", "992", "1194", "5555")
        self.assertEqual(self.ok("listeners"),
                         {"443": True, "992": True, "1194": True, "5555": True})
        self.assertIsInstance(self.ok("flush"), int)
        self.ok("add-local-bridge", "BRIDGE", "vxtun0", "no-tap")
        bridges = wait_until(
            lambda: (lambda bs: bs if bs and bs[0]["online"] and bs[0]["active"] else None)(
                self.ok("bridges")),
            "the local bridge to come up")
        self.assertEqual(bridges, [{"device": "vxtun0", "hub": "BRIDGE", "online": True,
                                    "active": True, "tap_mode": False}])

class Password(BridgeTest):
    PASSWORD = "admin-Secret-3"

    def setUp(self):
        self.bridge.set_password(self.PASSWORD)
        self.addCleanup(self.bridge.set_password, "")

    def test_right_and_wrong_password(self):
        code, result, output = probe("flush", password=self.PASSWORD)
        self.assertEqual(code, 0, output)
        code, _, output = probe("flush", password="not-" + self.PASSWORD)
        self.assertNotEqual(code, 0)
        self.assertIn("error: Failed to connect err: FAILED to Authenticate with SoftEther Server "
                      "error :", output)
        for secret in (self.PASSWORD, "not-" + self.PASSWORD):
            self.assertNotIn(secret, output)


class ServerAsPeer(unittest.TestCase):
    """A bridge has no users of its own; the server answers the same calls on port 443."""

    @classmethod
    def setUpClass(cls):
        softether.reset_state()
        cls.server = softether.server().start()

    @classmethod
    def tearDownClass(cls):
        cls.server.stop()

    def test_users_and_their_stats(self):
        self.server.create_user("DEFAULT", "tunnel-user", "x-Secret-2")
        code, users, output = probe("users", "DEFAULT")
        self.assertEqual(code, 0, output)
        self.assertEqual(users, ["tunnel-user"])
        code, stats, output = probe("user-stats", "DEFAULT", "tunnel-user")
        self.assertEqual(code, 0, output)
        self.assertEqual(stats, {"loginCount": "0", "sendBroadcastBytes": "0",
                                 "recvBroadcastBytes": "0", "sendUnicastBytes": "0",
                                 "recvUnicastBytes": "0"})


class NoBridge(unittest.TestCase):
    def test_session_setup_times_out(self):
        softether.require_namespace()
        softether.wait_closed(443)
        env = dict(os.environ, AGENT_TIME_SCALE="0.05")
        code, _, output = probe("flush", env=env)
        self.assertNotEqual(code, 0)
        self.assertIn("error: timeout initiating connection", output)
        self.assertIn("Error while connecting to SoftEther: ", output)


if __name__ == "__main__":
    unittest.main()
