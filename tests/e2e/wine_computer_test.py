"""bopple.exe under wine with its command line: what it says in a message box instead of playing,
and the computer opponent, against a person at the keyboard and on both sides.

BOPPLE_EXE is bopple.exe, BOPPLE_RUNNER wine, BOPPLE_BOX_TEXT the helper (tests/windows/
box_text.cpp) that reads a message box's text and buttons through Windows, as the pixels of a long
text are too small to read back reliably. Judged otherwise by the window's pixels, as the other
end-to-end tests are.
"""

import os
import shutil
import socket
import subprocess
import tempfile
import time
import unittest

from window_test import (BLUE, FIELD_HEIGHT, KICKOFF_SECONDS, LEFT_PADDLE_X, PADDLE_HEIGHT,
                         RIGHT_PADDLE_X, GameTest, status_lines_of)
from xsession import read_box, wait_for

RUNNER = os.environ["BOPPLE_RUNNER"]
EXE = os.environ["BOPPLE_EXE"]
BOX_TEXT = os.environ["BOPPLE_BOX_TEXT"]

TRY_HELP = "Try 'bopple --help' for what it takes."
BOTTOM = FIELD_HEIGHT - PADDLE_HEIGHT  # a paddle's top at the bottom wall
# A whole match with the computer on both sides: each goal pause lasts 2 s, and easy against easy
# takes about two minutes on an unloaded machine; its longest rallies, in the levels test's
# headless matches, under 30 s.
MATCH_SECONDS = 900
KICKOFF_WITHIN = 120  # seconds from one kick-off to the next, or to the box, at the most


def red(colour):
    r, g, b = colour
    return r > 180 and g < 80 and b < 80


def blue(colour):
    r, g, b = colour
    return b > 150 and r < 120 and g < 160


