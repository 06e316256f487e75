"""The benchmarks' own set-up (bench/peers.py) against the real agent and vx-cloud: a benchmark
that measures a relay measures a link that stays up as it would with the real cloud."""
import os
import re
import shutil
import sys
import tempfile
import time
import unittest

from harness import EMULATOR, SOURCE_DIR, WAIT

sys.path.insert(0, os.path.join(SOURCE_DIR, "bench"))
import peers  # noqa: E402

# vx-cloud sits at tools/cloudsim/ of the build that the agent under test comes from.
BUILD = os.path.dirname(os.path.dirname(os.path.dirname(
    os.path.abspath(os.environ.get("VX_CLOUD_BIN", "vx-cloud")))))
SCALE = 0.05
# The /manager read deadline at that scale: 30 s of ws-timeout.
READ_DEADLINE = 30 * SCALE
READY = b"READY"
LINE = b"0123456789abcdefghijklmnopqrstu\n"


@unittest.skipIf(EMULATOR, "the benchmarks run the binaries directly")
class BenchCloud(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="vx-bench-peers-")
        self.agent = None

    def tearDown(self):
        if self.agent:
            self.agent.stop()
        shutil.rmtree(self.tmp, ignore_errors=True)

    def round_trip(self, console):
        """LINE through the session and back; fails when the session ends instead."""
        console.write(LINE)
        got = console.read_until(rb"(%s)|^SHELL \S+ \S+ ended.*$" % re.escape(LINE), timeout=WAIT)
        if not got.group(1):
            self.fail("the session ended: %r; agent log:\n%s" % (got.group(0), self.agent_log()))

    def agent_log(self):
        with open(os.path.join(self.tmp, "agent.log"), errors="replace") as f:
            return "".join(line for line in f if re.search(r"Error |timeout", line))

    def test_relay_outlasts_the_manager_read_deadline(self):
        # The relay is on /streams; only the cloud's pings renew the /manager read deadline.
        self.agent = peers.Agent(BUILD, self.tmp, login="/bin/stty raw -echo; printf %s; "
                                 "exec /bin/cat" % READY.decode(), time_scale=SCALE)
        console = self.agent.console
        console.write(b"shell %s\n" % peers.SERIAL.encode())
        console.read_until(rb"^SHELL %s \S+ started\n" % peers.SERIAL.encode(), timeout=WAIT)
        console.read_until(READY, timeout=WAIT)
        until = time.monotonic() + 3 * READ_DEADLINE
        while time.monotonic() < until:
            self.round_trip(console)
        self.round_trip(console)


if __name__ == "__main__":
    unittest.main()
