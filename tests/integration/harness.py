"""Runs the real vx-agent binary against a sandbox gateway and watches what it does."""
import fcntl
import json
import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import unittest

AGENT = os.environ.get("VX_AGENT_BIN", "vx-agent")
# The command that runs a binary of a cross build (qemu-user), put before the agent and vx-cloud.
EMULATOR = shlex.split(os.environ.get("VX_EMULATOR", ""))
SOURCE_DIR = os.environ.get(
    "VX_SOURCE_DIR", os.path.abspath(os.path.join(os.path.dirname(__file__), "..", "..")))
MAKE_SANDBOX = os.path.join(SOURCE_DIR, "tests", "gateway", "make-sandbox")
MAKE_CERTS = os.path.join(SOURCE_DIR, "scripts", "make-certs")
PIPE_SIZE = 1 << 20
# Generous: only a broken agent ever waits this long.
WAIT = float(os.environ.get("VX_TEST_WAIT", "20"))
FAILED_OUTPUT_DIR = os.environ.get("VX_FAILED_OUTPUT_DIR",
                                   os.path.join(tempfile.gettempdir(), "vx-failed-tests"))


def run_agent(args, env=None, cwd=None, timeout=WAIT):
    """Runs the agent to completion; returns (exit code, stdout, stderr)."""
    proc = subprocess.run(EMULATOR + [AGENT] + args, env=env, cwd=cwd, capture_output=True,
                          text=True, timeout=timeout)
    return proc.returncode, proc.stdout, proc.stderr


def base_env(**extra):
    """A clean environment: nothing of the developer's shell leaks into the agent.

    Tunnels are off: the sandbox's bridge programs are the machine's own, which only the tunnel
    tests run, inside a namespace of their own (AGENT_NO_TUNNEL=0 there)."""
    env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "LOG_STDOUT": "1",
           "AGENT_NO_TUNNEL": "1"}
    for key in ("ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS", "TSAN_OPTIONS"):
        if key in os.environ:
            env[key] = os.environ[key]
    env.update({k: str(v) for k, v in extra.items()})
    return env


def _last_lines_but_pings(output, count=60):
    """What a failed test's agent did last: CI keeps only the test's own output, where the
    keepalive lines would crowd out everything else."""
    keepalive = ("Received Ping message", "PONG sent")
    lines = [line for line in output.splitlines() if not any(k in line for k in keepalive)]
    return lines[-count:]


# What a sanitizer build prints when it finds a fault; the agent's own lines never hold these.
SANITIZER_REPORT = re.compile(r"ERROR: (Address|Leak)Sanitizer|WARNING: ThreadSanitizer|"
                              r"runtime error: ")


def sanitizer_report(output, count=40):
    """The lines from the first sanitizer report on, or nothing."""
    lines = output.splitlines()
    first = next((n for n, line in enumerate(lines) if SANITIZER_REPORT.search(line)), None)
    return [] if first is None else lines[first:first + count]


def wait_until(condition, what, timeout=WAIT):
    """Polls `condition` until it returns something true, which it returns; fails naming `what`."""
    deadline = time.monotonic() + timeout
    while True:
        result = condition()
        if result:
            return result
        if time.monotonic() >= deadline:
            raise AssertionError("gave up waiting for %s" % what)
        time.sleep(0.05)


class CollectedLines:
    """The lines a child process writes, collected by a thread of their own.

    mark() is a position in them: since=mark makes a look see only the lines that came later, so
    that a test matches what its own action caused, not what an earlier one did."""

    def _collect(self, stream, who):
        self.lines = []
        self._who = who
        self._cond = threading.Condition()
        self._reader = threading.Thread(target=self._read, args=(stream,), daemon=True)
        self._reader.start()

    def _read(self, stream):
        for line in stream:
            with self._cond:
                self.lines.append(line.rstrip("\n"))
                self._cond.notify_all()
        with self._cond:
            self._cond.notify_all()

    def mark(self):
        with self._cond:
            return len(self.lines)

    def wait_for_line(self, pattern, timeout=WAIT, since=0):
        """Waits for a line matching the regular expression; returns its index and the match."""
        regex = re.compile(pattern)
        deadline = time.monotonic() + timeout
        with self._cond:
            seen = since
            while True:
                for index in range(seen, len(self.lines)):
                    match = regex.search(self.lines[index])
                    if match:
                        return index, match
                seen = max(seen, len(self.lines))
                left = deadline - time.monotonic()
                # The reader appends under the lock: once it has ended, every line was looked at.
                if left <= 0 or not self._reader.is_alive():
                    raise AssertionError("%s printed no line matching %r; output:\n%s"
                                         % (self._who, pattern, "\n".join(self.lines[-200:])))
                self._cond.wait(min(left, 0.2))

    def wait_for(self, pattern, timeout=WAIT, since=0):
        """Waits for a line matching the regular expression; returns the match."""
        return self.wait_for_line(pattern, timeout, since)[1]

    def matches(self, pattern, since=0):
        """The matches of the lines after `since` that match, in order."""
        regex = re.compile(pattern)
        with self._cond:
            found = (regex.search(line) for line in self.lines[since:])
            return [match for match in found if match]

    def count(self, pattern, since=0):
        return len(self.matches(pattern, since))

    def output(self):
        with self._cond:
            return "\n".join(self.lines)


