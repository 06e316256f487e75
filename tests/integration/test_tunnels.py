"""Tunnels end to end: the real agent drives Debian's SoftEther VPN Bridge (through the sandbox's
/sbin/vpnbridge and /sbin/vpncmd) and opens cascade connections to a SoftEther VPN Server on the
same private network, as the cloud asks through vx-cloud.

Runs only inside tests/integration/in_vpn_namespace, whose veth pair gives the bridge its tunnel
interface (vxtun0)."""
import json
import os
import re
import threading
import unittest

import softether
from harness import Cloud, SandboxTest, WAIT, base_env, json_field, wait_until

SERIAL = "VXTEST0001"
# Real time: the bridge, vpncmd and the far server are real programs, whose start-up and answers
# take what they take on a loaded machine; scaled limits made them fail there.
SCALE = 1
PING_PERIOD = 1
# The far end: a VPN server with a hub that cascades log in to.
FAR_PORT = 8443
FAR_HUB = "DEFAULT"
FAR_USER = "tunneluser"
FAR_PASSWORD = "casc4de-pass"
BRIDGE_PASSWORD = "br1dge-s3cret"


def processes(name):
    """Process ids whose name is `name` (in this namespace every process is the test's own)."""
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/status" % entry) as f:
                if f.readline().rstrip("\n") == "Name:\t" + name:
                    found.append(int(entry))
        except OSError:
            pass
    return found


def command_lines():
    lines = []
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open("/proc/%s/cmdline" % entry, "rb") as f:
                    lines.append(f.read().replace(b"\0", b" ").decode(errors="replace"))
            except OSError:
                pass
    return lines


def reap_stopped_bridges(stop):
    """The bridge's service leaves its process to init when it stops; in this namespace the test
    runner is init, and an unreaped bridge would still count as running. Reaps those alone, so
    that no other child's exit status is taken from its owner."""
    while not stop.wait(0.05):
        for pid in processes("vpnbridge"):
            try:
                with open("/proc/%d/stat" % pid) as f:
                    zombie = f.read().rsplit(")", 1)[1].split()[0] == "Z"
                if zombie:
                    os.waitpid(pid, os.WNOHANG)
            except (OSError, ChildProcessError):
                pass


def stop_bridge_processes():
    """Bridges the agent started are daemons re-parented to us: stopped by their process ids."""
    softether._stop_pids(processes("vpnbridge"), timeout=WAIT / 2)


def open_commands(name):
    """What the cloud sends for a cascade to the far server, comma-separated."""
    return ",".join([
        "Hub BRIDGE",
        "CascadeCreate %s /SERVER:127.0.0.1:%d /HUB:%s /USERNAME:%s" % (name, FAR_PORT, FAR_HUB,
                                                                       FAR_USER),
        "CascadePasswordSet %s /PASSWORD:%s /TYPE:standard" % (name, FAR_PASSWORD),
        "CascadeOnline " + name,
    ])


# One far server and one reaper for the module: the server keeps its listeners in its
# configuration, so a second start would no longer listen where start() looks.
FAR = None
REAPER_STOP = threading.Event()
REAPER = threading.Thread(target=lambda: reap_stopped_bridges(REAPER_STOP), daemon=True)


def setUpModule():
    global FAR
    softether.require_namespace()
    REAPER.start()
    FAR = softether.server().start()
    FAR.set_listeners([FAR_PORT])
    FAR.create_user(FAR_HUB, FAR_USER, FAR_PASSWORD)


def tearDownModule():
    if FAR is not None:
        FAR.stop()
    REAPER_STOP.set()
    REAPER.join()