class CommandLineTest(GameTest):
    """Not to play: each says its text in a box of its own, with an information icon for help and
    version, an error icon for a refusal; the game's window never opens; OK ends the program with
    0 or 2."""

    def say(self, args, cwd=None):
        """Starts bopple.exe with args and returns its box's window, picture, text lines and
        buttons, once the box is up and painted."""
        if self.game:  # a case before that failed: its box out of the way
            self.stop(self.game)
        env = dict(self.display.env, LANG="C.UTF-8")  # wine reads the arguments in UTF-8
        self.game = subprocess.Popen([RUNNER, EXE, *args], env=env, cwd=cwd,
                                     stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE, text=True, start_new_session=True)
        self.addCleanup(self.stop, self.game)

        def box_up():
            if self.game.poll() is not None:
                return "ended"
            named = self.display.windows("Bopple")
            if not named:
                return None
            read = subprocess.run([RUNNER, BOX_TEXT], env=env, capture_output=True,
                                  text=True, timeout=60)
            return (named[0], read.stdout) if read.returncode == 0 else None

        found = wait_for(box_up, 30, step=0.2)
        self.assertTrue(found and found != "ended",
                        f"no box came up (status {self.game.poll()})")
        box, said = found
        lines = [line.split(":", 1) for line in said.splitlines()]
        self.assertNotIn("form", [kind for kind, _ in lines], "the game's window opened")
        for window, *size in self.display.all_named("Bopple"):
            self.assertNotEqual(size, [300, 200], "the game's window opened")
        shot = wait_for(lambda: self.painted_box(box), 5)
        self.assertTrue(shot, "the box shows nothing")
        return box, shot, [t for kind, t in lines if kind == "text"], \
            [t for kind, t in lines if kind == "button"]

    def painted_box(self, box):
        shot = self.display.shot(box)
        return shot if len(set(shot.crop((0, 0, shot.width, shot.height)))) > 4 else None

    def icon_of(self, shot):
        """Which icon the box shows at its left, above the button, by its colour: "error" (red)
        or "information" (blue)."""
        colours = shot.crop((0, 0, min(60, shot.width), max(0, shot.height - 40)))
        reds, blues = sum(map(red, colours)), sum(map(blue, colours))
        if reds > 100 and reds > blues:
            return "error"
        if blues > 100 and not reds:
            return "information"
        return None

    def ok(self, box, status, how):
        """OK pressed as a player would (Enter or a click): the program ends with status."""
        self.assertIsNone(self.game.poll(), "the program did not wait for the box")
        if how == "click":
            shot = self.display.shot(box)
            _, at = read_box(shot)
            self.assertTrue(at, "no OK button to click")
            self.display.click(box, *at)
        else:
            self.display.focus(box)
            self.display.tap("Return")
        self.assertEqual(self.exit_status(30), status)
        self.assertEqual(self.game.communicate()[0], "", "a box, not standard output")

    def test_wrong_arguments_are_refused_in_a_box(self):
        folder = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, folder, True)
        for name in ("a.txt", "b.txt"):  # for a wildcard the C runtime might have expanded
            open(os.path.join(folder, name), "w").close()
        cases = [
            (["--bogus"], "no such option: '--bogus'", "Return"),
            (["--computer=up"], "--computer takes left, right or both, not 'up'", "click"),
            (["--level=hard"], "--level says how the computer plays: give --computer too",
             "Return"),
            (["--computer", "--level"], "--level needs a level: easy, normal or hard", "Return"),
            (["*.txt"], "the game takes no file or word, only options: '*.txt'", "Return"),
            (["--host=0"], "--host takes a port from 1 to 65535, not '0'", "Return"),
            (["--join=127.0.0.1"], "--join needs the host's join code too: --code=NNNNNN",
             "Return"),
            # As typed, from Windows' wide command line: the ANSI one has no é in every code
            # page, and takes a full-width --help for --help.
            (["--lével"], "no such option: '--lével'", "Return"),
            (["\uff0d\uff0dhelp"],
             "the game takes no file or word, only options: '\uff0d\uff0dhelp'", "Return"),
        ]
        for args, error, how in cases:
            with self.subTest(args=args):
                box, shot, text, buttons = self.say(args, cwd=folder)
                self.keep(box, "refused-" + str(cases.index((args, error, how))))
                self.assertEqual(text, ["bopple: " + error, TRY_HELP])
                self.assertEqual(buttons, ["OK"])
                self.assertEqual(self.display.window_name(box), "Bopple")
                self.assertEqual(self.icon_of(shot), "error")
                self.ok(box, 2, how)

    def test_a_port_in_use_is_said_in_a_box(self):
        """A host that cannot listen: one line in a box with an error icon, then status 1."""
        with socket.socket() as taken:
            taken.bind(("", 0))
            taken.listen()
            port = taken.getsockname()[1]
            box, shot, text, buttons = self.say([f"--host={port}"])
            self.assertEqual(len(text), 1, text)
            self.assertTrue(text[0].startswith(f"bopple: cannot host on port {port}: "), text)
            self.assertEqual(buttons, ["OK"])
            self.assertEqual(self.icon_of(shot), "error")
            self.ok(box, 1, "Return")

    def test_help_and_version_in_a_box(self):
        cases = [
            (["--help"], "help"),
            (["-h"], "help"),
            (["--computer=both", "--help", "--bogus"], "help"),  # the first of the two wins
            (["--version"], "version"),
            (["--version", "--help"], "version"),
        ]
        for args, what in cases:
            with self.subTest(args=args):
                box, shot, text, buttons = self.say(args)
                self.keep(box, f"{what}-box")
                self.assertEqual(buttons, ["OK"])
                self.assertEqual(self.icon_of(shot), "information")
                if what == "version":
                    self.assertEqual(text, ["Bopple 1.00"])
                else:
                    # In whole lines, each paragraph and each option one, for the box to wrap.
                    # Each way of starting it a line of its own.
                    self.assertEqual([line.strip() for line in text[:3]], [
                        "Usage: bopple [--computer[=SIDE]] [--level=LEVEL]",
                        "bopple --host[=PORT]", "bopple --join=HOST[:PORT] --code=CODE"])
                    self.assertTrue(text[3].startswith("Bopple, a ball-and-paddle game") and
                                    text[3].endswith("The first to 9 goals wins."), text[3])
                    self.assertEqual(text[4], "")
                    options = [line.split()[0] for line in text[5:]]
                    self.assertEqual(options, ["--computer[=SIDE]", "--level=LEVEL",
                                               "--host[=PORT]", "--join=HOST[:PORT]", "--help",
                                               "--version"])
                    self.assertTrue(text[5].endswith("W and S and the arrows"), text[5])
                self.ok(box, 0, "Return")


