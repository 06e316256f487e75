"""File streaming over /files, end to end: vx-cloud fetches files from the real agent.

Durations run at AGENT_TIME_SCALE 0.05: the 60 s first-request timer is 3 s."""
import gzip
import io
import json
import os
import random
import unittest
import zipfile

from test_cloud_link import SERIAL, CloudLinkTest

PART = 4096
LOG_SUMMARY = ("===== gateway status summary =====\n"
               "ifmgr: wan wwan0 up, lan eth0 up\n"
               "serencap: 0 sessions\n"
               "===== end of status summary =====\n")


class FilesTest(CloudLinkTest):
    def setUp(self):
        super().setUp()
        self.agent = self.start_linked_agent()
        self.registration()
        self.out_dir = os.path.join(self.tmp, "fetched")
        os.makedirs(self.out_dir)

    def make_file(self, name, size, seed=1):
        path = os.path.join(self.tmp, name)
        data = random.Random(seed).randbytes(size)
        with open(path, "wb") as f:
            f.write(data)
        return path, data

    def fetch(self, what, *options):
        """Fetches and waits for the end; returns (FETCHED match or None, FETCHFAILED match or
        None, the local file)."""
        mark = self.cloud.mark()
        out = os.path.join(self.out_dir, "out-%d" % mark)
        self.cloud.command("fetch %s %s %s -o %s" % (SERIAL, what, " ".join(options), out))
        end = self.cloud.wait_for(r"^(FETCHED|FETCHFAILED) %s (\S+) (.*)$" % SERIAL, since=mark)
        if "--keep" in options:
            return end, out
        # Every other fetch closes its session, and the agent answers the close.
        self.cloud.wait_for(r"^RECV %s CloseFileStreamSessionResponse Completed %s-close "
                            % (SERIAL, end.group(2)), since=mark)
        return end, out

    def fetched(self, what, *options):
        end, out = self.fetch(what, *options)
        self.assertEqual(end.group(1), "FETCHED", end.group(0))
        with open(out, "rb") as f:
            return f.read(), end.group(3).split()

    def open_session(self, stream_id):
        """Opens a session by hand; returns the /files connection's id."""
        mark = self.cloud.mark()
        self.cloud.command('request %s OpenFileStreamSession {"streamId":"%s"}' % (SERIAL, stream_id))
        conn = self.cloud.wait_for(r"^CONNECTED (c\d+) \S+ /files\?clientId=%s&streamId=%s$"
                                   % (SERIAL, stream_id), since=mark).group(1)
        self.cloud.wait_for(r"^RECV %s OpenFileStreamSessionResponse Completed " % SERIAL,
                            since=mark)
        return conn, mark

    def close_session(self, data):
        mark = self.cloud.mark()
        self.cloud.command("request %s CloseFileStreamSession %s" % (SERIAL, json.dumps(data)))
        return self.cloud.wait_for(r"^RECV %s CloseFileStreamSessionResponse (\S+) \S+ (.*)$"
                                   % SERIAL, since=mark)

    def test_plain_files_arrive_whole_in_4096_byte_parts(self):
        cases = [(10000, "3", "1808"), (0, "0", "-"), (8192, "2", "-"), (3 * 1024 * 1024 + 5, "769", "5")]
        for size, parts, short in cases:
            with self.subTest(size=size):
                path, data = self.make_file("plain-%d" % size, size)
                got, fields = self.fetched(path)
                self.assertEqual(got, data)
                # <file> <bytes> parts <n> short <sizes>
                self.assertEqual(fields[1:], [str(size), "parts", parts, "short", short])

    def test_zip_and_gzip_unpack_to_the_source(self):
        path, data = self.make_file("some.bin", 2 * 1024 * 1024 + 123)
        data += b"a" * 200000  # compressible, so Deflate shows
        with open(path, "wb") as f:
            f.write(data)
        for option, method in (("--zip", zipfile.ZIP_DEFLATED), ("--stored", zipfile.ZIP_STORED)):
            with self.subTest(option=option):
                got, _ = self.fetched(path, option)
                with zipfile.ZipFile(io.BytesIO(got)) as z:
                    (entry,) = z.infolist()
                    self.assertEqual(entry.filename, "some.bin")
                    self.assertEqual(entry.compress_type, method)
                    self.assertEqual(z.read(entry), data)
        got, _ = self.fetched(path, "--gzip")
        self.assertEqual(gzip.decompress(got), data)

    def test_logs_are_the_script_output_then_oldest_to_newest(self):
        logs = b""
        # The sandbox keeps two rotated logs (module/lognumfiles=2).
        for name in ("messages.1", "messages.0", "messages"):
            with open(self.path("/vtrx/logs/" + name), "rb") as f:
                logs += f.read()
        got, _ = self.fetched("logs")
        self.assertEqual(got, LOG_SUMMARY.encode() + logs)
        zipped, _ = self.fetched("logs", "--zip")
        with zipfile.ZipFile(io.BytesIO(zipped)) as z:
            self.assertEqual(z.namelist(), ["messages.txt"])
            self.assertEqual(z.read("messages.txt"), LOG_SUMMARY.encode() + logs)

    def test_failures_end_the_transfer_with_their_reason(self):
        cases = [(os.path.join(self.tmp, "missing"), "Cannot open file: open "),
                 ("capture", "cannot open file: ")]
        for what, reason in cases:
            with self.subTest(what=what):
                end, _ = self.fetch(what)
                self.assertEqual(end.group(1), "FETCHFAILED")
                self.assertTrue(end.group(3).startswith(reason), end.group(3))
        # The session of a failed transfer served the next request as well.
        path, data = self.make_file("after", 5000)
        self.assertEqual(self.fetched(path)[0], data)

    def test_no_request_in_time_closes_files_and_close_is_still_answered(self):
        conn, mark = self.open_session("idle")
        self.cloud.wait_for(r"^CLOSED %s " % conn, since=mark)
        self.agent.wait_for(r"Timeout GetFile request")
        self.assertEqual(self.close_session({"streamId": "idle"}).group(1), "Completed")

    def test_a_session_whose_first_request_came_at_once_stays_open(self):
        # vx-cloud asks as soon as the device has dialled, before the device answers the open.
        path, data = self.make_file("first", 5000)
        got, fields = self.fetched(path, "--keep")
        stream_id = self.cloud.matches(r"^FETCHED %s (\S+) " % SERIAL)[-1].group(1)
        self.assertEqual(got, data)
        # A session opened later runs out of its first-request time after the kept one would have.
        conn, mark = self.open_session("later")
        self.cloud.wait_for(r"^CLOSED %s " % conn, since=mark)
        # The kept session still serves, and its close is answered.
        got, _ = self.fetched(path, "--session", stream_id)
        self.assertEqual(got, data)

    def test_text_frame_ends_the_serving_without_a_reply(self):
        conn, mark = self.open_session("texty")
        self.cloud.command("send %s hello" % conn)
        self.agent.wait_for(r"Unexpected non-binary message on /files!")
        self.assertEqual(self.close_session({"streamId": "texty"}).group(1), "Completed")
        self.cloud.wait_for(r"^CLOSED %s " % conn, since=mark)
        self.assertFalse(self.cloud.matches(r"^FRAME %s " % conn, since=mark))

    def test_close_without_a_session_and_with_a_bad_stream_id(self):
        self.assertEqual(self.close_session({"streamId": "never"}).group(1), "Completed")
        failed = self.close_session({"streamId": 5})
        self.assertEqual(failed.group(1), "Failed")
        self.assertEqual(json.loads(failed.group(2))["data"]["message"],
                         "Failed to close File Stream session : "
                         "Failed to parse request data: streamId is not a string")


if __name__ == "__main__":
    unittest.main()
