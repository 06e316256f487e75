"""The agent's link to the cloud under a long run of faults, and under clouds that misbehave: what
it holds (memory, descriptors, children, tasks) must not grow, and no answer may be lost or doubled.

VX_SOAK_ROUNDS sets how many faults the soak injects (CI runs fewer under the sanitizers, whose
agent is several times slower). The memory figures are checked only on an agent built without
sanitizers (VX_AGENT_SANITIZED unset): the address sanitizer holds freed memory back on purpose.
"""
import os
import re
import unittest

from harness import Cloud, SandboxTest, base_env, wait_until

SERIAL = "VXTEST0001"
ROUNDS = int(os.environ.get("VX_SOAK_ROUNDS", "1000"))
SANITIZED = bool(os.environ.get("VX_AGENT_SANITIZED"))
# The figures after this many rounds are the baseline: by then every path has run many times.
WARM_UP_ROUNDS = min(100, ROUNDS // 2)
RSS_SLACK_KIB = 256
# A wait of the link's own (a reconnect, the watchdog) is a few scaled seconds at most; a request
# runs a gateway tool or two.
SCALE = 0.05
PING_PERIOD = 0.2
# Answered requests per link before the fault, and requests still in flight when it strikes.
SETTLED = 2
IN_FLIGHT = 2
REQUEST_TYPES = ("GetConfiguration", "GetStats")
FAULTS = ("drop", "close", "stall", "refuse")
# A registration on a new link (a re-registration on the same link is a ClientReConnect).
REGISTERED = r"^REGISTERED %s ClientConnect " % SERIAL


def answer_to(request_id):
    """The cloud's line for a message that answers the request (GetStats is answered with a
    StatsNotify that carries its requestId)."""
    return r"^RECV %s \S+ \S+ %s " % (SERIAL, request_id)


def live_children(pid):
    """The processes whose parent is `pid`."""
    children = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % entry) as f:
                stat = f.read()
        except OSError:
            continue  # gone meanwhile
        # The command name in parentheses may hold spaces: the fields after it are fixed.
        if int(stat[stat.rindex(")") + 2:].split()[1]) == pid:
            children.append(int(entry))
    return children


def open_descriptors(pid):
    return len(os.listdir("/proc/%d/fd" % pid))


def memory_kib(pid, field="VmRSS"):
    """Resident memory now (VmRSS) or at its highest so far (VmHWM)."""
    with open("/proc/%d/status" % pid) as f:
        return int(re.search(r"^%s:\s+(\d+) kB$" % field, f.read(), re.M).group(1))


class LinkTest(SandboxTest):
    def setUp(self):
        super().setUp()
        self.cloud = Cloud(self.certs, ping_period=PING_PERIOD)
        self.addCleanup(self.cloud.stop)

    def start_linked_agent(self, **env):
        self.set_setting("agent/cloudmanaged", "true")
        agent = self.start_agent(self.agent_args(url=self.cloud.url),
                                 base_env(**{"AGENT_TIME_SCALE": SCALE, **env}))
        self.cloud.wait_for(REGISTERED)
        return agent

    def request(self, kind):
        """Sends a request; returns its id, read from the SENT line."""
        mark = self.cloud.mark()
        self.cloud.command("request %s %s" % (SERIAL, kind))
        return self.cloud.wait_for(r"^SENT %s (r\d+)$" % SERIAL, since=mark).group(1)

    def wait_answered(self, request_id, since):
        self.cloud.wait_for(answer_to(request_id), since=since)


