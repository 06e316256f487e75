"""The remote shell end to end: vx-cloud's `shell` in tmux, as an operator uses it, and the
sessions a lost cloud link ends."""
import os
import re
import shutil
import signal
import subprocess
import time
import unittest

from harness import CLOUD, Cloud, SandboxTest, base_env, wait_until

SERIAL = "VXTEST0001"
SCALE = 0.05
# Pings keep the /manager link up at this scale (its read deadline is 1.5 s).
PING_PERIOD = 0.3


def login_children(agent_pid):
    """The agent's login programs as `ps` shows them, zombies included: (pid, state, command)."""
    out = subprocess.run(["ps", "-o", "pid=,stat=,args=", "--ppid", str(agent_pid)],
                         capture_output=True, text=True).stdout
    children = [line.split(None, 2) for line in out.splitlines() if line.strip()]
    return [c for c in children if len(c) == 3 and "login" in c[2]]


class ShellTest(SandboxTest):
    def start_linked_agent(self, url):
        self.set_setting("agent/cloudmanaged", "true")
        return self.start_agent(self.agent_args(url=url), base_env(AGENT_TIME_SCALE=SCALE))

    def assert_no_login_left(self, agent):
        try:
            wait_until(lambda: not login_children(agent.proc.pid), "the login program to be reaped")
        except AssertionError:
            raise AssertionError("still there: %s" % login_children(agent.proc.pid))


@unittest.skipUnless(shutil.which("tmux"), "tmux is not installed")
class ShellInTmux(ShellTest):
    """vx-cloud runs in a tmux pane of its own; keys go in with send-keys and the screen is read
    back with capture-pane."""

    def setUp(self):
        super().setUp()
        self.socket = os.path.join(self.tmp, "tmux")
        # The terminal's modes once vx-cloud has ended are kept in a file, since the terminal goes
        # with the pane's last process.
        self.modes_after = os.path.join(self.tmp, "modes-after")
        cloud = "%s --port 0 --ping-period %s --cert %s --key %s" % (
            CLOUD, PING_PERIOD, os.path.join(self.certs, "server.pem"),
            os.path.join(self.certs, "server.key"))
        self.tmux("new-session", "-d", "-s", "cloud", "-x", "100", "-y", "30",
                  "%s; stty -g > %s" % (cloud, self.modes_after))
        self.tmux("set-option", "-t", "cloud", "remain-on-exit", "on")

    def tearDown(self):
        # Before the sandbox, which holds the server's socket, goes.
        subprocess.run(["tmux", "-S", self.socket, "kill-server"], capture_output=True)
        super().tearDown()

    def tmux(self, *args):
        return subprocess.run(["tmux", "-S", self.socket] + list(args), check=True,
                              capture_output=True, text=True).stdout

    def screen(self):
        return self.tmux("capture-pane", "-p", "-t", "cloud", "-S", "-200")

    def wait_screen(self, pattern, since=0):
        """The match of `pattern` on the screen, past `since` characters of it."""
        try:
            return wait_until(lambda: re.search(pattern, self.screen()[since:], re.M),
                              "%r on the screen" % pattern)
        except AssertionError:
            log = "\n".join(l for a in self.agents for l in a.output().splitlines()
                            if re.search(r"Kill|session|Session|rror|terminal|Unknown", l))
            raise AssertionError("no %r on the screen:\n%s\n%s" % (pattern, self.screen(), log))

    def keys(self, *keys):
        self.tmux("send-keys", "-t", "cloud", *keys)

    def line(self, text):
        self.keys("-l", text)
        self.keys("Enter")

    def terminal_modes(self):
        """The modes of the pane's terminal, without its size."""
        tty = self.tmux("display-message", "-p", "-t", "cloud", "#{pane_tty}").strip()
        return subprocess.run(["stty", "-F", tty, "-g"], check=True, capture_output=True,
                              text=True).stdout

    def test_login_commands_resize_and_logout(self):
        port = int(self.wait_screen(r"^LISTENING (\d+)$").group(1))
        agent = self.start_linked_agent("wss://127.0.0.1:%d/manager" % port)
        self.wait_screen(r"^REGISTERED %s " % SERIAL)
        cooked = self.terminal_modes()

        self.line("shell " + SERIAL)
        # capture-pane drops the blanks at the end of a line.
        self.wait_screen(r"gateway login:$")
        self.line("admin")
        self.wait_screen(r"Password:$")
        self.line("admin")
        self.wait_screen(r"^gateway#$")
        self.line("stty size")
        self.wait_screen(r"^30 100\s*$")

        self.tmux("resize-window", "-t", "cloud", "-x", "90", "-y", "25")
        # The resize reaches the device on its own; the command shows when it has.
        wait_until(lambda: (self.line("stty size"), time.sleep(0.2),
                            re.search(r"^25 90\s*$", self.screen(), re.M))[2],
                   "the new size on the device")
        self.line("echo $TERM-$((6*7))")
        self.wait_screen(r"^xterm-42\s*$")

        self.line("exit")
        self.wait_screen(r"^SHELL %s \S+ ended closed$" % SERIAL)
        self.assertEqual(self.terminal_modes(), cooked, "the terminal is restored")
        # The console takes commands again.
        self.line("devices")
        self.wait_screen(r"^DEVICE %s " % SERIAL)
        self.assert_no_login_left(agent)
        with open(self.path("/var/log/gateway-calls.log")) as f:
            self.assertIn("/bin/login -p -h support\n", f.read())

    def test_a_signal_ends_the_shell_and_vx_cloud_with_the_terminal_restored(self):
        port = int(self.wait_screen(r"^LISTENING (\d+)$").group(1))
        self.start_linked_agent("wss://127.0.0.1:%d/manager" % port)
        self.wait_screen(r"^REGISTERED %s " % SERIAL)
        cooked = self.terminal_modes()
        self.line("shell " + SERIAL)
        self.wait_screen(r"gateway login:$")
        pane_shell = self.tmux("display-message", "-p", "-t", "cloud", "#{pane_pid}").strip()
        cloud_pid = subprocess.run(["ps", "-o", "pid=", "--ppid", pane_shell], check=True,
                                   capture_output=True, text=True).stdout.split()
        self.assertEqual(len(cloud_pid), 1, "vx-cloud is the pane shell's one child")
        os.kill(int(cloud_pid[0]), signal.SIGTERM)
        self.wait_screen(r"^SHELL %s \S+ ended signal$" % SERIAL)
        wait_until(lambda: self.tmux("display-message", "-p", "-t", "cloud",
                                     "#{pane_dead}").strip() == "1", "vx-cloud to end")
        with open(self.modes_after) as f:
            self.assertEqual(f.read(), cooked, "the terminal is restored")


