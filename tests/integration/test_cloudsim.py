"""vx-cloud, the cloud simulator, against a plain WebSocket client: what a device sends shows up
on standard output, and what the operator types reaches the device."""
import asyncio
import json
import os
import re
import shutil
import ssl
import subprocess
import tempfile
import unittest

import websockets
from websockets.legacy.client import WebSocketClientProtocol

from harness import MAKE_CERTS, WAIT, base_env

CLOUD = os.environ.get("VX_CLOUD_BIN", "vx-cloud")
SERIAL = "VXTEST0001"


class Cloud:
    """A running vx-cloud: commands go to its standard input, event lines come from its output."""

    def __init__(self, proc):
        self.proc = proc
        self.lines = []

    @classmethod
    async def start(cls, certs, *args):
        proc = await asyncio.create_subprocess_exec(
            CLOUD, "--port", "0", "--cert", os.path.join(certs, "server.pem"),
            "--key", os.path.join(certs, "server.key"), *args,
            stdin=asyncio.subprocess.PIPE, stdout=asyncio.subprocess.PIPE, env=base_env())
        return cls(proc)

    async def expect(self, pattern):
        """Reads event lines until one matches; returns the match. Lines before it are passed."""
        regex = re.compile(pattern)
        while True:
            raw = await asyncio.wait_for(self.proc.stdout.readline(), WAIT)
            if not raw:
                raise AssertionError("vx-cloud ended before %r; output:\n%s"
                                     % (pattern, "\n".join(self.lines)))
            line = raw.decode().rstrip("\n")
            self.lines.append(line)
            match = regex.fullmatch(line)
            if match:
                return match

    def command(self, line):
        self.proc.stdin.write(line.encode() + b"\n")

    async def stop(self):
        """Ends standard input, which is how a script says quit; returns the exit code."""
        self.proc.stdin.close()
        try:
            return await asyncio.wait_for(self.proc.wait(), WAIT)
        except asyncio.TimeoutError:
            self.proc.kill()
            await self.proc.wait()
            raise


class PingCounter(WebSocketClientProtocol):
    """Records the payload of every ping the server sends."""

    def __init__(self, *args, **kwargs):
        super().__init__(*args, **kwargs)
        self.ping_payloads = []
        self.pinged = asyncio.Event()

    async def pong(self, data=b""):
        self.ping_payloads.append(bytes(data))
        self.pinged.set()
        await super().pong(data)


