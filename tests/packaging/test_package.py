"""The Debian package: its contents and control data, install, upgrade and purge into throwaway
roots, and its init script running the agent against vx-cloud inside a private mount namespace
(the machine's own /etc, /usr, /run and /var/lib never change)."""
import os
import re
import shlex
import shutil
import signal
import stat
import subprocess
import tempfile
import time
import unittest

from harness import Cloud, SandboxTest, wait_until

SOURCE_DIR = os.environ["VX_SOURCE_DIR"]
AGENT = os.environ["VX_AGENT_BIN"]
ARCH = os.environ["VX_DEB_ARCH"]
EMULATOR = shlex.split(os.environ.get("VX_EMULATOR", ""))
MAKE_DEB = os.path.join(SOURCE_DIR, "packaging", "make-deb")
HOST_ARCH = subprocess.run(["dpkg", "--print-architecture"], capture_output=True, text=True,
                           check=True).stdout.strip()
ELF_MACHINE = {"amd64": "X86-64", "armhf": "ARM", "arm64": "AArch64"}
SERIAL = "VXPKG0001"

FILES = {
    "etc/default/vx-agent": "-rw-------",
    "etc/init.d/vx-agent": "-rwxr-xr-x",
    "etc/vx-agent/agent.ini": "-rw-r--r--",
    "lib/systemd/system/vx-agent.service": "-rw-r--r--",
    "usr/sbin/vx-agent": "-rwxr-xr-x",
    "usr/share/doc/vx-agent/changelog.gz": "-rw-r--r--",
    "usr/share/doc/vx-agent/copyright": "-rw-r--r--",
    "usr/share/lintian/overrides/vx-agent": "-rw-r--r--",
}
CONFFILES = ["/etc/default/vx-agent", "/etc/init.d/vx-agent", "/etc/vx-agent/agent.ini"]


def run(*args, **kwargs):
    return subprocess.run(list(args), capture_output=True, text=True, check=True, **kwargs).stdout


def alive(pid):
    """Whether the process runs (a zombie has no command line left)."""
    try:
        with open("/proc/%d/cmdline" % pid, "rb") as f:
            return f.read() != b""
    except FileNotFoundError:
        return False


def make_deb(outdir, version, epoch=None):
    env = dict(os.environ)
    env.pop("SOURCE_DATE_EPOCH", None)
    if epoch is not None:
        env["SOURCE_DATE_EPOCH"] = str(epoch)
    return run(MAKE_DEB, AGENT, version, ARCH, outdir, env=env).strip()


class ThrowawayRoot:
    """An empty root with its own dpkg database. Maintainer scripts run outside a chroot with
    DPKG_ROOT naming the root, as when dpkg builds an image for another machine."""

    def __init__(self, path):
        self.path = path
        for d in ("var/lib/dpkg/info", "var/lib/dpkg/updates", "var/lib/dpkg/triggers"):
            os.makedirs(os.path.join(path, d))
        for f in ("var/lib/dpkg/status", "var/lib/dpkg/available"):
            open(os.path.join(path, f), "w").close()

    def dpkg(self, *args):
        return run("dpkg", "--root=" + self.path, "--log=" + os.path.join(self.path, "dpkg.log"),
                   "--force-script-chrootless", "--force-depends", "--force-architecture",
                   "--force-confold", *args)

    def p(self, path):
        return os.path.join(self.path, path.lstrip("/"))

    def exists(self, path):
        return os.path.lexists(self.p(path))

    def mode(self, path):
        return stat.S_IMODE(os.stat(self.p(path)).st_mode)

    def read(self, path):
        with open(self.p(path)) as f:
            return f.read()

    def write(self, path, text):
        os.makedirs(os.path.dirname(self.p(path)), exist_ok=True)
        with open(self.p(path), "w") as f:
            f.write(text)

    def status(self):
        """dpkg's state of the package, e.g. "install ok installed"; None when unknown."""
        proc = subprocess.run(["dpkg-query", "--root=" + self.path, "-W", "-f=${Status}",
                               "vx-agent"], capture_output=True, text=True)
        return proc.stdout if proc.returncode == 0 else None


class PackageFixture(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix="vx-pkg-")
        cls.deb = make_deb(os.path.join(cls.tmp, "v1"), "2.0.0", epoch=1700000000)
        cls.upgrade_deb = make_deb(os.path.join(cls.tmp, "v2"), "2.0.1")

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.tmp, ignore_errors=True)

    def extract(self, member):
        """The bytes of one file of the package."""
        tar = subprocess.run(["dpkg-deb", "--fsys-tarfile", self.deb], capture_output=True,
                             check=True).stdout
        return subprocess.run(["tar", "-xO", "./" + member], input=tar, capture_output=True,
                              check=True).stdout