class ComputerTest(GameTest):
    """The computer on the right: the person at the keyboard plays the left paddle with W and S
    and with the arrows."""

    def start_alone(self, *args):
        window = self.start(command=[RUNNER, EXE, "--computer", *args], timeout=30)
        # No auto-repeat: a key held is pressed once, so that what holds a paddle is what the test
        # says. (Set with the game connected: a server without clients resets.)
        self.display.run("xset", "r", "off")
        return window

    def in_play(self, window):
        """The window play goes on in: a goal pause in window is ended with Enter."""
        if any(self.status_lines(window)):
            window = self.next_window(window, KICKOFF_SECONDS + 5)
        return window

    def goes(self, window, keys, way, paddle=0):
        """Holds keys and waits for the paddle to go way (-1 up, 1 down); the keys are let go of.
        Returns the window and whether it went, or None for a goal on the way."""
        before = self.picture_state(window)[paddle]
        self.display.key_down(*keys)
        state = wait_for(lambda: (lambda s: s if any(s[2]) or (s[paddle] - before) * way > 0
                                  else None)(self.picture_state(window)), 2, step=0.02)
        self.display.key_up(*keys)
        if state and any(state[2]):
            return None
        return bool(state)

    def until(self, window, what, act):
        """act(window) again after each goal pause (ended with Enter), until it gives something
        other than None; returns the window and that."""
        for _ in range(10):
            window = self.in_play(window)
            result = act(window)
            if result is not None:
                return window, result
        self.fail(what + ": a goal every time")

    def settled(self, window, still=0.3, timeout=5):
        """The picture_state once the left paddle has not moved for `still` seconds (the right
        one is the computer's, and moves by itself), or at a goal; None if neither comes."""
        last, since, end = None, None, time.monotonic() + timeout
        while time.monotonic() < end:
            now = self.picture_state(window)
            if any(now[2]):
                return now
            if last is None or now[0] != last[0]:
                last, since = now, time.monotonic()
            elif time.monotonic() - since >= still:
                return now
            time.sleep(0.02)
        return None

    def to_the_wall(self, window, key, top):
        """Holds key until the left paddle's top is at top, through goal pauses."""
        def there(w):
            self.display.key_down(key)
            at = wait_for(lambda: (lambda s: s[0] == top or any(s[2]))(self.picture_state(w)),
                          10)
            self.display.key_up(key)
            return True if at and self.picture_state(w)[0] == top else None
        return self.until(window, f"{key} to the wall", there)[0]

    def test_the_person_plays_the_left_paddle_with_both_pairs(self):
        window = self.start_alone()
        for key, way in (("w", -1), ("s", 1), ("Up", -1), ("Down", 1)):
            with self.subTest(key=key):
                window, went = self.until(window, key,
                                          lambda w, key=key, way=way: self.goes(w, [key], way))
                self.assertTrue(went, f"{key} did not move the left paddle")

        # W and Up held together: letting go of W alone leaves the paddle going, as Up holds
        # it too; letting go of Up stops it.
        window = self.to_the_wall(window, "s", BOTTOM)

        def two_keys(w):
            self.display.key_down("w", "Up")
            if not wait_for(lambda: self.picture_state(w)[0] < BOTTOM - 4, 2, step=0.02):
                self.display.key_up("w", "Up")
                return None if any(self.status_lines(w)) else False
            self.display.key_up("w")
            after_w = self.picture_state(w)
            going = wait_for(lambda: self.picture_state(w)[0] < after_w[0] - 4, 2, step=0.02)
            self.display.key_up("Up")
            if any(self.status_lines(w)):
                return None
            if not going:
                return "stopped at W's release"
            stopped = self.settled(w)
            if stopped and any(stopped[2]):
                return None
            return "ok" if stopped and stopped[0] > 0 else "went on after Up's release"
        window, result = self.until(window, "W and Up", two_keys)
        self.assertEqual(result, "ok")

    def test_the_computer_returns_the_ball(self):
        """The right paddle, which nobody at the keyboard moves, sends the ball back; play goes on
        through goals with Enter, as the person does not defend."""
        window = self.start_alone("--level=hard")
        rights = set()
        end = time.monotonic() + 120
        last_x, came_right, returned = None, False, False
        while time.monotonic() < end and not returned:
            shot = self.display.shot(window)
            if any(status_lines_of(shot)):
                window = self.next_window(window, KICKOFF_SECONDS + 5)
                last_x, came_right = None, False
                continue
            column = shot.where((255, 128, 0), (RIGHT_PADDLE_X, 0, 8, 200))
            if column:
                rights.add(min(y for _, y in column))
            ball = shot.where(BLUE, (LEFT_PADDLE_X + 8, 0, RIGHT_PADDLE_X - 8, 200))
            if ball:
                x = min(bx for bx, _ in ball)
                came_right = came_right or x > 250
                returned = came_right and last_x is not None and x < last_x - 5
                last_x = x
        self.assertTrue(returned, "no ball came back from the right paddle within 2 minutes")
        self.assertGreater(len(rights), 1, "the right paddle never moved")

    def test_a_goal_pause_wakes_nothing(self):
        """With the computer on one side, the person releases Enter: the computer does not, and
        nothing in the game wakes while the pause lasts."""
        window = self.start_alone()
        window = self.to_the_wall(window, "w", 0)  # out of the ball's way, mostly
        self.assertTrue(wait_for(lambda: any(self.status_lines(window)), 60), "no goal came")
        first = self.display.shot(window)
        before = self.wake_ups()
        time.sleep(3)  # longer than the 2 s after which the computer releases Enter on both sides
        woken = self.wake_ups() - before
        self.assertEqual(self.display.shot(window).pixels, first.pixels)
        self.assertEqual(self.display.windows("Bopple"), [window], "the pause ended by itself")
        self.assertEqual(woken, 0, "the game's thread woke in the pause")
        self.next_window(window, KICKOFF_SECONDS + 5)

    def wake_ups(self):
        """How often the game's thread, the one with the windows and their timers, has gone to
        sleep and woken since it began: its voluntary context switches. (wine's own threads of
        the process wake now and then in a pause too.) The process's first thread is the
        program's, as wine runs it in the process it started as."""
        with open(f"/proc/{self.game.pid}/task/{self.game.pid}/status") as status:
            for line in status:
                if line.startswith("voluntary_ctxt_switches:"):
                    return int(line.split()[1])
        self.fail("no context switches in /proc")

    def test_keys_held_while_the_focus_goes_and_comes_back(self):
        """The arrows play the left paddle with the focus too: Down held while another window has
        the keyboard moves it again once the game has the keyboard back."""
        self.display.start_window_manager()  # wine tells of the focus only under one
        window = self.start_alone()
        connection, other = self.display.other_window()
        self.addCleanup(connection.close)
        self.display.focus(window)
        window = self.to_the_wall(window, "w", 0)

        def away_and_back(w):
            self.display.key_down("Down")
            if not wait_for(lambda: self.picture_state(w)[0] > 0, 2, step=0.02):
                self.display.key_up("Down")
                return None if any(self.status_lines(w)) else "Down moves nothing"
            self.display.focus(other)
            away = self.settled(w)
            if not away or any(away[2]):
                self.display.key_up("Down")
                self.display.focus(w)
                return None
            self.display.focus(w)
            moved = wait_for(lambda: self.picture_state(w)[0] > away[0], 5, step=0.02)
            self.display.key_up("Down")
            if any(self.status_lines(w)):
                return None
            return "ok" if moved else f"still at {away[0]} with Down held, the keyboard back"
        window, result = self.until(window, "Down across the focus", away_and_back)
        self.assertEqual(result, "ok")


