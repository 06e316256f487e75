"""The GPS receiver, end to end: the real binary with --gps, and a socat pseudo-terminal pair
linked at the receiver's device path in the sandbox, fed NMEA lines by the test.

Durations run at AGENT_TIME_SCALE 0.01: the five-minute update period is 3 s."""
import os
import select
import shutil
import subprocess
import unittest

from harness import WAIT, SandboxTest, base_env, wait_until

SCALE = 0.01
FIRST = ("$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*47",
         "48.117300", "11.516667")
# About 100 m and about 1 km north of the first fix.
NEAR = ("$GPGGA,124019,4807.092,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*00", "48.118200")
FAR = ("$GPGGA,124519,4807.578,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*00", "48.126300")
DATE = "$GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W*6A"


@unittest.skipUnless(shutil.which("socat"), "socat is not installed")
class Receiver(SandboxTest):
    def setUp(self):
        super().setUp()
        self.device = self.path("/dev/ttyUSB1")
        feed = os.path.join(self.tmp, "feed")
        self.socat = subprocess.Popen(
            ["socat", "pty,link=%s,raw,echo=0" % self.device, "pty,link=%s,raw,echo=0" % feed],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.addCleanup(self.stop_socat)
        wait_until(lambda: os.path.exists(self.device) and os.path.exists(feed), "the pty pair")
        self.feed = os.open(feed, os.O_RDWR | os.O_NOCTTY)
        self.addCleanup(os.close, self.feed)

    def stop_socat(self):
        self.socat.terminate()
        self.socat.wait()

    def received(self, text):
        """Waits until the receiver has been sent `text`."""
        seen = b""
        while text.encode() not in seen:
            ready, _, _ = select.select([self.feed], [], [], WAIT)
            if not ready:
                raise AssertionError("the receiver got %r, not %r" % (seen, text))
            seen += os.read(self.feed, 4096)

    def send(self, *lines):
        os.write(self.feed, "".join(line + "\r\n" for line in lines).encode())

    def setting(self, name):
        for line in self.cfg("dump").stdout.splitlines():
            if line.startswith(name + "="):
                return line.split("=", 1)[1]
        return None

    def written_latitudes(self):
        with open(self.path("/var/log/gateway-calls.log")) as f:
            return [line.split()[-1] for line in f.read().splitlines()
                    if line.startswith("/vtrx/bin/cfgModify set gps/latitude ")]

    def test_first_fix_at_once_then_only_moves_of_more_than_640_m(self):
        self.start_agent(self.agent_args(gps="true"), base_env(AGENT_TIME_SCALE=SCALE))
        self.received("$GPS_START\n")
        # Positions without a date are never written.
        self.send(FIRST[0], DATE, FIRST[0])
        # The timestamp is written last.
        wait_until(lambda: self.setting("gps/timestamp") == "Tue, 23 Mar 2094 12:35:19 UTC",
                   "the first fix")
        self.assertEqual(self.setting("gps/latitude"), FIRST[1])
        self.assertEqual(self.setting("gps/longitude"), FIRST[2])
        self.send(NEAR[0])
        self.send(FAR[0])
        wait_until(lambda: self.setting("gps/timestamp") == "Tue, 23 Mar 2094 12:45:19 UTC",
                   "the move of 1 km")
        self.assertEqual(self.setting("gps/latitude"), FAR[1])
        self.assertNotIn(NEAR[1], self.written_latitudes())

    def test_without_the_option_the_device_is_left_alone(self):
        agent = self.start_agent(self.agent_args(), base_env(AGENT_TIME_SCALE=SCALE))
        # The configuration's start-up comes after every service has started.
        agent.wait_for(r"Watching directory: ")
        self.assertNotIn("Started GPS service.", agent.output())
        self.assertEqual(select.select([self.feed], [], [], 0)[0], [])

    def test_the_device_is_reopened_after_it_goes_away(self):
        agent = self.start_agent(self.agent_args(gps="true"), base_env(AGENT_TIME_SCALE=SCALE))
        self.received("$GPS_START\n")
        self.stop_socat()
        agent.wait_for(r"Unable to open %s" % self.device)
        self.setUp_pair_again()
        self.received("$GPS_START\n")

    def setUp_pair_again(self):
        feed = os.path.join(self.tmp, "feed2")
        self.socat = subprocess.Popen(
            ["socat", "pty,link=%s,raw,echo=0" % self.device, "pty,link=%s,raw,echo=0" % feed],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wait_until(lambda: os.path.exists(feed), "the second pty pair")
        self.feed = os.open(feed, os.O_RDWR | os.O_NOCTTY)
        self.addCleanup(os.close, self.feed)


if __name__ == "__main__":
    unittest.main()
