"""A match over the network between bopple.exe under wine and the Linux build, over the loopback:
bopple.exe hosting with the Linux build as its guest, and the Linux build hosting with bopple.exe
as its guest; the same checks as link_test's, judged by both windows' pixels.

BOPPLE_EXE is bopple.exe, BOPPLE_RUNNER wine, BOPPLE_LINUX_EXE the Linux build's program (the
default preset's), BOPPLE_BOX_TEXT the helper that reads a message box's text through Windows
(tests/windows/box_text.cpp).
"""

import os
import subprocess
import time
import unittest

import link_test
from window_test import END_SECONDS, threads_of
from xsession import wait_for

RUNNER = os.environ["BOPPLE_RUNNER"]
WINDOWS = [RUNNER, os.environ["BOPPLE_EXE"]]
LINUX = [os.environ["BOPPLE_LINUX_EXE"]]
BOX_TEXT = os.environ["BOPPLE_BOX_TEXT"]
# A goal pause watched this long, a heartbeat each second each way; and the most switches a
# second of it may bring: under wine every call to its server (a timer set or killed, a message
# posted or taken) is one too, and a beat sent and one heard came to 5 to 7 a second, where a
# poll of the sockets every 10 ms (Windows' shortest timer) would bring 100 and more.
PAUSE_SECONDS = 5
SWITCHES_PER_SECOND = 12
# Where a click on a message box touches none of its controls: its face, just in from the corner.
BOX_FACE = (2, 2)
# How long a box that was clicked may take to become the foreground window.
FOREGROUND_SECONDS = 10


def wake_ups(run):
    """How often run's first thread, the one with the windows, their timers and the rules, has
    gone to sleep and woken since it began: its voluntary context switches (wine runs the
    program in the process it started as)."""
    with open(f"/proc/{run.process.pid}/task/{run.process.pid}/status") as status:
        for line in status:
            if line.startswith("voluntary_ctxt_switches:"):
                return int(line.split()[1])
    raise AssertionError("no context switches in /proc")


class Mixed:
    """For a LinkTest: its checks with one end bopple.exe: the paddles and the Status label's lines are
    compared, as Windows' font draws the Score label otherwise."""
    ONE_LOOK = False

    def setUp(self):
        self.assertTrue(os.access(LINUX[0], os.X_OK),
                        f"no Linux build at {LINUX[0]}: build the default preset first")
        super().setUp()

    def test_a_goal_pause_wakes_the_exe_only_for_the_heartbeats(self):
        """In a goal pause with the guest there, bopple.exe's thread of the windows and the rules
        wakes for the heartbeat it sends and the one it hears each second, and for nothing else:
        the sockets' own thread only posts, and nothing polls. (The switches' count is printed.)"""
        host, code = self.host()
        guest, guest_window = self.guest(code)
        exe = host if self.HOST is WINDOWS else guest
        # The guest's paddle out of the ball's rows: the host's, still, sends it past.
        self.assertTrue(self.hold(guest_window, "Down", lambda: (
            self.state(guest) or (0, 0))[1] == link_test.BOTTOM or self.goal_on(guest)))
        self.assertTrue(wait_for(lambda: self.goal_on(host) and self.goal_on(guest), 20),
                        "no goal on both screens")
        before = wake_ups(exe)
        time.sleep(PAUSE_SECONDS)
        woken = wake_ups(exe) - before
        print(f"bopple.exe's thread: {woken} switches in {PAUSE_SECONDS} s of a goal pause")
        self.assertTrue(self.goal_on(host), "the pause ended by itself")
        self.assertLessEqual(woken, PAUSE_SECONDS * SWITCHES_PER_SECOND)


class ExeHostsTest(Mixed, link_test.LinkTest):
    HOST, GUEST = WINDOWS, LINUX


