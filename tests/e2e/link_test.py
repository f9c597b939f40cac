"""End-to-end tests of a match over the network: a host and a guest, two runs of the built game
in one X display, joined over the loopback, judged by both windows' pixels.

BOPPLE_EXE names the program under test. Each test has its own display and its own free port.
"""

import os
import random
import re
import signal
import socket
import subprocess
import threading
import time
import unittest

from window_test import (BOTTOM, END_SECONDS, SCORE_BOX, STATUS_BOX, GameTest, ball_place,
                         kickoff_painted, picture_state_of, status_lines_of)
from xsession import Picture, read_box, wait_for

EXE = os.environ.get("BOPPLE_EXE", "bopple")
# The guest's window goes to the screen's top left, clear of the host's, which the game centres.
GUEST_PLACE = (0, 0)
# The heartbeat's silence that calls the other side gone, and more: a bound for a fault.
GONE_SECONDS = 3 + 5
# How long a guest is stopped (a laptop's lid closed): past that silence.
STOPPED_SECONDS = 5
# The door: wrong codes from anywhere that retire the code, and how long it is then shut.
DOOR_WRONG_CODES_MOST, SHUT_SECONDS = 30, 60
# The winner's box on both screens when the host's left player scores every goal, and how long
# a box may take to read so (each look is a screenshot and a tesseract run).
WINNER_SAID = "Left Player won!"
BOX_READ_SECONDS = 30


def free_port():
    """A port that none listens on, below the system's range for a client's own ports: tests
    side by side open many connections (a brute force, idle ones), and a port from that range
    could be taken by one of them before the host listens."""
    while True:
        port = random.randrange(20000, 32000)
        try:
            with socket.socket() as probe:
                probe.bind(("", port))
            return port
        except OSError:
            continue


def has_ipv6_loopback():
    try:
        with socket.socket(socket.AF_INET6) as probe:
            probe.bind(("::1", 0))
        return True
    except OSError:
        return False


def kicked_off_on(display, host, old):
    """The host's window once a kick-off in a window other than old has cleared the goal."""
    for window in host.windows():
        if window in old:
            continue
        try:
            shot = display.shot(window, timeout=2)
        except (subprocess.CalledProcessError, subprocess.TimeoutExpired):
            continue
        if status_lines_of(shot) == [False, False] and kickoff_painted(shot):
            return window
    return None