class CloudSimTest(unittest.IsolatedAsyncioTestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix="vx-cloudsim-")
        cls.certs = os.path.join(cls.tmp, "certs")
        subprocess.run([MAKE_CERTS, cls.certs], check=True)
        cls.tls = ssl.create_default_context(cafile=os.path.join(cls.certs, "ca.pem"))

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.tmp, ignore_errors=True)

    async def asyncSetUp(self):
        self.cloud = await Cloud.start(self.certs, "--ping-period", "0.2")
        self.port = int((await self.cloud.expect(r"LISTENING (\d+)")).group(1))
        self.assertEqual(len(self.cloud.lines), 1, "LISTENING is the first line")

    async def asyncTearDown(self):
        self.assertEqual(await self.cloud.stop(), 0)

    def connect(self, path="/manager", **kwargs):
        # The client's own keepalive pings stay off: only the server's are under test.
        return websockets.connect("wss://127.0.0.1:%d%s" % (self.port, path), ssl=self.tls,
                                  ping_interval=None, **kwargs)

    async def register(self, ws, class_name="ClientConnect"):
        attributes = {"serialNumber": SERIAL, "model": "VX-1"}
        await ws.send(json.dumps({"@class": "com.halvera.ws.common." + class_name,
                                  "clientId": SERIAL, "clientAttributes": attributes}))
        match = await self.cloud.expect(r"REGISTERED %s %s (.*)" % (SERIAL, class_name))
        self.assertEqual(json.loads(match.group(1)), attributes)

    async def receive(self, ws):
        return await asyncio.wait_for(ws.recv(), WAIT)

    async def test_device_reports_and_operator_requests(self):
        async with self.connect() as ws:
            await self.cloud.expect(r"CONNECTED c1 127\.0\.0\.1:\d+ /manager")
            await self.register(ws)

            # A message that makes no sense is shown; the connection and the server live on.
            await ws.send("not json")
            await self.cloud.expect(r'ERROR %s: message is not JSON .*: "not json"' % SERIAL)
            report = {"requestId": "", "deviceId": SERIAL, "type": "StatsNotify",
                      "@class": "com.vantrex.device.messages.DeviceMessage",
                      "state": "Completed", "partial": False, "data": {"uptime": 5}}
            await ws.send(json.dumps(report) + "\n")
            match = await self.cloud.expect(r"RECV %s StatsNotify Completed - (.*)" % SERIAL)
            self.assertEqual(json.loads(match.group(1)), report)

            self.cloud.command('request %s SetConfiguration {"agent": {"statsfrequency": "60"}}'
                               % SERIAL)
            request = json.loads(await self.receive(ws))
            self.assertEqual(list(request.items()), [
                ("requestId", "r1"), ("deviceId", SERIAL), ("type", "SetConfiguration"),
                ("@class", "com.vantrex.device.messages.DeviceMessage"), ("state", "None"),
                ("partial", False), ("data", {"agent": {"statsfrequency": "60"}})])
            await self.cloud.expect(r"SENT %s r1" % SERIAL)

            for command, message_type in (("reboot", "Reboot"),
                                          ("resetcellstats", "ResetCellStats")):
                self.cloud.command("%s %s" % (command, SERIAL))
                request = json.loads(await self.receive(ws))
                self.assertEqual((request["type"], request["data"]), (message_type, None))

            # send puts the text on the wire untouched, however odd or long.
            for text in ('{"type": 9}', "x" * 5000):
                self.cloud.command("send %s %s" % (SERIAL, text))
                self.assertEqual(await self.receive(ws), text)

            self.cloud.command("devices")
            await self.cloud.expect(r"DEVICES 1")
            await self.cloud.expect(r"DEVICE %s c1 127\.0\.0\.1:\d+" % SERIAL)

    async def test_device_operation_shorthands_and_their_summaries(self):
        async with self.connect() as ws:
            await self.register(ws)
            for command, data in (
                    ("upgrade %s http://h/fw.img abc 12" % SERIAL,
                     {"secureDownloadUrl": "http://h/fw.img", "downloadMD5": "abc",
                      "downloadSize": "12"}),
                    ("upgrade %s http://h/fw.img" % SERIAL, {"secureDownloadUrl": "http://h/fw.img"}),
                    ("exec %s ping -c 1 127.0.0.1" % SERIAL, {"cmd": ["ping", "-c", "1", "127.0.0.1"]}),
                    ("capture %s eth0 30 port 80" % SERIAL,
                     {"cmd": ["tcpdump", "eth0", "30", "port", "80"]})):
                self.cloud.command(command)
                request = json.loads(await self.receive(ws))
                self.assertEqual(request["data"], data)
            for usage in ("upgrade %s" % SERIAL, "exec %s" % SERIAL, "capture %s eth0" % SERIAL):
                self.cloud.command(usage)
                await self.cloud.expect(r"ERROR usage: %s .*" % usage.split()[0])

            def answer(message_type, request_id, state, data):
                return json.dumps({"requestId": request_id, "deviceId": SERIAL,
                                   "type": message_type,
                                   "@class": "com.vantrex.device.messages.DeviceMessage",
                                   "state": state, "partial": False, "data": data})
            await ws.send(answer("FirmwareUpdateProgress", "r1", "Pending",
                                 {"actionState": "IN_PROGRESS",
                                  "actionStatus": "Downloading the new firmware file"}))
            await self.cloud.expect(r"PROGRESS %s r1 IN_PROGRESS Downloading the new firmware file"
                                    % SERIAL)
            await ws.send(answer("ExecuteRemoteCommandResponse", "r3", "Completed",
                                 {"stdout": "1 packets transmitted\n", "stderr": ""}))
            await self.cloud.expect(r"EXEC %s r3 Completed - 1 packets transmitted " % SERIAL)
            await ws.send(answer("PacketCaptureNotify", "", "Completed",
                                 {"error": "", "message": "done", "status": "COMPLETED",
                                  "seqId": 7}))
            await self.cloud.expect(r"CAPTURE %s - COMPLETED 7 " % SERIAL)

    async def test_tunnel_shorthands_and_their_outcome_lines(self):
        async with self.connect() as ws:
            await self.register(ws)
            for command, request_type, data in (
                    ("tunnel open %s t1 Hub BRIDGE, CascadeOnline t1" % SERIAL, "OpenTunnel",
                     {"ConnectionName": "t1", "BridgeCommand": "[Hub BRIDGE, CascadeOnline t1]"}),
                    ("tunnel open %s t2 pdn CascadeOnline t2" % SERIAL, "OpenTunnel",
                     {"ConnectionName": "t2", "ConnectionType": "pdn",
                      "BridgeCommand": "[CascadeOnline t2]"}),
                    ("tunnel open %s t3 sraX" % SERIAL, "OpenTunnel",
                     {"ConnectionName": "t3", "BridgeCommand": "[sraX]"}),
                    ("tunnel close %s t1" % SERIAL, "CloseTunnel", {"ConnectionName": "t1"})):
                self.cloud.command(command)
                request = json.loads(await self.receive(ws))
                self.assertEqual((request["type"], request["data"]), (request_type, data), command)
            for usage in ("tunnel open %s t1" % SERIAL, "tunnel open %s t1 pdn" % SERIAL,
                          "tunnel close %s" % SERIAL, "tunnel close %s t1 extra" % SERIAL,
                          "tunnel list %s t1" % SERIAL):
                self.cloud.command(usage)
                await self.cloud.expect(r"ERROR usage: tunnel .*")
            # Both outcomes come with state Failed: only the message tells them apart.
            for message_type, request_id, message, line in (
                    ("OpenTunnelResponse", "r1", "success", "open success"),
                    ("CloseTunnelResponse", "r2", "failed", "close failed")):
                await ws.send(json.dumps({
                    "requestId": request_id, "deviceId": SERIAL, "type": message_type,
                    "@class": "com.vantrex.device.messages.DeviceMessage", "state": "Failed",
                    "partial": False, "data": {"message": message}}))
                await self.cloud.expect(r"TUNNEL %s %s %s" % (SERIAL, request_id, line))

    async def test_pings_at_the_period_with_an_empty_payload(self):
        async with self.connect(create_protocol=PingCounter) as ws:
            await self.register(ws)
            await asyncio.wait_for(ws.pinged.wait(), WAIT)
            self.assertEqual(ws.ping_payloads[0], b"")
            await self.cloud.expect(r"PONG %s" % SERIAL)

    async def test_drop_and_close_end_the_connection(self):
        # drop aborts the TCP connection, close sends a close frame first.
        for command, close_frame_sent in (("drop", False), ("close", True)):
            with self.subTest(command=command):
                async with self.connect() as ws:
                    await self.register(ws)
                    self.cloud.command("%s %s" % (command, SERIAL))
                    with self.assertRaises(websockets.ConnectionClosed) as closed:
                        await self.receive(ws)
                    self.assertEqual(closed.exception.rcvd is not None, close_frame_sent)
                    await self.cloud.expect(r"CLOSED %s .*" % SERIAL)
        self.cloud.command("devices")
        await self.cloud.expect(r"DEVICES 0")

    async def test_refuse_answers_one_handshake_with_503(self):
        self.cloud.command("refuse")
        # The console has taken the command once it answers one issued after it.
        self.cloud.command("devices")
        await self.cloud.expect(r"DEVICES 0")
        with self.assertRaises(websockets.InvalidStatusCode) as refused:
            async with self.connect():
                pass
        self.assertEqual(refused.exception.status_code, 503)
        await self.cloud.expect(r"ERROR accept: handshake refused")
        # Only the one: the next client gets through.
        async with self.connect() as ws:
            await self.register(ws)

    async def test_stall_writes_what_was_queued_then_nothing_until_dropped(self):
        async with self.connect() as ws:
            await self.register(ws)
            self.cloud.command("request %s GetStats" % SERIAL)
            self.cloud.command("stall " + SERIAL)
            stalled = (await self.cloud.expect(r"STALLED %s (c\d+)" % SERIAL)).group(1)
            self.assertEqual(json.loads(await self.receive(ws))["type"], "GetStats")
            self.cloud.command("request %s GetConfiguration" % SERIAL)
            await self.cloud.expect(r"ERROR %s: connection is stalled" % SERIAL)
            await ws.send(json.dumps({"requestId": "r1", "deviceId": SERIAL,
                                      "type": "GetStatsResponse", "state": "Completed"}))
            self.cloud.command("drop " + stalled)
            await self.cloud.expect(r"CLOSED %s .*" % SERIAL)
            with self.assertRaises(websockets.ConnectionClosed):
                await self.receive(ws)
        self.assertFalse(any(line.startswith("RECV ") for line in self.cloud.lines),
                         "nothing is read from a stalled connection")

    async def test_stream_endpoints_show_their_query_and_frame_sizes(self):
        async with self.connect("/files?clientId=%s&streamId=s1" % SERIAL) as ws:
            await self.cloud.expect(r"CONNECTED (c\d+) \S+ /files\?clientId=%s&streamId=s1"
                                    % SERIAL)
            await ws.send(bytes(10))
            await self.cloud.expect(r"FRAME c\d+ binary 10")


if __name__ == "__main__":
    unittest.main()