class ReconnectSoak(LinkTest):
    def reconnect(self, fault):
        """Ends the current link with `fault` and waits for the device to register again."""
        mark = self.cloud.mark()
        if fault == "stall":
            self.cloud.command("stall " + SERIAL)
            stalled = self.cloud.wait_for(r"^STALLED %s (c\d+)$" % SERIAL, since=mark).group(1)
            # The agent gives the silent link up by itself.
            self.cloud.wait_for(REGISTERED, since=mark)
            closed = self.cloud.mark()
            self.cloud.command("drop " + stalled)
            self.cloud.wait_for(r"^(CLOSED %s |ERROR no such device: %s$)" % (SERIAL, stalled),
                                since=closed)
            return
        if fault == "refuse":
            self.cloud.command("refuse")
            self.cloud.command("drop " + SERIAL)
            self.cloud.wait_for(r"^ERROR accept: handshake refused$", since=mark)
        else:
            self.cloud.command("%s %s" % (fault, SERIAL))
        self.cloud.wait_for(r"^CLOSED %s " % SERIAL, since=mark)
        self.cloud.wait_for(REGISTERED, since=mark)

    def quiet_figures(self, agent, baseline=None):
        """The agent's descriptors, children and tasks once the link is fresh and idle. With a
        baseline, waits for the descriptors and children to come down to it (a tool that is still
        being reaped may hold a pipe for a moment) and fails if they never do."""
        pid = agent.proc.pid
        mark, agent_mark = self.cloud.mark(), agent.mark()
        self.cloud.command("drop " + SERIAL)
        self.cloud.wait_for(REGISTERED, since=mark)
        tasks = int(agent.wait_for(r"Tasks running: (\d+)$", since=agent_mark).group(1))
        # An answered request after the registration: everything the new link started has run.
        self.wait_answered(self.request("GetConfiguration"), since=mark)
        figures = lambda: {"descriptors": open_descriptors(pid),
                           "children": len(live_children(pid))}
        if baseline is None:
            # Settled: no tool is running.
            wait_until(lambda: figures()["children"] == 0, "the agent's tools to end")
            return dict(figures(), tasks=tasks)
        try:
            wait_until(lambda: all(figures()[k] <= baseline[k] for k in figures()),
                       "descriptors and children back at %s" % baseline)
        except AssertionError:
            self.fail("after the soak the agent holds %s, after warming up %s"
                      % (figures(), baseline))
        return dict(figures(), tasks=tasks)

    def test_faults_in_rotation_with_requests_in_flight(self):
        agent = self.start_linked_agent()
        start = self.cloud.mark()
        settled_ids, sent_ids = [], []
        baseline = baseline_rss = None
        links_lost = 0
        for round_number in range(ROUNDS):
            for n in range(SETTLED):
                mark = self.cloud.mark()
                request_id = self.request(REQUEST_TYPES[(round_number + n) % len(REQUEST_TYPES)])
                # A loaded machine may hold the agent up past a deadline: a link that ends on its
                # own did not stay up, and what was sent on it need not be answered.
                outcome = self.cloud.wait_for(r"%s|^CLOSED %s " % (answer_to(request_id), SERIAL),
                                              since=mark)
                if outcome.group(0).startswith("CLOSED"):
                    links_lost += 1
                    self.cloud.wait_for(REGISTERED, since=mark)
                    break
                settled_ids.append(request_id)
            for n in range(IN_FLIGHT):
                sent_ids.append(self.request(REQUEST_TYPES[n % len(REQUEST_TYPES)]))
            self.reconnect(FAULTS[round_number % len(FAULTS)])
            self.assertIsNone(agent.proc.poll(), "the agent ended in round %d" % round_number)
            if round_number + 1 == WARM_UP_ROUNDS:
                baseline = self.quiet_figures(agent)
                baseline_rss = memory_kib(agent.proc.pid)

        final = self.quiet_figures(agent, baseline)
        print("%d rounds, %d links lost on their own; after warming up %s, after the soak %s"
              % (ROUNDS, links_lost, baseline, final))
        answers = {}
        for match in self.cloud.matches(r"^RECV %s \S+ \S+ (r\d+) " % SERIAL, since=start):
            answers[match.group(1)] = answers.get(match.group(1), 0) + 1
        self.assertEqual([i for i in settled_ids if answers.get(i) != 1], [],
                         "requests answered on a link that stayed up, but not exactly once")
        self.assertEqual([i for i in sent_ids if answers.get(i, 0) > 1], [],
                         "requests answered more than once")
        # A task that outlives its link shows as one more per round; the slack is for handlers of
        # the last requests in flight and reports that may still run at either count.
        self.assertLessEqual(final["tasks"], baseline["tasks"] + IN_FLIGHT + 2,
                             "tasks after warming up %d, after the soak %d"
                             % (baseline["tasks"], final["tasks"]))
        if not SANITIZED:
            grown = memory_kib(agent.proc.pid) - baseline_rss
            print("resident memory grew by %d KiB after warming up" % grown)
            self.assertLessEqual(grown, RSS_SLACK_KIB,
                                 "resident memory grew by %d KiB over %d rounds"
                                 % (grown, ROUNDS - WARM_UP_ROUNDS))


class MisbehavingCloud(LinkTest):
    # Each request waits for two gateway tools, a few at a time: the sanitized agent's are slow.
    FLOOD = 300 if SANITIZED else 1000
    # What the agent may add while it works through a flood it cannot answer as fast as it comes:
    # its queues are bounded, so this does not depend on the size of the flood. (Holding every
    # request of a flood of 1000 took over 20 MiB.)
    FLOOD_GROWTH_KIB = 8 * 1024

    def test_a_cloud_that_stops_reading_is_dropped_after_the_read_deadline(self):
        """Answers pile up in a connection nobody reads: the agent gives it up once nothing has
        arrived for the read deadline, and serves on a new one."""
        agent = self.start_linked_agent()
        mark, agent_mark = self.cloud.mark(), agent.mark()
        for _ in range(1000):
            self.cloud.command("request %s GetInitStats" % SERIAL)
        self.cloud.command("stall " + SERIAL)
        stalled = self.cloud.wait_for(r"^STALLED %s (c\d+)$" % SERIAL, since=mark).group(1)
        agent.wait_for(r"Error during read: .*timeout", since=agent_mark)
        self.cloud.wait_for(REGISTERED, since=mark)
        served = self.cloud.mark()
        self.cloud.command("drop " + stalled)
        self.wait_answered(self.request("GetInitStats"), since=served)

    def test_a_flood_of_requests_is_answered_in_bounded_memory(self):
        """The cloud sends far faster than the agent answers: each answer waits its turn on the
        link, and the agent reads no faster than it can hand requests on."""
        # The link's deadlines at their real length: a busy agent reads pings late.
        agent = self.start_linked_agent(AGENT_TIME_SCALE=1)
        pid = agent.proc.pid
        self.wait_answered(self.request("GetInitStats"), since=0)
        before = memory_kib(pid)
        mark = self.cloud.mark()
        # vx-cloud queues at most 1024 frames per link.
        for start in range(0, self.FLOOD, 500):
            size = min(500, self.FLOOD - start)
            batch = self.cloud.mark()
            self.cloud.proc.stdin.write("request %s GetConfiguration\n" % SERIAL * size)
            self.cloud.proc.stdin.flush()
            for _ in range(size):
                batch = self.cloud.wait_for_line(r"^SENT %s " % SERIAL, since=batch)[0] + 1
        answered = mark
        for _ in range(self.FLOOD):
            answered = self.cloud.wait_for_line(r"^RECV %s GetConfigurationResponse Completed r" % SERIAL,
                                                since=answered)[0] + 1
        grown = memory_kib(pid, "VmHWM") - before
        print("flood of %d: peak grew by %d KiB" % (self.FLOOD, grown))
        if not SANITIZED:
            self.assertLessEqual(grown, self.FLOOD_GROWTH_KIB)


if __name__ == "__main__":
    unittest.main()
