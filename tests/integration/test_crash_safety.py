"""The agent killed with SIGKILL at random moments while it writes its files: the agent state file,
its settings file and the tunnel state file must each hold either what they held before or a whole
new content, both after the kill and for any reader while the agent runs.

The settings file is written when missing and the tunnel state file at every start, so each round
starts a fresh agent; a cloud that keeps activating the device with new keys makes the agent
rewrite its state file over and over until the kill. VX_KILL_ROUNDS sets the number of rounds.
"""
import json
import os
import random
import signal
import subprocess
import threading
import time
import unittest

from harness import AGENT, EMULATOR, Cloud, SandboxTest, base_env

SERIAL = "VXTEST0001"
ROUNDS = int(os.environ.get("VX_KILL_ROUNDS", "200"))
SCALE = 0.05
SETTINGS = "/opt/vantrex/agent/bin/agent_config_test.ini"
STATE = "/vtrx/bin/agentInfo.json"
TUNNELS = "/vtrx/bin/vx-tunnel.json"
DEFAULT_SETTINGS = "[Stats]\nStatsFrequency = 300"
# A tunnel state as a previous run leaves it; every start replaces it with an empty one.
OLD_TUNNELS = ('{"CascadeConnections":[{"Name":"left-over","Created":"2024-03-05T07:08:09Z",'
               '"IsPDN":false}]}\n')
STATE_MEMBERS = {"Connection", "Activation", "RemoteCommands", "TunnelState"}


def read(path):
    try:
        with open(path) as f:
            return f.read()
    except FileNotFoundError:
        return None


def whole_state(text):
    """Why the agent state file's text is not a whole record; None when it is."""
    try:
        record = json.loads(text)
    except ValueError as e:
        return "not JSON (%s): %r" % (e, text)
    if not isinstance(record, dict) or set(record) != STATE_MEMBERS:
        return "not a whole record: %r" % text
    return None


class Watcher:
    """Reads the three files over and over from a thread of its own while the agent runs, as the
    gateway's other programs may, and keeps every content that is neither old nor whole."""

    def __init__(self, check):
        self._check = check
        self._stop = threading.Event()
        self.faults = []
        self._thread = threading.Thread(target=self._run, daemon=True)
        self._thread.start()

    def _run(self):
        while not self._stop.is_set() and len(self.faults) < 10:
            fault = self._check()
            if fault:
                self.faults.append(fault)

    def stop(self):
        self._stop.set()
        self._thread.join()


class KilledWhileWriting(SandboxTest):
    def setUp(self):
        super().setUp()
        self.cloud = Cloud(self.certs, ping_period=0.2)
        self.addCleanup(self.cloud.stop)
        self.set_setting("agent/cloudmanaged", "true")
        self.keys = 0

    def start(self):
        return subprocess.Popen(EMULATOR + [AGENT] + self.agent_args(url=self.cloud.url),
                                env=base_env(AGENT_TIME_SCALE=SCALE), stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL)

    def activate_until(self, stop):
        """Activates the device with a new key every few milliseconds: each one rewrites the agent
        state file."""
        while not stop.is_set():
            self.keys += 1
            self.cloud.command("activate %s key%d" % (SERIAL, self.keys))
            time.sleep(0.01)

    def check_files(self, old_state, new_tunnels):
        """What is wrong with the files now; None when nothing is."""
        settings = read(self.path(SETTINGS))
        if settings not in (None, DEFAULT_SETTINGS):
            return "settings file holds %r" % settings
        tunnels = read(self.path(TUNNELS))
        if tunnels not in (OLD_TUNNELS, new_tunnels):
            return "tunnel state file holds %r" % tunnels
        state = read(self.path(STATE))
        if state != old_state:
            if state is None:
                return "agent state file is gone"
            fault = whole_state(state)
            if fault:
                return "agent state file: " + fault
        return None

    def prepare_round(self):
        """The files as a previous run left them; the settings file missing, so it is written."""
        if os.path.exists(self.path(SETTINGS)):
            os.remove(self.path(SETTINGS))
        with open(self.path(TUNNELS), "w") as f:
            f.write(OLD_TUNNELS)
        return read(self.path(STATE))

    def test_every_file_is_old_or_whole_after_each_kill(self):
        # A first run that ends on its own terms: how long registering takes, and what the agent
        # writes.
        self.prepare_round()
        started = time.monotonic()
        mark = self.cloud.mark()
        agent = self.start()
        self.cloud.wait_for(r"^REGISTERED %s " % SERIAL, since=mark)
        registered = time.monotonic() - started
        agent.send_signal(signal.SIGTERM)
        agent.wait(timeout=20)
        new_tunnels = read(self.path(TUNNELS))
        self.assertNotEqual(new_tunnels, OLD_TUNNELS)
        self.assertEqual(read(self.path(SETTINGS)), DEFAULT_SETTINGS)
        self.assertIsNone(whole_state(read(self.path(STATE))))

        rng = random.Random(os.environ.get("VX_KILL_SEED", "1"))
        for round_number in range(ROUNDS):
            old_state = self.prepare_round()
            check = lambda: self.check_files(old_state, new_tunnels)
            watcher = Watcher(check)
            stop_activating = threading.Event()
            activator = threading.Thread(target=self.activate_until, args=(stop_activating,),
                                         daemon=True)
            agent = self.start()
            activator.start()
            # From the first instant of start-up to well into the rewrites after registering.
            time.sleep(rng.uniform(0, registered * 1.5 + 0.3))
            agent.kill()
            agent.wait(timeout=20)
            stop_activating.set()
            activator.join()
            watcher.stop()
            self.assertEqual(watcher.faults, [], "round %d, while the agent ran" % round_number)
            self.assertIsNone(check(), "round %d, after the kill" % round_number)


if __name__ == "__main__":
    unittest.main()