class Contents(PackageFixture):
    def test_files_modes_and_owners(self):
        listing = {}
        for line in run("dpkg-deb", "--contents", self.deb).splitlines():
            mode, owner, _, _, _, path = line.split(None, 5)
            listing[path.removeprefix("./")] = (mode, owner)
        files = {path: mode for path, (mode, _) in listing.items() if not mode.startswith("d")}
        self.assertEqual(files, FILES)
        self.assertEqual({owner for _, owner in listing.values()}, {"root/root"})

    def test_control_data(self):
        fields = dict(line.split(": ", 1) for line in
                      run("dpkg-deb", "-f", self.deb, "Package", "Version", "Architecture",
                          "Depends").splitlines())
        self.assertEqual((fields["Package"], fields["Version"], fields["Architecture"]),
                         ("vx-agent", "2.0.0", ARCH))
        # From the binary's own dynamic dependencies, for the package's architecture, and
        # libarchive, which the agent loads only for its first archive transfer.
        for library in ("libc6", "libssl3", "libstdc++6", "libarchive13", "libre2-9"):
            self.assertRegex(fields["Depends"], r"(^|, )%s( |,|$)" % re.escape(library))
        self.assertEqual(run("dpkg-deb", "-I", self.deb, "conffiles").split(), CONFFILES)
        for script in ("postinst", "prerm", "postrm"):
            run("sh", "-n", "/dev/stdin", input=run("dpkg-deb", "-I", self.deb, script))

    def test_binary_is_stripped_and_built_for_the_architecture(self):
        path = os.path.join(self.tmp, "vx-agent.extracted")
        with open(path, "wb") as f:
            f.write(self.extract("usr/sbin/vx-agent"))
        header = run("llvm-readelf-14", "--file-header", "--sections", path)
        self.assertRegex(header, r"Machine:\s+.*%s" % re.escape(ELF_MACHINE[ARCH]))
        self.assertNotIn(".symtab", header)

    def test_settings_file_is_the_one_the_agent_writes_when_it_has_none(self):
        work = tempfile.mkdtemp(prefix="vx-pkg-ini-")
        self.addCleanup(shutil.rmtree, work, ignore_errors=True)
        ini = os.path.join(work, "agent.ini")
        # Without --db, --url and --cert the agent stops right after writing the default file.
        subprocess.run(EMULATOR + [AGENT, "--root", work, "--ini", ini, "--logstdout"],
                       capture_output=True, check=True, timeout=60)
        with open(ini, "rb") as f:
            self.assertEqual(self.extract("etc/vx-agent/agent.ini"), f.read())

    def test_environment_file_lists_every_option_with_its_default(self):
        usage = subprocess.run(EMULATOR + [AGENT, "--help"], capture_output=True, text=True,
                               timeout=60)
        # "-name type\n    \thelp (default x) [$NAME]": a variable, and its default when shown.
        documented = {}
        for entry in re.split(r"\n  -", usage.stdout + usage.stderr):
            name = re.search(r"\[\$([A-Z_]+)\]", entry)
            if name:
                default = re.search(r"\(default \"?(.*?)\"?\)", entry)
                documented[name.group(1)] = default.group(1) if default else None
        lines = re.findall(r"^(#?)([A-Z_]+)=(.*)$", self.extract("etc/default/vx-agent").decode(),
                           re.M)
        self.assertIn("VPN_PASSWORD", documented)
        self.assertEqual(sorted(name for _, name, _ in lines), sorted(documented))
        for commented, name, value in lines:
            # What is left commented out shows the agent's own default.
            if commented and documented[name] is not None:
                self.assertEqual(value, documented[name], name)
            if name in ("AGENT_SERVER_URL", "VPN_PASSWORD"):
                self.assertEqual((commented, value), ("#", ""), name)

    @unittest.skipUnless(shutil.which("systemd-analyze"), "systemd-analyze is not installed")
    def test_systemd_unit_verifies(self):
        """With the package's /usr laid over the machine's, so that ExecStart names a binary."""
        root = tempfile.mkdtemp(prefix="vx-pkg-unit-")
        self.addCleanup(shutil.rmtree, root, ignore_errors=True)
        run("dpkg-deb", "-x", self.deb, root)
        proc = subprocess.run(
            ["unshare", "--mount", "--propagation", "private", "sh", "-ec",
             'mount -t overlay overlay -o "lowerdir=$1/usr:/usr" /usr;'
             ' systemd-analyze verify "$1/lib/systemd/system/vx-agent.service"', "sh", root],
            capture_output=True, text=True)
        self.assertEqual((proc.returncode, proc.stderr), (0, ""))

    def test_same_binary_and_epoch_give_the_same_package(self):
        again = make_deb(os.path.join(self.tmp, "again"), "2.0.0", epoch=1700000000)
        with open(self.deb, "rb") as a, open(again, "rb") as b:
            self.assertTrue(a.read() == b.read(), "the two builds differ")

    @unittest.skipUnless(shutil.which("lintian"), "lintian is not installed")
    def test_lintian_finds_nothing_beyond_the_overrides(self):
        proc = subprocess.run(["lintian", "--fail-on", "error,warning", self.deb],
                              capture_output=True, text=True)
        self.assertEqual(proc.returncode, 0, proc.stdout + proc.stderr)


