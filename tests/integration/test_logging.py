"""Logging to syslog, end to end: a syslog service that has stopped reading must not stop the agent.

The test plays the syslog service: a datagram socket at <root>/dev/log whose queue it fills and
does not read.
"""
import re
import socket
import unittest

from harness import WAIT, base_env
from test_cloud_link import SCALE, SERIAL, CloudLinkTest

REQUESTS = 20


class StalledSyslog(CloudLinkTest):
    def setUp(self):
        super().setUp()
        self.syslog_path = self.path("/dev/log")
        self.syslog = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
        self.addCleanup(self.syslog.close)
        self.syslog.bind(self.syslog_path)
        self.senders = []
        self.addCleanup(lambda: [sender.close() for sender in self.senders])

    def start_syslog_agent(self):
        """The agent as on the gateway: logging to syslog, without LOG_STDOUT."""
        self.set_setting("agent/cloudmanaged", "true")
        env = base_env(AGENT_TIME_SCALE=SCALE)
        del env["LOG_STDOUT"]
        return self.start_agent(self.agent_args(url=self.cloud.url), env)

    def refused_at_once(self):
        """True when a fresh sender cannot queue even one datagram: then the socket's queue is
        full, not the sender's own buffer. Otherwise the sender queues all it can."""
        sender = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
        self.senders.append(sender)
        sender.connect(self.syslog_path)
        sent = 0
        try:
            while True:
                sender.send(b"x", socket.MSG_DONTWAIT)
                sent += 1
        except BlockingIOError:
            return sent == 0

    def fill_syslog(self):
        while not self.refused_at_once():
            pass

    def drain_syslog(self):
        try:
            while True:
                self.syslog.recv(65536, socket.MSG_DONTWAIT)
        except BlockingIOError:
            pass

    def agent_line(self, pid):
        """Reads the socket until a line of the agent arrives, in the syslog form."""
        own = re.compile(rb"^<4\d>\w{3} [ \d]\d \d\d:\d\d:\d\d Vx-Agent \[%d\]: " % pid)
        self.syslog.settimeout(WAIT)
        while True:
            line = self.syslog.recv(65536)  # a timeout fails the test
            if own.match(line):
                return line

    def get_configuration(self):
        since = self.cloud.mark()
        self.cloud.command("request %s GetConfiguration" % SERIAL)
        request_id = self.cloud.wait_for(r"^SENT %s (r\d+)$" % SERIAL, since=since).group(1)
        self.cloud.wait_for(r"^RECV %s GetConfigurationResponse Completed %s "
                            % (SERIAL, request_id), since=since)

    def test_a_full_syslog_queue_holds_up_neither_registration_nor_requests_nor_pings(self):
        self.fill_syslog()
        agent = self.start_syslog_agent()
        self.registration()

        mark = self.cloud.mark()
        for _ in range(REQUESTS):
            self.get_configuration()
        for _ in range(3):
            self.cloud.wait_for(r"^PONG %s$" % SERIAL, since=self.cloud.mark())

        # All of that was logged into the full queue, which nobody has read meanwhile.
        self.assertTrue(self.refused_at_once())
        self.assertEqual(self.cloud.count(r"^(CLOSED|REGISTERED) ", since=mark), 0)
        self.assertIsNone(agent.proc.poll())

        # Once the service reads again, the agent's lines reach it.
        self.drain_syslog()
        self.get_configuration()
        self.agent_line(agent.proc.pid)


if __name__ == "__main__":
    unittest.main()