class TunnelTest(SandboxTest):
    def setUp(self):
        super().setUp()
        self.addCleanup(stop_bridge_processes)
        self.cloud = Cloud(self.certs, ping_period=PING_PERIOD)
        self.addCleanup(self.cloud.stop)
        self.set_setting("agent/cloudmanaged", "true")

    def start_tunnel_agent(self, no_tunnel="0", **env):
        agent = self.start_agent(
            self.agent_args(url=self.cloud.url),
            base_env(AGENT_TIME_SCALE=SCALE, AGENT_NO_TUNNEL=no_tunnel,
                     TUNNEL_PORT_FOR_DEVICES="vxtun0", **env))
        self.cloud.wait_for(r"^REGISTERED %s " % SERIAL, timeout=3 * WAIT)
        return agent

    def request(self, line, answer):
        """Sends a vx-cloud command; waits for the TUNNEL line of its answer."""
        mark = self.cloud.mark()
        self.cloud.command(line)
        return self.cloud.wait_for(r"^TUNNEL %s r\d+ %s$" % (SERIAL, answer), timeout=3 * WAIT,
                                   since=mark)

    def open(self, name, kind="", answer="open success"):
        return self.request("tunnel open %s %s %s %s" % (SERIAL, name, kind, open_commands(name)),
                            answer)

    def far_sessions(self):
        """How many cascades are logged in at the far server."""
        out = FAR.vpncmd("SessionList", hub=FAR_HUB)
        return len(re.findall(r"^User Name\s*\|%s\s*$" % FAR_USER, out, re.M))

    def wait_far_sessions(self, count):
        wait_until(lambda: self.far_sessions() == count,
                   "%d cascade sessions at the far server" % count, timeout=3 * WAIT)

    def saved_tunnels(self):
        with open(self.path("/vtrx/bin/vx-tunnel.json")) as f:
            state = json.load(f)["CascadeConnections"]
        return None if state is None else [c["Name"] for c in state]

    def allow_tunnel(self):
        mark = self.cloud.mark()
        self.cloud.command("stats " + SERIAL)
        line = self.cloud.wait_for(r"^RECV %s StatsNotify Completed .*" % SERIAL, since=mark)
        return json_field(line.group(0))["data"]["allowTunnel"]


class OpenAndClose(TunnelTest):
    def test_open_reaches_the_far_end_and_close_ends_it(self):
        agent = self.start_tunnel_agent()
        agent.wait_for("SoftEther bridge configured successfully.")
        self.assertTrue(self.allow_tunnel())

        self.open("t1")
        self.wait_far_sessions(1)
        self.assertEqual(self.saved_tunnels(), ["t1"])
        with open(self.path("/vtrx/bin/vx-tunnel.json")) as f:
            created = json.load(f)["CascadeConnections"][0]
        self.assertRegex(created["Created"],
                         r"^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d{1,9})?(Z|[+-]\d\d:\d\d)$")

        mark = agent.mark()
        self.request("tunnel close %s t1" % SERIAL, "close success")
        agent.wait_for(r"Last active connection was deleted", since=mark)
        self.wait_far_sessions(0)
        self.assertEqual(self.saved_tunnels(), [])
        wait_until(lambda: not processes("vpnbridge"), "the bridge process to stop")

    def test_a_third_tunnel_of_a_kind_evicts_the_oldest(self):
        agent = self.start_tunnel_agent()
        agent.wait_for("SoftEther bridge configured successfully.")
        for name, kind in (("p1", "pdn"), ("s1", ""), ("s2", "sra"), ("s3", "")):
            self.open(name, kind)
        self.assertEqual(self.saved_tunnels(), ["s3", "s2", "p1"])
        # The evicted link is gone from the bridge, so its cascade leaves the far server.
        self.wait_far_sessions(3)

    def test_invalid_requests_and_failing_commands_are_answered_failed(self):
        agent = self.start_tunnel_agent()
        agent.wait_for("SoftEther bridge configured successfully.")
        self.request('request %s OpenTunnel {"ConnectionName":"t1","BridgeCommand":"[Hub BRIDGE]",'
                     '"ConnectionType":"PDN"}' % SERIAL, "open failed")
        self.request('request %s OpenTunnel {"ConnectionName":7,"BridgeCommand":"[Hub BRIDGE]"}'
                     % SERIAL, "open failed")
        self.request("tunnel close %s nosuch" % SERIAL, "close failed")
        # The bridge refuses a command: the answer says so, and the tunnel stays registered.
        self.request("tunnel open %s t2 Hub BRIDGE,CascadeOnline t2" % SERIAL, "open failed")
        self.assertEqual(self.saved_tunnels(), ["t2"])
        with open(self.path("/vtrx/bin/agentInfo.json")) as f:
            self.assertEqual(json.load(f)["TunnelState"]["tunnelOpState"], "failed")