class ComputerMatchTest(GameTest):
    def test_both_sides_play_a_match_to_its_end(self):
        """--computer=both: the computer releases Enter after each goal and dismisses the winner's
        box; nobody touches anything, and the program ends with 0."""
        window = self.start(command=[RUNNER, EXE, "--computer=both", "--level=easy"],
                            timeout=30)
        seen = {window}
        last_new = [time.monotonic()]  # when the latest window came

        def box_up():
            """The winner's box and its text, once it is up; the game's windows counted on the
            way. A window of another size may be a game's window on its way: only a dialog of
            the game's, as Windows tells, is the box."""
            named = self.display.all_named("Bopple")
            games = {found for found, *size in named if size == [300, 200]}
            if games - seen:
                seen.update(games)
                last_new[0] = time.monotonic()
            self.assertLess(time.monotonic() - last_new[0], KICKOFF_WITHIN,
                            f"no kick-off nor box within {KICKOFF_WITHIN} s, after "
                            f"{len(seen) - 1} kick-offs")
            others = [found for found, *size in named if size != [300, 200]]
            if not others:
                return None
            read = subprocess.run([RUNNER, BOX_TEXT], env=self.display.env, capture_output=True,
                                  text=True, timeout=60)
            if read.returncode != 0:
                return None
            return others[0], [line.split(":", 1) for line in read.stdout.splitlines()]

        found = wait_for(box_up, MATCH_SECONDS, step=0.2)
        self.assertTrue(found, f"no winner's box within {MATCH_SECONDS} s; status "
                        f"{self.game.poll()}")
        box, said = found
        try:
            self.keep(box, "both-winner")
        except (subprocess.CalledProcessError, subprocess.TimeoutExpired):
            pass  # dismissed already, on a loaded machine
        self.assertIn([t for kind, t in said if kind == "text"],
                      (["Left Player won!"], ["Right Player won!"]))
        self.assertEqual([t for kind, t in said if kind == "button"], ["OK"])
        self.assertEqual(self.exit_status(60), 0)
        # A kick-off after each goal but the last: a new window each time.
        self.assertGreaterEqual(len(seen), 9, "fewer kick-offs than a match has")


if __name__ == "__main__":
    unittest.main()