class LostCloudLink(ShellTest):
    def setUp(self):
        super().setUp()
        self.cloud = Cloud(self.certs, ping_period=PING_PERIOD)
        self.addCleanup(self.cloud.stop)

    def test_every_session_and_its_login_end(self):
        agent = self.start_linked_agent(self.cloud.url)
        self.cloud.wait_for(r"^REGISTERED %s " % SERIAL)
        for stream in ("a", "b"):
            self.cloud.command('request %s OpenRshSession {"streamId":"%s"}' % (SERIAL, stream))
            self.cloud.wait_for(r"^RECV %s OpenRshSessionResponse Completed " % SERIAL)
            self.cloud.wait_for(r"^CONNECTED (c\d+) \S+ /streams\?clientId=%s&streamId=%s$"
                                % (SERIAL, stream))
        # One session started, one waiting: both end.
        self.cloud.command('request %s StartRshTransfer {"streamId":"a"}' % SERIAL)
        self.cloud.wait_for(r"^FRAME c\d+ binary \d+$")
        self.assertEqual(len(login_children(agent.proc.pid)), 2)
        mark = self.cloud.mark()
        self.cloud.command("drop " + SERIAL)
        self.cloud.wait_for(r"^CLOSED %s " % SERIAL, since=mark)
        for _ in range(2):
            self.cloud.wait_for(r"^CLOSED c\d+ ", since=mark)
        wait_until(lambda: self.cloud.count(r"^CLOSED c\d+ ", since=mark) == 2,
                   "both /streams connections to close")
        self.assert_no_login_left(agent)


if __name__ == "__main__":
    unittest.main()