class InstallUpgradePurge(PackageFixture):
    def setUp(self):
        path = tempfile.mkdtemp(prefix="vx-pkg-root-")
        self.addCleanup(shutil.rmtree, path, ignore_errors=True)
        self.root = ThrowawayRoot(path)

    def test_upgrade_keeps_the_operators_configuration_and_purge_only_the_packages_files(self):
        self.root.dpkg("--install", self.deb)
        self.assertEqual(self.root.status(), "install ok installed")
        self.assertTrue(os.path.isdir(self.root.p("/var/lib/vx-agent")))

        self.assertEqual(self.root.mode("/etc/default/vx-agent"), 0o600)
        operator_env = self.root.read("/etc/default/vx-agent").replace(
            "#VPN_PASSWORD=\n", "VPN_PASSWORD=operator's secret\n")
        self.root.write("/etc/default/vx-agent", operator_env)
        self.root.write("/etc/vx-agent/agent.ini", "[Stats]\nStatsFrequency = 60\n")
        self.root.write("/etc/vx-agent/ca.pem", "operator's certificate\n")
        self.root.write("/var/lib/vx-agent/download.part", "agent's work\n")
        self.root.write("/etc/unrelated.conf", "someone else's\n")

        self.root.dpkg("--install", self.upgrade_deb)
        self.assertEqual(run("dpkg-query", "--root=" + self.root.path, "-W", "-f=${Version}",
                             "vx-agent"), "2.0.1")
        self.assertEqual(self.root.read("/etc/default/vx-agent"), operator_env)
        self.assertEqual(self.root.mode("/etc/default/vx-agent"), 0o600)
        self.assertEqual(self.root.read("/etc/vx-agent/agent.ini"),
                         "[Stats]\nStatsFrequency = 60\n")
        self.assertTrue(self.root.exists("/var/lib/vx-agent/download.part"))

        # Removal keeps the configuration; purge then takes it and the state, nothing else.
        self.root.dpkg("--remove", "vx-agent")
        self.assertFalse(self.root.exists("/usr/sbin/vx-agent"))
        self.assertFalse(self.root.exists("/lib/systemd/system/vx-agent.service"))
        self.assertEqual(self.root.read("/etc/default/vx-agent"), operator_env)

        self.root.dpkg("--purge", "vx-agent")
        self.assertIsNone(self.root.status())
        for gone in CONFFILES + ["/var/lib/vx-agent"]:
            self.assertFalse(self.root.exists(gone), gone)
        self.assertEqual(self.root.read("/etc/vx-agent/ca.pem"), "operator's certificate\n")
        self.assertEqual(self.root.read("/etc/unrelated.conf"), "someone else's\n")

    def test_purge_of_an_untouched_install_leaves_nothing_of_the_package(self):
        before = set(self.tree())
        self.root.dpkg("--install", self.deb)
        self.root.dpkg("--purge", "vx-agent")
        left = {p for p in set(self.tree()) - before if not p.startswith("var/lib/dpkg/")}
        self.assertEqual(left, {"dpkg.log"})

    def tree(self):
        for dirpath, dirnames, filenames in os.walk(self.root.path):
            for name in dirnames + filenames:
                yield os.path.relpath(os.path.join(dirpath, name), self.root.path)