class RunningAgent(CollectedLines):
    """A background agent whose standard output and error are collected line by line."""

    def __init__(self, args, env, cwd=None, command=None):
        """`command`, when given, is the whole command line that ends up running the agent (in
        place of the binary with `args`), for an agent started inside a namespace."""
        self.proc = subprocess.Popen(command or EMULATOR + [AGENT] + args, env=env, cwd=cwd,
                                     stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                                     bufsize=1)
        # The agent drops a log line rather than wait for a full pipe; a roomy pipe keeps a
        # reader thread that falls behind on a loaded machine from losing the lines tests wait for.
        fcntl.fcntl(self.proc.stdout.fileno(), fcntl.F_SETPIPE_SZ, PIPE_SIZE)
        self._collect(self.proc.stdout, "vx-agent")

    def stop(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        self._reader.join(timeout=5)
        self.proc.stdout.close()


class SandboxTest(unittest.TestCase):
    """Each test gets a fresh sandbox gateway root and a certificate authority."""

    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="vx-it-")
        self.root = os.path.join(self.tmp, "root")
        subprocess.run([MAKE_SANDBOX, self.root], check=True, stdout=subprocess.DEVNULL)
        self.certs = os.path.join(self.tmp, "certs")
        subprocess.run([MAKE_CERTS, self.certs], check=True)
        self.agents = []

    def tearDown(self):
        for agent in self.agents:
            agent.stop()
        self._keep_agent_output_of_a_failure()
        shutil.rmtree(self.tmp, ignore_errors=True)
        # A sanitizer reports leaks, and races or faults met while stopping, only as the agent
        # ends, after every check of the test has passed.
        for agent in self.agents:
            report = sanitizer_report(agent.output())
            if report:
                self.fail("the agent's sanitizer reported:\n" + "\n".join(report))

    def _keep_agent_output_of_a_failure(self):
        """A failed test leaves its agents' whole output under FAILED_OUTPUT_DIR."""
        result = getattr(getattr(self, "_outcome", None), "result", None)
        if result is None or not any(test is self for test, _ in result.failures + result.errors):
            return
        os.makedirs(FAILED_OUTPUT_DIR, exist_ok=True)
        for number, agent in enumerate(self.agents):
            path = os.path.join(FAILED_OUTPUT_DIR, "%s.agent%d.log" % (self.id(), number))
            with open(path, "w") as f:
                f.write(agent.output() + "\n")
            print("agent output kept in %s; its last lines but pings:\n%s"
                  % (path, "\n".join(_last_lines_but_pings(agent.output()))), file=sys.stderr)

    def path(self, gateway_path):
        return os.path.join(self.root, gateway_path.lstrip("/"))

    def cfg(self, *args):
        """Runs the sandbox gateway's configuration tool; returns the finished process."""
        return subprocess.run([self.path("/vtrx/bin/cfgModify")] + list(args), check=True,
                              capture_output=True, text=True)

    def set_setting(self, setting, value):
        """Changes the configuration behind the agent's back, as the gateway's web interface does."""
        self.cfg("set", setting, value)
        self.cfg("writetofile")

    def agent_args(self, **overrides):
        args = {"root": self.root, "sn": "VXTEST0001", "db": self.path("/vtrx/config/gateway.cfg"),
                "url": "wss://127.0.0.1:1/manager", "cert": os.path.join(self.certs, "ca.pem")}
        args.update(overrides)
        return ["--%s=%s" % (k.replace("_", "-"), v) for k, v in args.items() if v is not None]

    def start_agent(self, args=None, env=None):
        agent = RunningAgent(args if args is not None else self.agent_args(),
                             env if env is not None else base_env())
        self.agents.append(agent)
        return agent


CLOUD = os.environ.get("VX_CLOUD_BIN", "vx-cloud")


class Cloud(CollectedLines):
    """A running vx-cloud: its event lines are collected, commands go to its standard input."""

    def __init__(self, certs, ping_period=None):
        args = EMULATOR + [CLOUD, "--port", "0", "--cert", os.path.join(certs, "server.pem"),
                "--key", os.path.join(certs, "server.key")]
        if ping_period is not None:
            args += ["--ping-period", str(ping_period)]
        self.proc = subprocess.Popen(args, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=subprocess.STDOUT, text=True, bufsize=1)
        self._collect(self.proc.stdout, "vx-cloud")
        self.port = int(self.wait_for(r"^LISTENING (\d+)$").group(1))
        self.url = "wss://127.0.0.1:%d/manager" % self.port

    def command(self, text):
        self.proc.stdin.write(text + "\n")
        self.proc.stdin.flush()

    def stop(self):
        if self.proc.poll() is None:
            try:
                self.command("quit")
                self.proc.wait(timeout=10)
            except (BrokenPipeError, subprocess.TimeoutExpired):
                self.proc.kill()
                self.proc.wait()
        self._reader.join(timeout=5)
        self.proc.stdin.close()
        self.proc.stdout.close()


def json_field(line_match_text):
    """The JSON text at the end of an event line."""
    return json.loads(line_match_text[line_match_text.index("{"):])
