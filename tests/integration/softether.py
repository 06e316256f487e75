"""Debian's SoftEther VPN Bridge and Server as test peers, inside tests/integration/in_vpn_namespace.

They listen on fixed ports (443, 992, 1194, 5555) and keep their state in /var/lib/softether, so
they only ever run in the private namespaces that the wrapper sets up; anything else refuses to
start them. Each program runs in the foreground ("execsvc") as our child, and is stopped by the
process ids of that child and of the worker it starts.

The bridge and the server share the default ports: start the server first and move it with
set_listeners() before the bridge starts."""
import os
import shutil
import signal
import socket
import subprocess
import tempfile
import time

BRIDGE_BIN = "/usr/libexec/softether/vpnbridge/vpnbridge"
SERVER_BIN = "/usr/libexec/softether/vpnserver/vpnserver"
VPNCMD_BIN = "/usr/libexec/softether/vpncmd/vpncmd"
DEFAULT_PORTS = (443, 992, 1194, 5555)
STATE_DIR = "/var/lib/softether"
# Generous: a bridge starts in about a second, a sanitizer-loaded machine may take longer.
WAIT = float(os.environ.get("VX_TEST_WAIT", "20"))


def require_namespace():
    if os.environ.get("VX_IN_VPN_NAMESPACE") != "1":
        raise RuntimeError("SoftEther programs run only inside tests/integration/in_vpn_namespace")


def _children(pid):
    found = []
    try:
        tasks = os.listdir("/proc/%d/task" % pid)
    except FileNotFoundError:
        return found
    for tid in tasks:
        try:
            with open("/proc/%d/task/%s/children" % (pid, tid)) as f:
                found += [int(p) for p in f.read().split()]
        except FileNotFoundError:
            pass
    return found


def _gone(pid):
    # As the namespace's first process the test runner inherits orphans; reaping them here keeps
    # a stopped program from lingering as a zombie.
    try:
        os.waitpid(pid, os.WNOHANG)
    except ChildProcessError:
        pass
    try:
        with open("/proc/%d/stat" % pid) as f:
            state = f.read().rsplit(")", 1)[1].split()[0]
    except (FileNotFoundError, ProcessLookupError):  # reaped before the open, or the read
        return True
    return state == "Z"


def _stop_pids(pids, timeout):
    for sig in (signal.SIGTERM, signal.SIGKILL):
        for pid in pids:
            try:
                os.kill(pid, sig)
            except ProcessLookupError:
                pass
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if all(_gone(pid) for pid in pids):
                return
            time.sleep(0.05)


def reset_state():
    """Forgets what earlier programs configured (listeners, hubs, passwords): each program starts
    from its defaults. Only while none runs."""
    require_namespace()
    for name in os.listdir(STATE_DIR):
        path = os.path.join(STATE_DIR, name)
        if os.path.isdir(path):
            shutil.rmtree(path)
        else:
            os.remove(path)


def wait_port(port, host="127.0.0.1", timeout=WAIT):
    """Waits until something accepts TCP connections on the port."""
    deadline = time.monotonic() + timeout
    while True:
        try:
            socket.create_connection((host, port), timeout=1).close()
            return
        except OSError:
            if time.monotonic() >= deadline:
                raise AssertionError("nothing listens on %s:%d" % (host, port))
            time.sleep(0.1)


def wait_closed(port, host="127.0.0.1", timeout=WAIT):
    deadline = time.monotonic() + timeout
    while True:
        try:
            socket.create_connection((host, port), timeout=1).close()
        except OSError:
            return
        if time.monotonic() >= deadline:
            raise AssertionError("%s:%d still listens" % (host, port))
        time.sleep(0.1)


class Program:
    """One SoftEther service program (bridge or server) with its admin port."""

    def __init__(self, binary, admin_port=443):
        require_namespace()
        self.binary = binary
        self.admin_port = admin_port
        self.password = ""
        self.proc = None

    def start(self):
        self.proc = subprocess.Popen([self.binary, "execsvc"], stdin=subprocess.DEVNULL,
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            wait_port(self.admin_port)
        except BaseException:
            self.stop()
            raise
        return self

    def stop(self):
        if self.proc is None:
            return
        pids = _children(self.proc.pid) + [self.proc.pid]
        _stop_pids(pids, timeout=WAIT / 2)
        self.proc.wait()
        self.proc = None

    def vpncmd(self, *command, hub=None, secrets=(), check=True):
        """Runs one vpncmd command against the admin port; returns its output."""
        return self.vpncmd_batch([" ".join(command)], hub=hub, secrets=secrets, check=check)

    def vpncmd_batch(self, commands, hub=None, secrets=(), check=True):
        """Runs vpncmd commands in one session, on `hub` when given; returns the output.

        The current admin password and then `secrets` go in on standard input at vpncmd's
        prompts, never on its command line or in the command file. A wrong password makes vpncmd
        ask for ever, so it is given a time limit. (Logging in with /HUB would ask for a hub
        password instead: the hub is selected by a command.)"""
        # Without a password vpncmd does not ask for one.
        lines = ([self.password] if self.password else []) + list(secrets)
        with tempfile.NamedTemporaryFile("w", suffix=".vpncmd") as batch:
            batch.write("".join(line + "\n" for line in (["Hub " + hub] if hub else []) +
                                list(commands)))
            batch.flush()
            proc = subprocess.run(
                [VPNCMD_BIN, "127.0.0.1:%d" % self.admin_port, "/SERVER", "/IN:" + batch.name],
                input="".join(line + "\n" for line in lines), capture_output=True, text=True,
                timeout=WAIT)
        if check and (proc.returncode != 0 or "Error occurred" in proc.stdout):
            raise AssertionError("vpncmd %s failed (%d): %s" % (commands, proc.returncode,
                                                               proc.stdout[-2000:]))
        return proc.stdout

    def set_password(self, password):
        """Sets the admin password; an empty one clears it."""
        self.vpncmd("ServerPasswordSet", secrets=(password, password))
        self.password = password

    def create_user(self, hub, name, password):
        """A user of `hub` who logs in with a password."""
        self.vpncmd_batch(["UserCreate %s /GROUP:none /REALNAME:none /NOTE:none" % name,
                           "UserPasswordSet " + name], hub=hub, secrets=(password, password))

    def create_cascade(self, hub, name, server_port, server_hub, user, password, online=True):
        """A cascade link from `hub` to a hub of a server on this machine."""
        commands = ["CascadeCreate %s /SERVER:127.0.0.1:%d /HUB:%s /USERNAME:%s" %
                    (name, server_port, server_hub, user),
                    "CascadePasswordSet %s /TYPE:standard" % name]
        if online:
            commands.append("CascadeOnline " + name)
        self.vpncmd_batch(commands, hub=hub, secrets=(password, password))

    def set_listeners(self, ports):
        """Makes `ports` the only listeners, the admin port included."""
        wanted = set(ports)
        for port in wanted - set(DEFAULT_PORTS):
            self.vpncmd("ListenerCreate", str(port))
        for port in set(DEFAULT_PORTS) - wanted:
            if port == self.admin_port:
                continue
            self.vpncmd("ListenerDelete", str(port))
        if self.admin_port not in wanted:
            old = self.admin_port
            self.admin_port = min(wanted)
            self.vpncmd("ListenerDelete", str(old))


def bridge():
    return Program(BRIDGE_BIN)


def server():
    return Program(SERVER_BIN)