class LostLinkAndRestart(TunnelTest):
    def test_a_lost_cloud_link_closes_every_tunnel(self):
        agent = self.start_tunnel_agent()
        agent.wait_for("SoftEther bridge configured successfully.")
        self.open("t1")
        self.open("t2", "pdn")
        self.wait_far_sessions(2)
        mark = agent.mark()
        self.cloud.command("drop " + SERIAL)
        agent.wait_for(r"Closing all tunnels\.\.\.", since=mark)
        self.wait_far_sessions(0)
        wait_until(lambda: self.saved_tunnels() is None, "the saved tunnels to be emptied")

    def test_a_restart_deletes_every_link_it_finds(self):
        # A dozen links left behind, as by an agent that died with tunnels open.
        bridge = softether.bridge().start()
        try:
            for i in range(12):
                bridge.create_cascade("BRIDGE", "stale%d" % i, FAR_PORT, FAR_HUB, FAR_USER,
                                      FAR_PASSWORD, online=False)
        finally:
            bridge.stop()
        agent = self.start_tunnel_agent()
        agent.wait_for("SoftEther bridge configured successfully.")
        self.assertIsNone(self.saved_tunnels(), "the state discarded at start")
        self.open("fresh")
        links = softether.Program(softether.BRIDGE_BIN).vpncmd("CascadeList", hub="BRIDGE")
        self.assertNotIn("stale", links)
        self.assertIn("fresh", links)


class Password(TunnelTest):
    def test_a_password_protected_bridge_never_shows_its_password(self):
        bridge = softether.bridge().start()
        try:
            bridge.set_password(BRIDGE_PASSWORD)
        finally:
            bridge.stop()
        try:
            agent = self.start_tunnel_agent(VPN_PASSWORD=BRIDGE_PASSWORD)
            agent.wait_for("SoftEther bridge configured successfully.")
            self.open("t1")
            self.wait_far_sessions(1)
            for line in command_lines():
                self.assertNotIn(BRIDGE_PASSWORD, line)
                self.assertNotIn(FAR_PASSWORD, line)
            self.request("tunnel close %s t1" % SERIAL, "close success")
            self.assertNotIn(BRIDGE_PASSWORD, agent.output())
            self.assertNotIn(FAR_PASSWORD, agent.output())
        finally:
            # The next test's bridge has no password.
            for agent in self.agents:
                agent.stop()
            stop_bridge_processes()
            bridge = softether.bridge().start()
            bridge.password = BRIDGE_PASSWORD
            bridge.set_password("")
            bridge.stop()


class NoTunnel(TunnelTest):
    def test_no_tunnel_never_starts_the_bridge(self):
        # The bridge's service control records every call before it does its work.
        calls = os.path.join(self.tmp, "vpnbridge-calls")
        control = self.path("/sbin/vpnbridge")
        os.unlink(control)
        with open(control, "w") as f:
            f.write('#!/bin/sh\necho "$*" >> %s\nexec /usr/bin/vpnbridge "$@"\n' % calls)
        os.chmod(control, 0o755)

        agent = self.start_tunnel_agent(no_tunnel="1")
        agent.wait_for("Skipping tunnel setup")
        self.assertFalse(self.allow_tunnel())
        self.open("t1", answer="open failed")
        self.request("tunnel close %s t1" % SERIAL, "close failed")
        mark, cloud_mark = agent.mark(), self.cloud.mark()
        self.cloud.command("drop " + SERIAL)
        agent.wait_for(r"Closing all tunnels\.\.\.", since=mark)
        self.cloud.wait_for(r"^REGISTERED %s " % SERIAL, since=cloud_mark)
        self.assertFalse(os.path.exists(calls), "the bridge's service control was run")


if __name__ == "__main__":
    unittest.main()
