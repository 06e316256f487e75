"""What the whole-process benchmarks share: the agent and vx-cloud in a fresh sandbox, throwaway
sshd and dropbear servers on loopback, and the /proc readings they are compared by.

Servers run inside `unshare --mount` (a private /run for sshd; for dropbear a private home over
/root holding the client's key), so nothing of the machine's own set-up changes; everything is
stopped by PID.
"""
import os
import pty
import re
import select
import shutil
import signal
import socket
import subprocess
import time
import tty

SOURCE_DIR = os.path.abspath(os.path.join(os.path.dirname(__file__), ".."))
SERIAL = "VXBENCH0001"


def children(pid):
    with open("/proc/%d/task/%d/children" % (pid, pid)) as f:
        return [int(p) for p in f.read().split()]


def descendants(pid):
    found = []
    for child in children(pid):
        found += [child] + descendants(child)
    return found


def wait_until(predicate, what, timeout=30):
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() > deadline:
            raise RuntimeError("gave up waiting for " + what)
        time.sleep(0.05)


def free_port():
    with socket.socket() as sock:
        sock.bind(("127.0.0.1", 0))
        return sock.getsockname()[1]


class Pipe:
    """A child on a local pseudo-terminal, raw from the start; its output is read straight from
    the master side, with no buffering in between."""

    def __init__(self, command, stderr=subprocess.DEVNULL, env=None):
        self.fd, child_side = pty.openpty()
        tty.setraw(child_side)
        self.proc = subprocess.Popen(command, stdin=child_side, stdout=child_side, stderr=stderr,
                                     start_new_session=True, env=env)
        os.close(child_side)
        self.data = b""

    def read_until(self, pattern, timeout=60):
        """Reads until `pattern` (a bytes regex) matches; returns the match and drops the output
        up to its end."""
        regex = re.compile(pattern, re.M)
        deadline = time.monotonic() + timeout
        while True:
            m = regex.search(self.data)
            if m:
                self.data = self.data[m.end():]
                return m
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([self.fd], [], [], left)[0]:
                raise RuntimeError("gave up waiting for %r; got %r" % (pattern, self.data[-300:]))
            chunk = self.read_some()
            if not chunk:
                raise RuntimeError("output ended waiting for %r; got %r" % (pattern,
                                                                           self.data[-300:]))
            self.data += chunk

    def read_some(self):
        try:
            return os.read(self.fd, 65536)
        except OSError:  # the child side is gone
            return b""

    def write(self, data):
        os.write(self.fd, data)

    def close(self):
        """Stops the child by its PID: the pty is not its controlling terminal, so closing it
        sends no hangup, and a client with -t keeps its session through the end of input."""
        if self.proc.poll() is None:
            self.proc.terminate()
            self.proc.wait()
        os.close(self.fd)


