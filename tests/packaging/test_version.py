"""The version record comes from the build: git history, BUILD_ID and SOURCE_DATE_EPOCH."""
import os
import re
import shlex
import subprocess
import tempfile
import unittest

SOURCE_DIR = os.environ["VX_SOURCE_DIR"]
AGENT = os.environ["VX_AGENT_BIN"]
EMULATOR = shlex.split(os.environ.get("VX_EMULATOR", ""))
VERSION_MODULE = os.path.join(SOURCE_DIR, "cmake", "VxVersion.cmake")
GIT = ["git", "-c", "user.name=t", "-c", "user.email=t@example.org", "-c", "commit.gpgsign=false"]


def version_record(source_dir, **env):
    """The record VxVersion.cmake computes for `source_dir`, as a dict."""
    full_env = {k: v for k, v in os.environ.items() if k not in ("BUILD_ID", "SOURCE_DATE_EPOCH")}
    full_env.update(env)
    proc = subprocess.run(["cmake", "-DSOURCE_DIR=" + source_dir, "-DFALLBACK_VERSION=0.9.0",
                           "-P", VERSION_MODULE], env=full_env, capture_output=True, text=True,
                          check=True)
    return dict(line.split("=", 1) for line in proc.stderr.splitlines() if "=" in line)


class FromHistory(unittest.TestCase):
    def setUp(self):
        self.fresh_repo()

    def fresh_repo(self):
        """A repository with one commit, in self.repo."""
        self.repo = tempfile.mkdtemp(prefix="vx-version-")
        self.addCleanup(subprocess.run, ["rm", "-rf", self.repo])
        self.git("init", "-q")
        with open(os.path.join(self.repo, "file"), "w") as f:
            f.write("one\n")
        self.git("add", "file")
        self.commit("one")

    def git(self, *args):
        return subprocess.run(GIT + list(args), cwd=self.repo, check=True, capture_output=True,
                              text=True).stdout.strip()

    def commit(self, message):
        self.git("commit", "-q", "--allow-empty", "-m", message)
        return self.git("rev-parse", "--short=12", "HEAD")

    def test_versions_follow_the_release_tags(self):
        cases = [
            # (tags to add on the first commit, commits after it, version, Debian version)
            ([], 0, "0.9.0", "0.9.0"),
            (["v1.2.0"], 0, "1.2.0", "1.2.0"),
            (["v1.2.0"], 2, "1.2.0-2-g{head}", "1.2.0+2.g{head}"),
            # Only v<digit> tags are releases.
            (["v1.2.0", "nightly"], 0, "1.2.0", "1.2.0"),
            (["build-7"], 1, "0.9.0", "0.9.0"),
        ]
        for tags, commits, version, deb_version in cases:
            with self.subTest(tags=tags, commits=commits):
                self.fresh_repo()
                for tag in tags:
                    self.git("tag", tag)
                head = self.git("rev-parse", "--short=12", "HEAD")
                for n in range(commits):
                    head = self.commit("later %d" % n)
                record = version_record(self.repo)
                self.assertEqual(record["VX_VERSION"], version.format(head=head))
                self.assertEqual(record["VX_DEB_VERSION"], deb_version.format(head=head))
                self.assertEqual(record["VX_VCS_ID"], head)

    def test_a_later_commit_sorts_after_its_release_for_dpkg(self):
        self.git("tag", "v1.2.0")
        self.commit("fix")
        later = version_record(self.repo)["VX_DEB_VERSION"]
        for lower, higher in (("1.2.0", later), (later, "1.2.1")):
            subprocess.run(["dpkg", "--compare-versions", lower, "lt", higher], check=True)

    def test_changed_tracked_files_mark_the_revision_dirty(self):
        head = self.git("rev-parse", "--short=12", "HEAD")
        # Touched, or untracked, is not changed.
        os.utime(os.path.join(self.repo, "file"), (1, 1))
        with open(os.path.join(self.repo, "untracked"), "w") as f:
            f.write("scratch\n")
        self.assertEqual(version_record(self.repo)["VX_VCS_ID"], head)
        with open(os.path.join(self.repo, "file"), "w") as f:
            f.write("two\n")
        self.assertEqual(version_record(self.repo)["VX_VCS_ID"], head + "-dirty")

    def test_build_id_and_source_date_epoch_come_from_the_environment(self):
        record = version_record(self.repo, BUILD_ID="4711", SOURCE_DATE_EPOCH="1700000000")
        self.assertEqual(record["VX_BUILD_ID"], "4711")
        self.assertEqual(record["VX_BUILD_TIME"], "2023-11-14T22:13:20Z")
        self.assertEqual(version_record(self.repo)["VX_BUILD_ID"], "local")

    def test_outside_a_repository_the_project_version_stands(self):
        plain = tempfile.mkdtemp(prefix="vx-version-plain-")
        self.addCleanup(subprocess.run, ["rm", "-rf", plain])
        record = version_record(plain)
        self.assertEqual((record["VX_VERSION"], record["VX_VCS_ID"]), ("0.9.0", "unknown"))


class BuiltBinary(unittest.TestCase):
    def test_version_names_the_revision_it_was_built_from(self):
        out = subprocess.run(EMULATOR + [AGENT, "--version"], capture_output=True, text=True,
                             check=True).stdout
        fields = dict(line.split(": ", 1) for line in out.splitlines() if line)
        head = subprocess.run(["git", "rev-parse", "--short=12", "HEAD"], cwd=SOURCE_DIR,
                              capture_output=True, text=True, check=True).stdout.strip()
        self.assertRegex(fields["VcsId"], "^%s(-dirty)?$" % head)
        self.assertRegex(fields["BuildTime"], r"^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ$")
        self.assertRegex(fields["Version"], r"^\d+\.\d+\.\d+")


if __name__ == "__main__":
    unittest.main()