class Run:
    """One run of the game (command, the program and what runs it), with what it writes kept as it
    comes."""

    def __init__(self, test, command, *args):
        self.test = test
        self.args = list(args)
        self.process = subprocess.Popen([*command, *args], env=test.display.env,
                                        stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                        stderr=subprocess.PIPE, text=True,
                                        start_new_session=True)
        self.out, self.err = [], []
        self.readers = [threading.Thread(target=self.read, args=(s, into), daemon=True)
                        for s, into in ((self.process.stdout, self.out),
                                        (self.process.stderr, self.err))]
        for reader in self.readers:
            reader.start()
        test.addCleanup(self.stop)

    @staticmethod
    def read(stream, into):
        for line in stream:
            into.append(line.rstrip("\n"))

    def stop(self):
        try:
            os.killpg(self.process.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        self.process.wait()

    def kill(self):
        self.process.send_signal(signal.SIGKILL)
        self.process.wait(END_SECONDS)

    def status(self, timeout=END_SECONDS):
        try:
            return self.process.wait(timeout)
        except subprocess.TimeoutExpired:
            self.test.fail(f"{self.args} did not end within {timeout} s")

    def said(self):
        for reader in self.readers:
            reader.join(END_SECONDS)
        return "\n".join(self.err)

    def windows(self):
        """Its 300 x 200 windows, as the X server knows their client."""
        found = []
        for window in self.test.display.windows("Bopple"):
            try:
                if self.test.display.geometry(window)[2:] == (300, 200) and \
                        self.test.display.client_pid(window) == self.process.pid:
                    found.append(window)
            except subprocess.CalledProcessError:
                pass  # gone between the search and the look
        return found


class LinkTest(GameTest):
    # The host's program and the guest's, with what runs each.
    HOST = GUEST = [EXE]
    # Whether the two draw the Score label's text alike, pixel for pixel: one program does, while
    # Windows' font and the Linux build's differ.
    ONE_LOOK = True

    def setUp(self):
        super().setUp()
        self.port = free_port()

    def host(self, *before):
        """A host, once it has said where to join: the run and its join code. `before` comes
        before its command (prlimit, say)."""
        for _ in range(3):  # another test may have taken the port since it was free
            host = Run(self, [*before, *self.HOST], f"--host={self.port}")
            said = wait_for(lambda: host.process.poll() is not None or
                            next((line for line in host.out if " with code " in line), None), 30)
            if said is not True or not any("in use" in line for line in host.said().split("\n")):
                break
            self.port = free_port()
        self.assertTrue(said and said is not True, f"the host said nothing: {host.err}")
        code = re.search(r"with code (\d{6})", said).group(1)
        self.assertIn("--join=", said)
        self.assertTrue(wait_for(lambda: host.windows(), 30), "no host window")
        return host, code

    def guest(self, code, address="127.0.0.1"):
        """A guest of the host, once its window is up, at the screen's top left."""
        guest = Run(self, self.GUEST, f"--join={address}:{self.port}", f"--code={code}")
        windows = wait_for(lambda: guest.process.poll() is not None or guest.windows(), 30)
        self.assertTrue(windows and windows is not True,
                        f"no guest window (status {guest.process.poll()}): {guest.said()}")
        self.display.run("xdotool", "windowmove", str(windows[0]), *map(str, GUEST_PLACE))
        return guest, windows[0]

    def shot(self, run):
        windows = run.windows()
        return self.display.shot(windows[0], timeout=5) if windows else None

    def state(self, run):
        """Both paddles' tops, the Status label's lines and the Score label's pixels in run's
        window, or None."""
        try:
            shot = self.shot(run)
        except (subprocess.CalledProcessError, subprocess.TimeoutExpired):
            return None
        return (*picture_state_of(shot), tuple(shot.crop(SCORE_BOX))) if shot else None

    def goal_on(self, run):
        state = self.state(run)
        return state is not None and any(state[2])

    def kicked_off_on_host(self, host, old):
        return kicked_off_on(self.display, host, old)

    def same_on_both(self, host, guest, check):
        """Waits until check holds of the picture state on both screens, and it is the same."""
        compared = slice(None) if self.ONE_LOOK else slice(3)

        def both():
            states = self.state(host), self.state(guest)
            return None not in states and states[0][compared] == states[1][compared] and \
                check(states[0])
        return wait_for(both, 10)

    def hold(self, window, key, until):
        self.display.focus(window)
        self.display.key_down(key)
        try:
            return wait_for(until, 10)
        finally:
            self.display.key_up(key)

    def status_said(self, run):
        """The Status label's words in run's window, as tesseract reads them, or None."""
        try:
            shot = self.shot(run)
        except (subprocess.CalledProcessError, subprocess.TimeoutExpired):
            return None
        if not shot:
            return None
        _, _, width, height = STATUS_BOX
        label = Picture(width, height, bytes(c for pixel in shot.crop(STATUS_BOX) for c in pixel))
        return " ".join(read_box(label)[0])

    def guest_back_on(self, host):
        said = self.status_said(host)
        return said is not None and "Guest gone" not in said

    def goal_said(self, run):
        """Whether run's Status label tells a goal, as tesseract reads it."""
        return self.goal_on(run) and "goal" in (self.status_said(run) or "")

    def host_says(self, host, words):
        """Waits until the host's Status label reads words: a goal's message in the way is taken
        away by the host's Enter, as the label tells the link only when the game has nothing
        to say."""
        said = []

        def reads():
            said.append(self.status_said(host))
            if said[-1] and words in said[-1]:
                return True
            if self.goal_said(host):
                old = host.windows()
                self.display.focus(old[0])
                self.display.tap("Return")
                wait_for(lambda: self.kicked_off_on_host(host, old), 10)
            return False
        self.assertTrue(wait_for(reads, 30, step=0.2), f"the host's Status read {said[-3:]}")

    def test_each_player_moves_its_paddle_on_both_screens_and_the_guest_brings_the_kick_off(self):
        host, code = self.host()
        # Until the guest comes: the kick-off's frame, where to join, and the ball still.
        window = host.windows()[0]
        shot = self.display.shot(window)
        self.assertTrue(kickoff_painted(shot))
        self.assertEqual(status_lines_of(shot), [True, True], "no word of where to join")
        still = ball_place(shot)
        time.sleep(0.5)  # ten of the ball's ticks
        self.assertEqual(ball_place(self.display.shot(window)), still, "the ball went alone")
        guest, guest_window = self.guest(code)
        self.assertTrue(wait_for(lambda: ball_place(self.shot(host)) != still, 10),
                        "the ball did not go when the guest came")
        self.assertTrue(self.same_on_both(host, guest, lambda s: s[2] == (False, False)),
                        "the guest does not show the host's field")
        # W on the host lifts the left paddle, Up on the guest the right one, on both screens;
        # the host's arrows do nothing.
        self.assertTrue(self.hold(host.windows()[0], "w",
                                  lambda: self.same_on_both(host, guest, lambda s: s[0] < 60)),
                        "W on the host: not the left paddle on both screens")
        before = self.state(host)[1]
        self.hold(host.windows()[0], "Down", lambda: time.sleep(0.3) or True)
        self.assertEqual(self.state(host)[1], before, "the host's arrows moved the guest's paddle")
        self.assertTrue(self.hold(guest_window, "Up",
                                  lambda: self.same_on_both(host, guest, lambda s: s[1] < 60)),
                        "Up on the guest: not the right paddle on both screens")
        # A goal shows on both; the guest's Enter brings the next kick-off on both.
        self.assertTrue(wait_for(lambda: self.same_on_both(host, guest, lambda s: any(s[2])), 20),
                        "no goal on both screens")
        old = host.windows()
        self.display.focus(guest_window)
        self.display.tap("Return")
        self.assertTrue(wait_for(lambda: self.kicked_off_on_host(host, old), 10),
                        "no kick-off on the host")
        self.assertTrue(self.same_on_both(host, guest, lambda s: s[2] == (False, False)),
                        "no kick-off on the guest")

    def test_a_guest_gone_lets_go_and_may_come_back_and_a_host_gone_ends_the_guest(self):
        host, code = self.host()
        guest, guest_window = self.guest(code)
        # Killed while it holds Down: its paddle stops, and the host plays on, its Status label
        # telling the guest gone. A paddle stopped at its wall, or by a goal, gives no verdict:
        # again, from the next kick-off.
        def right_top():
            return (self.state(host) or (None, None))[1]
        for attempt in range(3):
            self.display.focus(guest_window)
            self.display.key_down("Down")
            moving = wait_for(lambda: (right_top() or 80) > 85, 10)
            guest.kill()
            self.display.key_up("Down")
            self.assertTrue(moving, "Down on the guest did not move its paddle on the host")
            stopped = self.settled(None, still=0.5, timeout=GONE_SECONDS,
                                   look=lambda _: right_top())
            if stopped is not None and stopped < BOTTOM and not self.goal_said(host):
                break
            print(f"attempt {attempt + 1}: the guest's paddle stopped at {stopped}; again")
            old = host.windows()
            guest, guest_window = self.guest(code)
            # Once the guest is back the host's Status label is the game's again.
            self.assertTrue(self.same_on_both(host, guest, lambda s: True), "not back")
            if self.goal_on(host):
                self.display.focus(guest_window)
                self.display.tap("Return")
                self.assertTrue(wait_for(lambda: self.kicked_off_on_host(host, old), 10))
        else:
            self.fail(f"the guest's paddle did not stop short of its wall: {stopped}")
        self.assertIsNone(host.process.poll(), "the host ended with its guest")
        self.host_says(host, "Guest gone")
        # The match goes on without the guest: the host's paddle out of the ball's way, a goal
        # comes.
        self.assertTrue(self.hold(host.windows()[0], "w", lambda: wait_for(
            lambda: self.goal_said(host), 20)), "the host did not play on")
        # A guest with the code takes the paddle back, shown the host's screen as it is.
        guest, guest_window = self.guest(code)
        self.assertTrue(self.same_on_both(host, guest, lambda s: any(s[2])),
                        "the guest that came back is not shown the goal and the score")
        # The host gone: the guest says so in one line, and ends with status 1.
        host.kill()
        self.assertEqual(guest.status(GONE_SECONDS), 1)
        self.assertEqual(guest.said(), "bopple: the host left the match before it was won")

    def test_a_guest_stopped_a_while_comes_back_by_itself(self):
        """A guest stopped past the heartbeat's silence, as by a laptop's lid, is told gone on the
        host's screen, and once it goes on it makes its link again by itself and plays, shown
        the score."""
        host, code = self.host()
        guest, guest_window = self.guest(code)
        self.assertTrue(self.same_on_both(host, guest, lambda s: True), "not joined")
        os.killpg(guest.process.pid, signal.SIGSTOP)
        try:
            self.host_says(host, "Guest gone")
        finally:
            os.killpg(guest.process.pid, signal.SIGCONT)
        self.assertTrue(wait_for(lambda: self.guest_back_on(host), GONE_SECONDS + 5, step=0.2),
                        "the host did not take its guest back")
        self.assertIsNone(guest.process.poll(), f"the guest ended: {guest.said()}")
        self.assertTrue(self.hold(guest_window, "Up",
                                  lambda: self.same_on_both(host, guest, lambda s: s[1] < 60)),
                        "the guest that came back does not play its paddle on both screens")

    def test_a_brute_force_from_many_addresses_is_held_to_the_bound(self):
        """Wrong codes from 100 loopback addresses: the door answers no more of them than its
        bound before it retires the code, says the new one and shuts. Its guest, away meanwhile,
        comes back through the shut door; a guest that comes after the shut minute joins with
        the new code."""
        import asyncio
        import websockets

        host, code = self.host()
        guest, guest_window = self.guest(code)
        self.assertTrue(self.same_on_both(host, guest, lambda s: True), "not joined")

        async def knock(source, tried):
            with socket.socket() as raw:
                raw.bind((source, 0))
                raw.connect(("127.0.0.1", self.port))
                async with websockets.connect(f"ws://127.0.0.1:{self.port}/link",
                                              sock=raw.dup()) as link:
                    await link.send(f"join {tried}")
                    try:
                        return await asyncio.wait_for(link.recv(), END_SECONDS)
                    except websockets.ConnectionClosed:
                        return "closed"

        async def knocks():
            # Five from each address, ten at a time: fewer than the host lets wait at once.
            answers = []
            for i in range(50):
                knockers = [(f"127.1.0.{(10 * i + k) % 100 + 1}",
                             f"{(int(code) + 1 + 10 * i + k) % 1_000_000:06d}") for k in range(10)]
                answers += await asyncio.gather(*(knock(*k) for k in knockers))
            return answers

        # With the guest in, every knock is told the match is taken, and none meets the code.
        self.assertEqual(set(asyncio.run(knocks())), {"refused taken"})
        os.killpg(guest.process.pid, signal.SIGSTOP)
        try:
            self.host_says(host, "Guest gone")
            answers = asyncio.run(knocks())
        finally:
            os.killpg(guest.process.pid, signal.SIGCONT)
        self.assertEqual(answers.count("refused code"), DOOR_WRONG_CODES_MOST, answers)
        self.assertEqual(answers.count("refused blocked"), len(answers) - DOOR_WRONG_CODES_MOST)
        def new_code_said():
            told = [i for i, line in enumerate(host.out) if "too many wrong join codes" in line]
            return told and next((line for line in host.out[told[0]:] if " with code " in line),
                                 None)
        said = wait_for(new_code_said, 10)
        self.assertTrue(said, f"the host told no new code: {host.out}")
        new = re.search(r"with code (\d{6})", said).group(1)
        self.assertNotEqual(new, code)
        # The guest that was in comes back with its secret, the door shut.
        self.assertTrue(wait_for(lambda: self.guest_back_on(host), GONE_SECONDS + 5, step=0.2),
                        "the host did not take its guest back")
        self.assertTrue(self.hold(guest_window, "Up",
                                  lambda: self.same_on_both(host, guest, lambda s: s[1] < 60)),
                        "the guest no longer plays")
        # Gone for good; after the shut minute a new guest comes in with the new code.
        guest.kill()
        time.sleep(SHUT_SECONDS)
        guest, guest_window = self.guest(new)
        self.assertTrue(self.hold(guest_window, "Up",
                                  lambda: self.same_on_both(host, guest, lambda s: s[1] < 60)),
                        "the guest with the new code does not play")

    def test_idle_connections_keep_no_guest_out(self):
        """Eight idle WebSockets, then 1,100 idle TCP connections, more than the host's 1,024
        descriptors: the host does not spin, and a guest still joins and plays."""
        import fcntl
        import resource
        # The test's idle sockets above 2,048, out of the way of select(), which X's client
        # library uses and which takes no descriptor past 1,023.
        soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
        if hard < 4096:
            self.skipTest(f"descriptors limited to {hard} here")
        resource.setrlimit(resource.RLIMIT_NOFILE, (max(soft, 4096), hard))
        self.addCleanup(resource.setrlimit, resource.RLIMIT_NOFILE, (soft, hard))
        host, code = self.host("prlimit", "--nofile=1024")
        idle = []
        self.addCleanup(lambda: [s.close() for s in idle])

        def high(sock):
            moved = socket.socket(fileno=fcntl.fcntl(sock.fileno(), fcntl.F_DUPFD, 2048))
            sock.close()
            return moved
        for i in range(8):
            ws = socket.create_connection(("127.0.0.1", self.port))
            ws.sendall(b"GET /link HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\n"
                       b"Connection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
                       b"Sec-WebSocket-Version: 13\r\n\r\n")
            self.assertIn(b" 101 ", ws.recv(4096), f"idle WebSocket {i} was not upgraded")
            idle.append(high(ws))
        for i in range(1100):
            raw = socket.socket()
            raw.bind((f"127.3.{i // 250}.{i % 250 + 1}", 0))
            raw.connect(("127.0.0.1", self.port))
            idle.append(high(raw))
        def cpu_seconds():  # all of the host's threads, its sockets' among them
            with open(f"/proc/{host.process.pid}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
            return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")
        before, start = cpu_seconds(), time.monotonic()
        time.sleep(2)
        busy = (cpu_seconds() - before) / (time.monotonic() - start) * 100
        print(f"the host beside {len(idle)} idle connections: {busy:.1f} % of a core")
        self.assertLess(busy, 50, "the host spins beside idle connections")
        guest, guest_window = self.guest(code)
        self.assertTrue(self.hold(guest_window, "Up",
                                  lambda: self.same_on_both(host, guest, lambda s: s[1] < 60)),
                        "the guest does not play beside idle connections")

    def test_wrong_codes_second_guests_and_garbage_are_shut_out(self):
        host, code = self.host()
        wrong = f"{(int(code) + 1) % 1_000_000:06d}"
        refused = Run(self, self.GUEST, f"--join=127.0.0.1:{self.port}", f"--code={wrong}")
        self.assertEqual(refused.status(), 1)
        self.assertIn("code", refused.said())
        guest, guest_window = self.guest(code)
        loopback = "[::1]" if has_ipv6_loopback() else "127.0.0.1"
        second = Run(self, self.GUEST, f"--join={loopback}:{self.port}", f"--code={code}")
        self.assertEqual(second.status(), 1)
        self.assertIn("taken", second.said())
        # Frames that are no message, or too long, close their connection; the match goes on.
        import asyncio
        import websockets

        async def send(message):
            async with websockets.connect(f"ws://127.0.0.1:{self.port}/link") as link:
                await link.send(message)
                try:
                    await asyncio.wait_for(link.recv(), END_SECONDS)
                except websockets.ConnectionClosed:
                    return "closed"
                return "answered"
        for message in ("GET / HTTP/1.1", "x" * 5000, b"\x00\x01"):
            self.assertEqual(asyncio.run(send(message)), "closed", repr(message)[:20])
        self.assertTrue(self.hold(guest_window, "Up",
                                  lambda: self.same_on_both(host, guest, lambda s: s[1] < 60)),
                        "the guest no longer plays")

    def test_a_whole_match_ends_with_the_box_on_both_screens(self):
        host, code = self.host()
        guest, guest_window = self.guest(code)

        def after_enter(old):
            boxes = [w for w, *size in self.display.all_named("Bopple") if size != [300, 200]]
            if len(boxes) == 2:
                return boxes
            return "kicked off" if self.kicked_off_on_host(host, old) else None

        # The guest takes its paddle out of the ball's rows at each kick-off: the host, still,
        # returns every ball straight, and scores every goal.
        for goal in range(1, 18):
            self.assertTrue(self.hold(guest_window, "Down", lambda: (
                self.state(guest) or (0, 0))[1] == BOTTOM or self.goal_on(guest)),
                f"the guest's paddle did not reach its wall before goal {goal}")
            self.assertTrue(wait_for(lambda: self.goal_on(guest), 20), f"no goal {goal}")
            old = host.windows()
            self.display.focus(guest_window)
            self.display.tap("Return")
            boxes = wait_for(lambda: after_enter(old), 10)
            self.assertTrue(boxes, f"nothing after goal {goal}")
            if boxes != "kicked off":
                break
        else:
            self.fail("no winner after 17 goals")
        self.assertEqual(goal, 9)
        owners = {self.display.client_pid(box): box for box in boxes}
        self.assertEqual(set(owners), {host.process.pid, guest.process.pid}, "a box on each")
        # Each box over its own game's window; here, with no window manager, the guest's may lie
        # over the host's.
        self.display.run("xdotool", "windowmove", str(owners[guest.process.pid]), "0", "300")
        read = {}

        def words_of(run):
            # Raised at each look, as no window manager keeps a box over the other game's
            # windows; and read until it reads the winner: a box still being painted on a loaded
            # machine has more than its background and not yet its text.
            box = owners[run.process.pid]
            self.display.run("xdotool", "windowraise", str(box))
            shot = self.painted_box(box)
            read[run.process.pid] = " ".join(read_box(shot)[0]) if shot else None
            return read[run.process.pid] == WINNER_SAID
        for run in (host, guest):
            self.assertTrue(wait_for(lambda: words_of(run), BOX_READ_SECONDS),
                            f"{run.args}'s box reads {read.get(run.process.pid)!r}")
        # Each player dismisses their own box, and each game ends with status 0.
        self.display.focus(owners[guest.process.pid])
        self.display.tap("Return")
        self.assertEqual(guest.status(), 0)
        self.assertIsNone(host.process.poll(), "the host's box went with the guest's")
        self.display.focus(owners[host.process.pid])
        self.display.tap("Return")
        self.assertEqual(host.status(), 0)


if __name__ == "__main__":
    unittest.main()