class Sandbox:
    """A fresh gateway sandbox, the agent's view of the cloud turned on, and certificates for
    vx-cloud. `login`, when given, is the shell command the sandbox's login program runs."""

    def __init__(self, tmp, login=None):
        os.makedirs(tmp, exist_ok=True)
        self.root = os.path.join(tmp, "root")
        self.certs = os.path.join(tmp, "certs")
        subprocess.run([os.path.join(SOURCE_DIR, "tests/gateway/make-sandbox"), self.root],
                       check=True, stdout=subprocess.DEVNULL)
        subprocess.run([os.path.join(SOURCE_DIR, "scripts/make-certs"), self.certs], check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        if login is not None:
            path = os.path.join(self.root, "bin/login")
            os.remove(path)
            with open(path, "w") as f:
                f.write("#!/bin/sh\n%s\n" % login)
            os.chmod(path, 0o755)
        cfg = os.path.join(self.root, "vtrx/bin/cfgModify")
        subprocess.run([cfg, "set", "agent/cloudmanaged", "true"], check=True,
                       stdout=subprocess.DEVNULL)
        subprocess.run([cfg, "writetofile"], check=True, stdout=subprocess.DEVNULL)

    def start_agent(self, build, url, log, env=()):
        """The agent of `build` in this sandbox, talking to `url`; its output goes to `log`.
        Tunnels are off: the sandbox's bridge programs are the machine's own, and a bridge that
        cannot start holds up the connection to the cloud for a minute."""
        return subprocess.Popen(
            [os.path.join(build, "src/agent/vx-agent"), "--root=" + self.root, "--sn=" + SERIAL,
             "--db=" + os.path.join(self.root, "vtrx/config/gateway.cfg"), "--url=" + url,
             "--cert=" + os.path.join(self.certs, "ca.pem")],
            env=dict({"PATH": os.environ["PATH"], "LOG_STDOUT": "1", "AGENT_NO_TUNNEL": "1"},
                     **dict(env)), stdout=log,
            stderr=subprocess.STDOUT)


# How often the real cloud pings a device's /manager link, in seconds. A device drops that link
# once the cloud has sent nothing on it for its read deadline (30 s), however busy its other
# connections are: a cloud that never pings ends every run longer than that.
CLOUD_PING_PERIOD = 10


class Agent:
    """vx-cloud (its console on a pseudo-terminal) and the agent registered with it, vx-cloud
    pinging the device every `ping_period` seconds as the real cloud does. `time_scale` is the
    agent's AGENT_TIME_SCALE, which the ping period follows."""

    def __init__(self, build, tmp, login=None, ping_period=CLOUD_PING_PERIOD, time_scale=1):
        self.sandbox = Sandbox(tmp, login)
        certs = self.sandbox.certs
        self.console = Pipe(
            [os.path.join(build, "tools/cloudsim/vx-cloud"), "--port", "0", "--cert",
             os.path.join(certs, "server.pem"), "--key", os.path.join(certs, "server.key"),
             "--ping-period", "%g" % (ping_period * time_scale)],
            stderr=open(os.path.join(tmp, "cloud.log"), "w"))
        self.cloud = self.console.proc
        port = int(self.console.read_until(rb"^LISTENING (\d+)$").group(1))
        self.log = open(os.path.join(tmp, "agent.log"), "w")
        self.agent = self.sandbox.start_agent(build, "wss://127.0.0.1:%d/manager" % port,
                                              self.log, {"AGENT_TIME_SCALE": "%g" % time_scale})
        self.console.read_until(rb"^REGISTERED %s " % SERIAL.encode())

    def stop(self):
        # vx-cloud first, so that a shell session ends on its signal rather than on a lost device.
        for proc in (self.cloud, self.agent):
            if proc.poll() is None:
                proc.terminate()
                proc.wait()


class Server:
    """A throwaway server in a mount namespace of its own, stopped by PID."""

    def start(self, setup, command, log):
        # exec keeps one process, so the pid is the listener's.
        self.proc = subprocess.Popen(
            ["unshare", "--mount", "--propagation", "private", "sh", "-c",
             setup + " && exec " + " ".join(command)], stderr=open(log, "w"))

    def wait_up(self):
        deadline = time.monotonic() + 10
        # Without -t: dbclient wants a terminal for one.
        while subprocess.run([a for a in self.client("true") if a not in ("-t", "-tt")],
                             capture_output=True, stdin=subprocess.DEVNULL).returncode != 0:
            if time.monotonic() > deadline or self.proc.poll() is not None:
                self.stop()
                raise RuntimeError("%s did not come up" % self.name)
            time.sleep(0.2)

    def stop(self):
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
            self.proc.wait()


class Sshd(Server):
    name = "sshd"

    def __init__(self, tmp):
        self.dir = os.path.join(tmp, "ssh")
        os.makedirs(self.dir)
        self.key = os.path.join(self.dir, "client")
        host_key = os.path.join(self.dir, "host")
        for key in (self.key, host_key):
            subprocess.run(["ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", key], check=True)
        shutil.copy(self.key + ".pub", os.path.join(self.dir, "authorized_keys"))
        self.port = free_port()
        config = os.path.join(self.dir, "sshd_config")
        with open(config, "w") as f:
            f.write("Port %d\nListenAddress 127.0.0.1\nHostKey %s\nAuthorizedKeysFile %s\n"
                    "PidFile none\nStrictModes no\nUsePAM no\nPermitRootLogin yes\n"
                    % (self.port, host_key, os.path.join(self.dir, "authorized_keys")))
        # sshd wants /run/sshd for privilege separation: a private /run leaves the machine's alone.
        self.start("mount -t tmpfs tmpfs /run && mkdir -m 0755 /run/sshd",
                   ["/usr/sbin/sshd", "-D", "-e", "-f", config], os.path.join(self.dir, "log"))
        self.wait_up()

    def client(self, remote):
        return ["ssh", "-tt", "-i", self.key, "-p", str(self.port), "-o",
                "StrictHostKeyChecking=no", "-o", "UserKnownHostsFile=/dev/null", "-o",
                "LogLevel=ERROR", "root@127.0.0.1", remote]


class Dropbear(Server):
    name = "dropbear"

    def __init__(self, tmp):
        self.dir = os.path.join(tmp, "dropbear")
        home = os.path.join(self.dir, "home")
        os.makedirs(os.path.join(home, ".ssh"), mode=0o700)
        os.chmod(home, 0o700)
        self.key = os.path.join(self.dir, "client")
        host_key = os.path.join(self.dir, "host")
        for key in (self.key, host_key):
            subprocess.run(["dropbearkey", "-t", "ed25519", "-f", key], check=True,
                           capture_output=True)
        public = subprocess.run(["dropbearkey", "-y", "-f", self.key], check=True,
                                capture_output=True, text=True).stdout
        authorized = os.path.join(home, ".ssh/authorized_keys")
        with open(authorized, "w") as f:
            f.write("".join(l + "\n" for l in public.splitlines() if l.startswith("ssh-")))
        os.chmod(authorized, 0o600)
        self.port = free_port()
        # The client's key goes into a private home over /root, in this namespace only.
        self.start("mount --bind %s /root" % home,
                   ["dropbear", "-F", "-E", "-s", "-p", "127.0.0.1:%d" % self.port, "-r",
                    host_key, "-P", os.path.join(self.dir, "pid")], os.path.join(self.dir, "log"))
        self.wait_up()

    def client(self, remote):
        return ["dbclient", "-t", "-yy", "-i", self.key, "-p", str(self.port), "root@127.0.0.1",
                remote]