class ExeJoinsTest(Mixed, link_test.LinkTest):
    HOST, GUEST = LINUX, WINDOWS

    def box_read(self):
        """What the box helper says of the box that is up, by kind ("text", "foreground", ...),
        or None."""
        read = subprocess.run([RUNNER, BOX_TEXT], env=self.display.env, capture_output=True,
                              text=True, timeout=60)
        if read.returncode != 0:
            return None
        said = {}
        for line in read.stdout.splitlines():
            kind, _, value = line.partition(":")
            said.setdefault(kind, []).append(value)
        return said

    def box_said(self, run):
        """The text of run's message box once it is up, as Windows reads it."""
        def box_up():
            boxes = [w for w, *size in self.display.all_named("Bopple") if size != [300, 200]
                     and self.display.client_pid(w) == run.process.pid]
            if not boxes:
                return None
            said = self.box_read()
            return (boxes[0], said.get("text", [])) if said is not None else None
        return wait_for(box_up, link_test.GONE_SECONDS + 10, step=0.2)

    def windows_of(self, run):
        """What is there of a run whose box does not go as it should, for the failure: its X
        windows, the X keyboard focus, every window as Windows knows it (the foreground's
        among them), and what each of its threads is waiting in."""
        try:
            mine = [(hex(w), f"{width}x{height}")
                    for w, width, height in self.display.all_named("Bopple")
                    if self.display.client_pid(w) == run.process.pid]
            focus = self.display.run("xdotool", "getwindowfocus", check=False).strip()
            focus = hex(int(focus)) if focus.isdigit() else focus
            windows = subprocess.run([RUNNER, BOX_TEXT, "--windows"], env=self.display.env,
                                     capture_output=True, text=True, timeout=60).stdout
        except (subprocess.SubprocessError, OSError) as e:
            return f"({e})"
        return (f"its X windows {mine}, the X focus {focus}; Windows' windows:\n{windows}"
                f"its threads:\n{threads_of(run.process.pid)}")

    def test_a_match_that_cannot_go_on_is_said_in_a_box(self):
        """A guest refused its code, or left by its host before the winner, says why in one line
        in a box, as Windows has no terminal, and ends with status 1 at its OK."""
        host, code = self.host()
        wrong = f"{(int(code) + 1) % 1_000_000:06d}"
        refused = link_test.Run(self, self.GUEST, f"--join=127.0.0.1:{self.port}",
                                f"--code={wrong}")
        for why in ("wrong code", "host gone"):
            with self.subTest(why):
                run = refused
                if why == "host gone":
                    # The guest comes once the refusal is done with: while a guest plays, every
                    # other join is told that the match is taken, its code unread.
                    run, _ = self.guest(code)
                    self.assertTrue(self.same_on_both(host, run, lambda s: True), "not joined")
                    host.kill()
                found = self.box_said(run)
                self.assertTrue(found, f"no box for the {why}: status {run.process.poll()}")
                box, text = found
                self.assertEqual(len(text), 1, text)
                self.assertTrue(text[0].startswith("bopple: "), text)
                if why == "wrong code":
                    self.assertIn("code", text[0])
                else:
                    self.assertEqual(text[0], "bopple: the host left the match before it was won")
                self.assertIsNone(run.process.poll(), "it ended before its box was dismissed")
                # The player clicks the box and presses Enter. The click is what makes the box
                # the foreground window, where the keys go, if another window took that since
                # (here the other guest's, coming up as the box does): wine 10 with no window
                # manager takes nothing from the X focus for a window mapped since, as it waits
                # for a manager to confirm the map (its WM_STATE), and no manager ever does.
                self.display.focus(box)
                self.display.click(box, *BOX_FACE)
                self.assertTrue(
                    wait_for(lambda: "foreground" in (self.box_read() or {}), FOREGROUND_SECONDS),
                    f"the box clicked was not the foreground window within {FOREGROUND_SECONDS} "
                    f"s: {self.windows_of(run)}")
                self.display.tap("Return")
                try:
                    status = run.process.wait(END_SECONDS)
                except subprocess.TimeoutExpired:
                    self.fail(f"{run.args} did not end within {END_SECONDS} s of its box's OK: "
                              f"{self.windows_of(run)}")
                self.assertEqual(status, 1)
                self.assertEqual(run.said(), text[0], "the line on standard error too")


if __name__ == "__main__":
    unittest.main()