@unittest.skipUnless(ARCH == HOST_ARCH, "the init script runs the agent itself, not an emulator")
class InitScript(SandboxTest):
    """The installed package's /etc, /usr and /var laid over the machine's inside a private mount
    namespace, with an empty /run: the init script runs unchanged, its agent talks to vx-cloud."""

    @classmethod
    def setUpClass(cls):
        cls.debs = tempfile.mkdtemp(prefix="vx-pkg-init-")
        cls.deb = make_deb(cls.debs, "2.0.0")

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.debs, ignore_errors=True)

    def setUp(self):
        super().setUp()
        self.cloud = Cloud(self.certs)
        self.addCleanup(self.cloud.stop)
        run(self.path("/vtrx/bin/cfgModify"), "set", "agent/cloudmanaged", "true")
        run(self.path("/vtrx/bin/cfgModify"), "writetofile")
        self.pkg = ThrowawayRoot(os.path.join(self.tmp, "pkg"))
        self.pkg.dpkg("--install", self.deb)
        self.pids = []
        self.addCleanup(self.kill_leftovers)
        self.holder = subprocess.Popen(
            ["unshare", "--mount", "--propagation", "private", "sh", "-ec",
             'for d in etc usr var; do mount -t overlay overlay -o "lowerdir=$1/$d:/$d" "/$d"; done;'
             # The script's own log lines stay out of the machine's syslog.
             "mount -t tmpfs tmpfs /run; if [ -e /dev/log ]; then mount --bind /dev/null /dev/log;"
             " fi; echo ready; exec sleep 1000000", "sh", self.pkg.path],
            stdout=subprocess.PIPE, text=True)
        self.assertEqual(self.holder.stdout.readline(), "ready\n")

    def kill_leftovers(self):
        for pid in self.pids + [self.holder.pid]:
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        self.holder.wait()
        self.holder.stdout.close()

    def configure(self, **overrides):
        settings = {"SERIAL_NUMBER": SERIAL, "AGENT_ROOT": self.root,
                    "AGENT_DB": self.path("/vtrx/config/gateway.cfg"),
                    "AGENT_SERVER_URL": self.cloud.url,
                    "AGENT_TLS_CERT": os.path.join(self.certs, "ca.pem"),
                    "INI_FILE": "/etc/vx-agent/agent.ini", "AGENT_TIME_SCALE": "0.05",
                    # The sandbox's bridge programs are the machine's own: they would start a
                    # real bridge on the machine's network.
                    "AGENT_NO_TUNNEL": "1"}
        settings.update(overrides)
        self.pkg.write("/etc/default/vx-agent",
                       "".join("%s=%s\n" % item for item in settings.items()))

    def init(self, action):
        """Runs the init script in the namespace; returns (exit status, output)."""
        proc = subprocess.run(["nsenter", "--target", str(self.holder.pid), "--mount", "--",
                               "/etc/init.d/vx-agent", action], capture_output=True, text=True,
                              timeout=60)
        return proc.returncode, proc.stdout + proc.stderr

    def supervisor(self):
        code, out = self.init("status")
        self.assertEqual(code, 0, out)
        pid = int(re.search(r"\(pid (\d+)\)", out).group(1))
        self.pids.append(pid)
        return pid

    def agent_of(self, supervisor):
        def child():
            with open("/proc/%d/task/%d/children" % (supervisor, supervisor)) as f:
                children = f.read().split()
            return int(children[0]) if children else None
        pid = wait_until(child, "the agent under the supervisor")
        self.pids.append(pid)
        return pid

    def registration(self, since=0):
        return self.cloud.wait_for(r"^REGISTERED %s " % SERIAL, since=since)

    def test_start_status_respawn_and_stop(self):
        self.configure()
        self.assertEqual(self.init("status")[0], 3)
        code, out = self.init("start")
        self.assertEqual(code, 0, out)
        self.registration()
        supervisor = self.supervisor()
        agent = self.agent_of(supervisor)
        self.assertEqual(os.readlink("/proc/%d/exe" % agent), "/usr/sbin/vx-agent")

        # A second start finds the running one.
        self.assertEqual(self.init("start")[0], 0)
        self.assertEqual(self.supervisor(), supervisor)

        mark = self.cloud.mark()
        os.kill(agent, signal.SIGKILL)
        self.registration(since=mark)
        self.assertNotEqual(self.agent_of(supervisor), agent)
        respawned = self.agent_of(supervisor)

        code, out = self.init("stop")
        self.assertEqual(code, 0, out)
        for pid in (supervisor, respawned):
            self.assertFalse(alive(pid), pid)
        self.assertEqual(self.init("status")[0], 3)

        code, out = self.init("restart")
        self.assertEqual(code, 0, out)
        self.assertNotEqual(self.supervisor(), supervisor)
        self.assertEqual(self.init("stop")[0], 0)

    def test_an_agent_that_refuses_to_start_is_not_respawned(self):
        self.configure(AGENT_SERVER_URL="")
        self.assertEqual(self.init("start")[0], 0)
        supervisor = self.supervisor()
        wait_until(lambda: not alive(supervisor), "the supervisor to give up")
        code, out = self.init("status")
        self.assertEqual(code, 1, out)
        self.assertEqual(self.init("stop")[0], 0)
        self.assertEqual(self.init("status")[0], 3)
