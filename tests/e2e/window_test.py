"""End-to-end tests: the built game in a real display, judged by its pixels.

BOPPLE_EXE names the program under test. Each test starts its own display and stops it: Xvfb,
or with BOPPLE_SESSION set a headless sway, the game in it natively ("wayland") or through
Xwayland ("xwayland"), or a headless KWin or GNOME Shell with the game in it natively ("kwin",
"gnome").
"""

import collections
import contextlib
import os
import random
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
import unittest

from xsession import SCREEN_HEIGHT, SCREEN_WIDTH, Display, Picture, read_box, wait_for

EXE = os.environ.get("BOPPLE_EXE", "bopple")
# What runs EXE, if anything: wine for the Windows build. Its top-level X window is then the
# client area, placed inside a frame that the program centred.
RUNNER = os.environ.get("BOPPLE_RUNNER")
COMMAND = [RUNNER, EXE] if RUNNER else [EXE]
SESSION = os.environ.get("BOPPLE_SESSION", "x")
WAYLAND = SESSION in ("wayland", "xwayland", "kwin", "gnome")
NATIVE = SESSION in ("wayland", "kwin", "gnome")  # the game on SDL's Wayland driver
X_ONLY = unittest.skipIf(RUNNER or WAYLAND, "what the X display does to the program directly")
X_SERVER = unittest.skipIf(WAYLAND, "drives the X server itself")
WAYLAND_ONLY = unittest.skipUnless(WAYLAND, "what a Wayland compositor does")
# How long the game may take to end once asked to: a bound on a wait for its exit, which comes far
# sooner; a loaded two-core machine took more than 1 s through Xwayland.
END_SECONDS = 10
SHOTS = os.environ.get("BOPPLE_SHOTS")  # a folder to keep screenshots in, for a person to look at

BLACK = (0, 0, 0)
YELLOW = (255, 255, 0)
BLUE = (0, 0, 255)
CYAN = (0, 255, 255)
ORANGE = (255, 128, 0)
GREEN = (0, 255, 0)
# The game's own winner's box (ui/sdl/sdl_box.cpp): text on white, a grey band, the OK button's
# face and its blue frame.
WHITE = (255, 255, 255)
BAND = (240, 240, 240)
BUTTON_FACE = (225, 225, 225)
DEFAULT_FRAME = (0, 120, 215)
PALETTE = (BLACK, YELLOW, BLUE, CYAN, ORANGE, GREEN, WHITE, BAND, BUTTON_FACE, DEFAULT_FRAME)

APP_ID = "org.bopple.Bopple"  # the desktop entry's id
STATUS_BOX = (64, 80, 185, 33)
SCORE_BOX = (120, 0, 70, 16)
LEFT_PADDLE_X, RIGHT_PADDLE_X = 0, 292
PADDLE_TOP = 80
FIELD_HEIGHT, PADDLE_HEIGHT = 200, 40
BOTTOM = FIELD_HEIGHT - PADDLE_HEIGHT  # a paddle's top at the bottom wall
STORM_EVENTS, STORM_SECONDS = 10_000, 10
# From Enter in a goal pause to the next kick-off on screen. Under wine with no window manager
# the old window stays up 2 s: wine waits that long for a window manager to confirm its unmap.
KICKOFF_SECONDS = 3 if RUNNER else 1
# How long a held key may take to show its paddle moving: a bound for a fault. With 1 s, Down
# once went unseen in GNOME Shell on two loaded cores, where each look at the window is a
# screenshot written as a PNG; held longer, a key only takes its paddle to the wall.
KEY_SECONDS = 5
# Tries of a key that a goal's pause, come before its move was seen, leaves unjudged.
GOALS_IN_THE_WAY = 3
# How long the next kick-off's window or the winner's box may take to show after a goal's Enter:
# a bound for a fault. With 5 s, on two loaded cores, GNOME Shell's window list and KWin's both
# once stayed empty past it, the game running.
AFTER_ENTER_SECONDS = 15
# How long the window may take to be drawn at an output's new scale: a bound for a fault. A CI run
# of two loaded trees once saw GNOME Shell's window not drawn at 2 in 5 s, nor back at 1 after.
SCALE_SECONDS = 15


def status_lines_of(shot):
    """Which of the Status label's two 16-pixel lines show text."""
    left, top, width, _ = STATUS_BOX
    return [bool(shot.where(YELLOW, (left, top + 16 * i, width, 16))) for i in (0, 1)]


def threads_of(pid):
    """What each thread of a process is doing, from /proc: its name, state, the kernel function
    it waits in and its system call, for a game that seems stuck."""
    told = []
    try:
        for tid in sorted(os.listdir(f"/proc/{pid}/task"), key=int):
            fields = []
            for name in ("comm", "wchan", "syscall"):
                try:
                    with open(f"/proc/{pid}/task/{tid}/{name}") as f:
                        fields.append(f.read().strip())
                except OSError as e:
                    fields.append(f"({e.strerror})")
            with open(f"/proc/{pid}/task/{tid}/stat") as f:
                state = f.read().rpartition(")")[2].split()[0]
            told.append(f"{tid} {fields[0]} {state} in {fields[1]}, syscall {fields[2]}")
    except OSError as e:
        told.append(f"({e.strerror})")
    return "\n".join(told)


def kickoff_painted(shot):
    """Whether a kick-off's frame is all there: wine can map a window before it has painted all of
    it, the Score label last."""
    return bool(shot.where(YELLOW, SCORE_BOX)) and bool(shot.where(BLUE)) and all(
        len(shot.where(ORANGE, (x, 0, 8, 200))) == 6 * 38 for x in (LEFT_PADDLE_X, RIGHT_PADDLE_X))


def field_at(shot, unit):
    """The field in a shot drawn at unit x unit pixels a unit, at 1 x; empty if it is not all
    there."""
    small = shot.shrunk(unit)
    if small.width < 300 or small.height < 200:
        return Picture(0, 0, b"")
    return Picture(300, 200, bytes(b for c in small.crop((0, 0, 300, 200)) for b in c))


def picture_state_of(shot):
    """The paddles' tops (None for one not shown) and which status lines show text."""
    tops = []
    for paddle_x in (LEFT_PADDLE_X, RIGHT_PADDLE_X):
        column = shot.where(ORANGE, (paddle_x, 0, 8, 200))
        tops.append(min(y for _, y in column) - 1 if column else None)
    return tops[0], tops[1], tuple(status_lines_of(shot))


def ball_place(shot):
    """The ball's top left corner, from its cyan ring; None where no ball shows."""
    ring = shot.where(CYAN)
    if not ring:
        return None
    return min(x for x, _ in ring), min(y for _, y in ring)


def paddles_out_of_play(state):
    """Whether, by picture_state, the left paddle is at the top wall and the right one at the
    bottom, or a goal has come."""
    left_top, right_top, lines = state
    return any(lines) or (left_top, right_top) == (0, FIELD_HEIGHT - PADDLE_HEIGHT)


# The ball at one pixel a unit, row by row: "o" its cyan ring, "#" its blue inside, "." the field.
BALL_LOOK = [{".": BLACK, "o": CYAN, "#": BLUE}[c] for c in
             "..oooo.." ".o####o." "o######o" "o######o" "o######o" "o######o" ".o####o." "..oooo.."]


def ball_pattern(shot, rows):
    """The ball's pixels within rows, from its left edge on: its look, wherever it is."""
    left, top, width, height = rows
    ink = [x for x, _ in shot.where(BLUE, rows) + shot.where(CYAN, rows)]
    start = min(ink)
    return [shot.at(x, y) for y in range(top, top + height) for x in range(start, start + 8)]


def check_kickoff_layout(test, shot):
    """A kick-off's frame as every window draws it; test is the TestCase that asserts."""
    # Paddles: orange with a one-pixel green outline, 8 x 40, at their kick-off places.
    for x in (LEFT_PADDLE_X, RIGHT_PADDLE_X):
        test.assertEqual(shot.at(x, PADDLE_TOP), GREEN)
        test.assertEqual(shot.at(x + 7, PADDLE_TOP + 39), GREEN)
        test.assertEqual(shot.at(x + 3, PADDLE_TOP + 20), ORANGE)
        test.assertEqual(shot.at(x + 3, PADDLE_TOP - 1), BLACK)
        test.assertEqual(len(shot.where(ORANGE, (x, 0, 8, 200))), 6 * 38)
    # The ball: a blue disc in a cyan ring, in the serving rows 96 to 103.
    blue = shot.where(BLUE)
    cyan = shot.where(CYAN)
    test.assertTrue(blue and cyan)
    test.assertEqual({y for _, y in blue + cyan}, set(range(96, 104)))
    test.assertLessEqual(max(x for x, _ in cyan) - min(x for x, _ in cyan), 7)
    test.assertEqual(ball_pattern(shot, (0, 96, 300, 8)), BALL_LOOK, "the ball's pixels")
    # Yellow text only in the Score label.
    test.assertTrue(shot.where(YELLOW, SCORE_BOX))
    test.assertEqual(len(shot.where(YELLOW)), len(shot.where(YELLOW, SCORE_BOX)))


def buffer_at_scale(protocol, scale):
    """Whether a client's Wayland protocol log (WAYLAND_DEBUG=client) shows the 300 x 200 window
    drawn into a buffer of scale x its pixels: said with wl_surface.set_buffer_scale (SDL 2.26),
    or a buffer that large shown through a 300 x 200 viewport (SDL 2.32, where the compositor
    offers fractional scaling: Debian 13's sway)."""
    if f"set_buffer_scale({scale})" in protocol:
        return True
    return "set_destination(300, 200)" in protocol and \
        f", {300 * scale}, {200 * scale}, " in protocol  # create_buffer(id, offset, w, h, ...)


def fractional_scaling(protocol):
    """From a client's protocol log (WAYLAND_DEBUG=client): whether the compositor offers
    fractional scaling (wp_fractional_scale_manager_v1), and whether the game takes it up: its
    SDL (Debian 13's 2.32), or the game itself on SDL's surface where that SDL has none (Debian
    12's 2.26, which hears of a scale only when its surface enters an output, and so not of a
    change to the output it is on)."""
    offered = '"wp_fractional_scale_manager_v1"' in protocol
    taken = re.search(r'wl_registry@\d+\.bind\(\d+, "wp_fractional_scale_manager_v1"', protocol)
    return offered, bool(taken)


def stop_wineserver():
    """A wineserver outlives its last program for a while, tied to the display it began with: each
    test under wine starts and ends without one."""
    wineserver = os.path.join(os.path.dirname(RUNNER), "wineserver")
    subprocess.run([wineserver, "-k"], check=False, capture_output=True, timeout=20)
    subprocess.run([wineserver, "-w"], check=False, capture_output=True, timeout=20)


class GameTest(unittest.TestCase):
    CORE_FONTS = True  # whether the X server has the core font packages' fonts
    DEPTH = 24  # the X server's

    def setUp(self):
        if RUNNER:
            stop_wineserver()
            self.addCleanup(stop_wineserver)
        if SESSION == "kwin":
            from ksession import Session
            self.display = Session()
        elif SESSION == "gnome":
            from gsession import Session
            self.display = Session()
        elif WAYLAND:
            from wsession import Session
            self.display = Session(native=NATIVE)
        else:
            self.display = Display(core_fonts=self.CORE_FONTS, depth=self.DEPTH, palette=PALETTE)
        self.addCleanup(self.display.kill)
        self.game = None

    def start(self, env=None, command=None, cwd=None, timeout=30, painted=None,
              stderr=subprocess.PIPE):
        """Starts the game and returns its window once the first frame is all there (by
        kickoff_painted, or the given test of a picture)."""
        # A session of its own, so that stop() ends whatever the game started with it.
        self.game = subprocess.Popen(self.display.wrap(command or COMMAND),
                                     env=env or self.display.env, cwd=cwd,
                                     stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                     stderr=stderr, text=True, start_new_session=True)
        self.addCleanup(self.stop, self.game)
        # Bounds for a fault, not for speed: on two loaded cores Xwayland alone, started with
        # the game's first connection, has taken more than 10 s.
        found = wait_for(lambda: self.game.poll() is not None or self.display.windows("Bopple"),
                         timeout, step=0.2 if RUNNER else 0.05)
        if found is True or not found:
            status = self.game.poll()
            err = self.game.communicate()[1] if status is not None else ""
            self.fail(f"the game's window did not appear (status {status}) {err}\n"
                      + self.display.diagnosis())
        window = found[0]
        painted = painted or kickoff_painted
        self.assertTrue(wait_for(lambda: painted(self.display.shot(window)), 10),
                        "the first frame was not complete within 10 s")
        return window

    @staticmethod
    def stop(game):
        try:
            os.killpg(game.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        if game.stdout.closed:  # stopped before
            game.wait()
        else:
            game.communicate()

    def exit_status(self, timeout):
        try:
            return self.game.wait(timeout)
        except subprocess.TimeoutExpired:
            self.fail(f"the game did not end within {timeout} s")

    def keep(self, window, name):
        if SHOTS:
            prefix = f"{SESSION}-" if WAYLAND else ""
            self.display.save(window, os.path.join(SHOTS, prefix + name + ".png"))

    # Play.

    def status_lines(self, window, timeout=20):
        return status_lines_of(self.display.shot(window, timeout))

    def picture_state(self, window):
        return picture_state_of(self.display.shot(window))

    def settled(self, window, still=0.3, timeout=5, look=None):
        """The picture_state (or what `look` reads of the window) once it has not changed for
        `still` seconds, or None."""
        look = look or self.picture_state
        last, since, end = None, None, time.monotonic() + timeout
        while time.monotonic() < end:
            now = look(window)
            if now != last:
                last, since = now, time.monotonic()
            elif time.monotonic() - since >= still:
                return now
            time.sleep(0.02)
        return None

    def provoke_goal(self, window):
        """Both players take their paddles out of the ball's rows; whoever is served to misses.
        Returns who scored, "Left" or "Right": the ball waits on the side of the paddle that
        missed it."""
        self.display.key_down("w", "Down")
        # Held until both paddles are at their walls, or the goal has come already.
        at_walls = wait_for(lambda: paddles_out_of_play(self.picture_state(window)), 10)
        self.display.key_up("w", "Down")
        self.assertTrue(at_walls, "the paddles did not reach their walls within 10 s")
        self.assertTrue(wait_for(lambda: any(self.status_lines(window)), 5), "no goal came")
        ball = self.display.shot(window).where(BLUE)
        return "Left" if ball and ball[0][0] > 150 else "Right"

    def kicked_off(self, old):
        """The game window once a kick-off after the one in window old has cleared the goal
        message, if it has. The old window is not looked at: it is going away, and a screenshot
        of a window that goes away can hang until its timeout."""
        for window in self.display.windows("Bopple"):
            if window == old:
                continue
            try:
                if self.display.geometry(window)[2:] != (300, 200):
                    continue
                shot = self.display.shot(window, timeout=2)
                if status_lines_of(shot) == [False, False] and kickoff_painted(shot):
                    return window
            except (subprocess.CalledProcessError, subprocess.TimeoutExpired):
                pass  # gone between the search and the look
        return None

    def next_window(self, paused, timeout=10, held=False):
        """Releases Enter (pressed first, unless held) in the goal pause in window paused and
        returns the window the next kick-off runs in."""
        if not held:
            self.display.key_down("Return")
        self.display.key_up("Return")
        window = wait_for(lambda: self.kicked_off(paused), timeout)
        self.assertTrue(window, f"no kick-off within {timeout} s of Enter")
        return window

    def painted_box(self, box):
        """The box's picture once it shows more than its background."""
        shot = self.display.shot(box)
        return shot if len(set(shot.crop((0, 0, shot.width, shot.height)))) > 2 else None

    def assert_kickoff_layout(self, shot):
        check_kickoff_layout(self, shot)

    def play_to_the_winners_box(self, window, enter=None):
        """Plays goal after goal until the Enter after a ninth brings the winner's box. Returns
        the box, the number of goals and who scored the last. enter, if given, presses and
        releases Enter in its own way."""
        for goal in range(1, 18):
            scorer = self.provoke_goal(window)
            (enter or (lambda: self.display.tap("Return")))()

            def after_enter():
                boxes = [w for w, *size in self.display.all_named("Bopple") if size != [300, 200]]
                if boxes:  # a window on its way to becoming the game's may pass for one: look again
                    time.sleep(0.3)
                    if boxes[0] in [w for w, *_ in self.display.all_named("Bopple")] \
                            and not self.kicked_off(window):
                        return "box", boxes[0]
                game = self.kicked_off(window)
                return ("game", game) if game else None

            found = wait_for(after_enter, AFTER_ENTER_SECONDS)
            if not found:
                try:
                    self.keep(window, f"nothing-after-goal-{goal}")
                except (subprocess.CalledProcessError, subprocess.TimeoutExpired):
                    pass  # the window is gone
                self.fail(f"nothing after goal {goal}: windows "
                          f"{self.display.all_named('Bopple')}, the game's status "
                          f"{self.game.poll()}, its threads:\n{threads_of(self.game.pid)}\n"
                          f"{self.display.diagnosis()}")
            if found[0] == "box":
                return found[1], goal, scorer
            window = found[1]
        self.fail("no winner after 17 goals")


class WindowTest(GameTest):
    def test_first_frame(self):
        window = self.start()
        self.keep(window, "first-frame")
        self.assertEqual(self.display.window_name(window), "Bopple")
        x, y, width, height = self.display.geometry(window)
        self.assertEqual((width, height), (300, 200))
        centre = ((SCREEN_WIDTH - 300) // 2, (SCREEN_HEIGHT - 200) // 2)
        if SESSION == "gnome":  # the frame, with libdecor's title bar, centred below the top bar
            centre = self.display.centred(window)
        if RUNNER:  # the frame is centred; the client area sits below its caption
            self.assertLessEqual(abs(x - centre[0]), 8)
            self.assertLessEqual(abs(y - centre[1]), 32)
        else:
            self.assertEqual((x, y), centre)
        self.assert_kickoff_layout(self.display.shot(window))
        # The game's own icon, with its paddles' orange, in every size the window offers; on
        # Linux at least the four sizes docks and title bars pick from, and the desktop entry's
        # id as the window's class, so that a dock groups the game with its launcher.
        icons = self.display.icons(window)
        if icons is None:  # a native Wayland window: the desktop entry's icon, by the app id
            self.assertEqual(self.display.wm_class(window), (APP_ID, APP_ID))
            return
        self.assertTrue(icons, "the window offers no icon")
        for size, colours in icons.items():
            self.assertIn(ORANGE, colours, size)
        if not RUNNER:
            self.assertLessEqual({(16, 16), (32, 32), (48, 48), (64, 64)}, set(icons))
            self.assertEqual(self.display.wm_class(window), (APP_ID, APP_ID))

    def test_goal_pause_and_next_kickoff(self):
        window = self.start()
        score_before = self.display.shot(window).crop(SCORE_BOX)
        scorer = self.provoke_goal(window)
        self.keep(window, "goal-pause")
        self.assertEqual(self.status_lines(window), [True, True], "the message takes two lines")

        # The pause: nothing moves, the score waits, movement keys do nothing.
        first = self.display.shot(window)
        self.display.key_down("s", "Up")
        time.sleep(0.4)
        self.display.key_up("s", "Up")
        second = self.display.shot(window)
        self.assertEqual(first.pixels, second.pixels)
        self.assertEqual(first.crop(SCORE_BOX), score_before)

        # Enter's press does nothing; its release brings the next kick-off.
        self.display.key_down("Return")
        time.sleep(0.4)
        self.assertEqual(self.display.windows("Bopple"), [window], "Enter's press ended the pause")
        self.assertEqual(self.display.shot(window).pixels, first.pixels)

        # The scorer's half of the Score label changes at the kick-off.
        scorer_half = (120, 0, 35, 16) if scorer == "Left" else (155, 0, 35, 16)
        window = self.next_window(window, held=True)
        shot = self.display.shot(window)
        self.keep(window, "next-kickoff")
        self.assertEqual(self.status_lines(window), [False, False])
        self.assert_kickoff_layout(shot)
        self.assertNotEqual(shot.crop(scorer_half), first.crop(scorer_half))

        # The keys work in the new window.
        self.display.key_down("s")
        time.sleep(0.3)
        self.display.key_up("s")
        self.assertEqual(self.display.shot(window).at(LEFT_PADDLE_X + 3, PADDLE_TOP + 2), BLACK)

    def test_each_key_moves_its_paddle(self):
        """W and S the left paddle, Up and Down the right, each its own way, the other one still."""
        window = self.start()
        for key, moved, way in (("w", 0, -1), ("s", 0, 1), ("Up", 1, -1), ("Down", 1, 1)):
            with self.subTest(key=key):
                for _ in range(GOALS_IN_THE_WAY):
                    before = self.picture_state(window)
                    self.display.key_down(key)
                    went = wait_for(lambda: (self.picture_state(window)[moved] - before[moved])
                                    * way > 0, KEY_SECONDS, step=0.02)
                    self.display.key_up(key)
                    # Where each look at the window is slow, a paddle held until it is seen to
                    # move goes far, and the ball can get past it: in the goal pause no key
                    # moves a paddle, so that try tells nothing, and the next kick-off is taken.
                    if went or not any(self.status_lines(window)):
                        break
                    window = self.next_window(window)
                self.assertTrue(went, f"{key} did not move its paddle")
                self.assertEqual(self.picture_state(window)[1 - moved], before[1 - moved])

    def test_keys_held_across_window_recreations(self):
        window = self.start()
        for _ in range(3):
            self.provoke_goal(window)
            self.display.key_down("Up", "s")  # held through the Enter: the game must go on
            window = self.next_window(window)
            self.display.key_up("Up", "s")
            # sway gives a new Xwayland window the focus, takes it back and gives it again as it
            # maps it; the keys held through that count as pressed again and move the paddles.
            if SESSION != "xwayland":
                self.assert_kickoff_layout(self.display.shot(window))
        self.assertIsNone(self.game.poll())

    def test_focus_leaving_while_keys_are_held(self):
        """Another window takes the keyboard: a paddle held moving stops there, though its key's
        release goes to that window; Enter held in a goal pause brings no kick-off when the
        keyboard goes, and Enter in the game, back there, does."""
        if RUNNER:
            # As on a Windows desktop, something that manages the windows: with none, wine 10
            # (Debian 13) tells the game neither that the keyboard went to another X window nor
            # of the key's release there. The SDL window is left to X alone.
            self.display.start_window_manager()
        window = self.start()
        connection, other = self.display.other_window()
        self.addCleanup(connection.close)
        # The keyboard the game's, as a window manager gives it to a new window: without one, X
        # leaves the focus with the pointer's root, and wine takes that for no focus at all.
        self.display.focus(window)

        # The left paddle at the top first, so that it has the whole field to run down.
        self.display.key_down("w")
        went_up = wait_for(lambda: self.picture_state(window)[0] == 0, 10)
        self.display.key_up("w")
        self.assertTrue(went_up, "the left paddle did not reach the top")
        self.display.key_down("s")
        self.assertTrue(wait_for(lambda: self.picture_state(window)[0] > 0, 5), "S moves nothing")
        self.display.focus(other)
        self.display.key_up("s")  # to the other window
        stopped = self.settled(window)
        self.assertTrue(stopped, "the picture did not settle with the keyboard elsewhere")
        self.assertLess(stopped[0], FIELD_HEIGHT - PADDLE_HEIGHT, "the paddle ran on to the wall")

        # Enter held in a goal pause, the keyboard going to the other window and Enter let go
        # of there; then, back in the game, a press and release of Enter there.
        self.display.focus(window)
        paused = window
        self.provoke_goal(paused)
        self.display.key_down("Return")
        self.display.focus(other)
        self.display.key_up("Return")
        self.assertIsNone(wait_for(lambda: self.kicked_off(paused), KICKOFF_SECONDS),
                          "the focus leaving brought the kick-off")
        self.display.focus(paused)
        self.assertEqual(self.status_lines(paused), [True, True])
        self.assertTrue(self.next_window(paused), "Enter in the game brought no kick-off")

    def test_keys_held_while_the_focus_goes_and_comes_back(self):
        """W and then Down held while another window has the keyboard: back in the game, both
        paddles move again with no new press (auto-repeat would bring back only the last key),
        and both stop at the keys' release."""
        if RUNNER:
            self.display.start_window_manager()  # as in the test above
        connection, other = self.display.other_window()
        self.addCleanup(connection.close)
        # The ball is in play all along, and a goal takes the held keys (the game holds none in
        # its pause): on a slow machine the first serve may end before the keyboard is back, or
        # the paddles may stop too near their walls to tell a key let go from one held. Then
        # there is nothing to judge: a new game, and the same again.
        unjudged = []
        for attempt in range(3):
            why = self.hold_two_keys_while_the_focus_goes(other)
            if not why:
                return
            print(f"attempt {attempt + 1}: {why}", file=sys.stderr)
            unjudged.append(why)
            self.stop(self.game)
            self.assertTrue(wait_for(lambda: not self.display.windows("Bopple"), 5),
                            "the game's window stayed after the game was stopped")
        self.fail("three times nothing to judge: " + "; ".join(unjudged))

    def hold_two_keys_while_the_focus_goes(self, other):
        """The scenario on a new game from its kick-off, the paddles in the middle: None once
        judged, or why it could not be."""
        window = self.start()
        self.display.focus(window)
        bottom = FIELD_HEIGHT - PADDLE_HEIGHT

        def goal(state):
            if any(state[2]):
                self.display.key_up("w", "Down")
                return True
            return False

        self.display.key_down("w")
        up = wait_for(lambda: (lambda now: goal(now) or now[0] < PADDLE_TOP)(
            self.picture_state(window)), 5)
        self.assertTrue(up, "W moves nothing")
        self.display.key_down("Down")
        down = wait_for(lambda: (lambda now: goal(now) or now[1] > PADDLE_TOP)(
            self.picture_state(window)), 5)
        self.assertTrue(down, "Down moves nothing")
        self.display.focus(other)
        away = self.settled(window)
        self.assertTrue(away, "the paddles did not stop with the keyboard elsewhere")
        if goal(away):
            return "a goal came before the keyboard was back"
        self.assertTrue(0 < away[0] and away[1] < bottom, f"a paddle ran to its wall: {away}")
        if away[0] < 20 or away[1] > bottom - 20:
            self.display.key_up("w", "Down")
            return f"the paddles stopped near their walls, at {away[:2]}"

        def went(now):
            return now[0] < away[0] and now[1] > away[1]

        # The keys' release follows the first sight of both paddles moving, with nothing between
        # them: the paddles run on until the game has it, and on a slow machine the walls are
        # near.
        self.display.focus(window)
        seen = []
        moved = wait_for(lambda: went(seen.append(self.picture_state(window)) or seen[-1]), 5,
                         step=0.02)
        self.display.key_up("w", "Down")
        self.assertTrue(moved, f"both keys still held, the paddles went from {away[:2]} only "
                        f"to {seen[-1][:2]} once the game had the keyboard back")
        released = self.settled(window)
        self.assertTrue(released, "the paddles did not stop at the keys' release")
        self.assertTrue(0 < released[0] and released[1] < bottom,
                        f"a paddle ran on to its wall after its key's release: {released}")
        return None

    def test_closing_the_window_in_play_and_in_a_pause(self):
        for pause in (False, True):
            with self.subTest(pause=pause):
                window = self.start()
                if pause:
                    self.provoke_goal(window)
                self.display.request_close(window)
                self.assertEqual(self.exit_status(END_SECONDS), 0)
                if not RUNNER:
                    self.assertEqual(self.game.communicate()[1], "")

    @X_SERVER
    def test_key_storm(self):
        """10,000 key events in ten seconds: the game keeps up and the paddles stay on the field."""
        from Xlib import X, XK, display as xdisplay  # python3-xlib: XTEST, faster than xdotool
        from Xlib.ext import xtest
        window = self.start()
        x = xdisplay.Display(self.display.name)
        self.addCleanup(x.close)
        names = ("w", "s", "Up", "Down", "w", "s", "Up", "Down", "a", "space", "Left", "F1")
        codes = [x.keysym_to_keycode(XK.string_to_keysym(name)) for name in names]
        held, rng = set(), random.Random(10_000)
        start = time.monotonic()
        for i in range(STORM_EVENTS):
            code = rng.choice(codes)
            down = code not in held or rng.random() < 0.3  # auto-repeat presses now and then
            xtest.fake_input(x, X.KeyPress if down else X.KeyRelease, code)
            (held.add if down else held.discard)(code)
            if i % 10 == 9:
                x.sync()
                time.sleep(max(0.0, start + (i + 1) * STORM_SECONDS / STORM_EVENTS - time.monotonic()))
        for code in held:
            xtest.fake_input(x, X.KeyRelease, code)
        x.sync()
        self.assertIsNone(self.game.poll(), "the game ended in the storm")

        # Nothing left over from the storm: the picture settles, and the game answers the next
        # key. (How fast it answers is the benchmark's to say: on a loaded machine a test's
        # bound on it only measures the load.)
        last, still_since, deadline = None, None, time.monotonic() + 10
        while time.monotonic() < deadline and (still_since is None or
                                               time.monotonic() - still_since < 0.3):
            now = self.picture_state(window)
            if now != last:
                last, still_since = now, time.monotonic()
        self.assertTrue(still_since and time.monotonic() - still_since >= 0.3,
                        "the picture still changed 10 s after the storm")
        shot = self.display.shot(window)
        for paddle_x in (LEFT_PADDLE_X, RIGHT_PADDLE_X):  # each paddle whole on the field
            self.assertEqual(len(shot.where(ORANGE, (paddle_x, 0, 8, 200))), 6 * 38)
        goal_in_storm = any(last[2])
        if goal_in_storm:  # a goal pause ends at Enter as ever
            window = self.next_window(window, KICKOFF_SECONDS)
            self.assert_kickoff_layout(self.display.shot(window))
        top = self.picture_state(window)[0]
        key = "s" if top < 160 else "w"
        self.display.key_down(key)
        moved = wait_for(lambda: self.picture_state(window)[0] != top, 5, step=0.01)
        self.display.key_up(key)
        self.assertTrue(moved, "the paddle did not answer a key after the storm")
        if not goal_in_storm:
            self.provoke_goal(window)
            self.assert_kickoff_layout(self.display.shot(self.next_window(window, KICKOFF_SECONDS)))

    @X_ONLY  # wine guesses the layout from the keymap itself
    def test_left_paddle_on_a_cyrillic_keymap(self):
        """The keys at W's and S's places carry Cyrillic letters, as on a Russian layout: they
        still move the left paddle."""
        from Xlib import X, XK, display as xdisplay  # python3-xlib
        from Xlib.ext import xtest
        x = xdisplay.Display(self.display.name)
        self.addCleanup(x.close)
        XK.load_keysym_group("cyrillic")
        places = {}
        for latin, cyrillic in (("w", ("Cyrillic_tse", "Cyrillic_TSE")),
                                ("s", ("Cyrillic_yeru", "Cyrillic_YERU"))):
            code = x.keysym_to_keycode(XK.string_to_keysym(latin))
            syms = list(x.get_keyboard_mapping(code, 1)[0])
            syms[:2] = [XK.string_to_keysym(name) for name in cyrillic]
            x.change_keyboard_mapping(code, [syms])
            places[latin] = code
        x.sync()
        self.assertEqual(x.get_keyboard_mapping(places["w"], 1)[0][0],
                         XK.string_to_keysym("Cyrillic_tse"))

        window = self.start()
        for latin, way in (("w", -1), ("s", 1)):
            with self.subTest(key=latin):
                before = self.picture_state(window)[0]
                xtest.fake_input(x, X.KeyPress, places[latin])
                x.sync()
                went = wait_for(lambda: (self.picture_state(window)[0] - before) * way > 0,
                                KEY_SECONDS, step=0.02)
                xtest.fake_input(x, X.KeyRelease, places[latin])
                x.sync()
                self.assertTrue(went, f"the key at {latin.upper()}'s place did not move the paddle")

    @X_ONLY  # wine leaves scaling to Windows, which leaves it to the manifest
    def test_scaled_desktop(self):
        """From Xft.dpi 192 on (a desktop at 200 %), the window and all in it are drawn at
        floor(dpi / 96), each field pixel a crisp block; below, as on an unscaled desktop."""
        window = self.start()
        plain = self.display.shot(window)
        self.stop(self.game)
        # An X server resets when its last client leaves, and its resources go with it: a
        # desktop session always has clients, so this one gets one too.
        from Xlib import display as xdisplay  # python3-xlib
        session = xdisplay.Display(self.display.name)
        self.addCleanup(session.close)
        for dpi, scale in ((144, 1), (192, 2)):
            with self.subTest(dpi=dpi):
                self.display.merge_resources(f"Xft.dpi: {dpi}\n")
                window = self.start(painted=lambda shot: (shot.width, shot.height) ==
                                    (300 * scale, 200 * scale) and kickoff_painted(shot.shrunk(scale)))
                shot = self.display.shot(window)
                self.keep(window, f"scaled-{dpi}-dpi")
                self.stop(self.game)
                self.assert_scaled(shot, plain, scale)

    @WAYLAND_ONLY
    def test_scaled_output(self):
        """On an output with scale 2 the window keeps its size in the compositor's units and the
        field is drawn at 2 x, each pixel a crisp block: natively by the game itself, in a buffer
        of twice the pixels; through Xwayland by the compositor. So too when the scale changes
        while the game runs."""
        plain = self.display.shot(self.start())
        self.stop(self.game)
        scale = 2
        self.display.set_scale(scale)
        with tempfile.TemporaryFile("w+") as protocol:
            env = dict(self.display.env, WAYLAND_DEBUG="client") if NATIVE else None
            window = self.start(env=env, stderr=protocol, painted=lambda shot: (
                shot.width, shot.height) == (300 * scale, 200 * scale) and
                kickoff_painted(shot.shrunk(scale)))
            self.assertEqual(self.display.geometry(window)[2:], (300, 200))
            shot = self.display.shot(window)
            self.keep(window, "scaled-output")
            self.stop(self.game)
            protocol.seek(0)
            said = protocol.read()
            if env:  # the buffer has the output's scale: no blowing up by the compositor
                self.assertTrue(buffer_at_scale(said, scale),
                                "the window's buffer is not at the output's scale")
        self.assert_scaled(shot, plain, scale)
        offered, taken = fractional_scaling(said) if env else (False, False)
        # Changed while the game runs, mid-rally, both ways: followed at once, crisp (natively
        # SDL 2.26 keeps its buffer's scale and sway blows it up in whole blocks; SDL 2.32 takes
        # the new scale, and the game draws at it). sway keeps the window where it was in its
        # units, partly off the output at 2: it is put back on. A compositor that offers
        # fractional scaling (KWin) smooths a buffer it blows up, expecting its clients to follow
        # a change themselves, which SDL 2.26 cannot: the game does, where it takes that up.
        self.display.set_scale(1)
        window = self.start()
        for now in (scale, 1):
            with self.subTest(live=now):
                self.display.set_scale(now)
                if now != 1 and offered and not taken:
                    self.skipTest("the game's SDL does not hear of the change, and the "
                                  "compositor smooths its buffer of scale 1 (the game is "
                                  "blurred until its next window)")
                seen = []

                def drawn_at_scale():
                    # Put back at each look: the compositor may still be placing its windows on
                    # the changed output, after an earlier move.
                    self.display.move(window, 0, 0)
                    shot = self.display.shot(window)
                    seen[:] = [(shot.width, shot.height), shot.in_blocks(now)]
                    return shot if (shot.width, shot.height) == (300 * now, 200 * now) and \
                        shot.in_blocks(now) and kickoff_painted(shot.shrunk(now)) else None
                shot = wait_for(drawn_at_scale, SCALE_SECONDS)
                if not shot:
                    self.fail(f"not drawn at {now} since the change; last seen (size, in whole "
                              f"blocks): {seen}\n{self.display.diagnosis()}")
                self.assert_scaled(shot, plain, now)

    @unittest.skipUnless(SESSION == "gnome", "needs a shell that takes a window's focus away")
    def test_scale_changed_while_the_game_is_slow_to_answer(self):
        """The window loses the focus, and the output's scale changes, while the game is held
        stopped: the game answers the configure of the focus, sent at the old scale, after the
        new scale came. The window still ends at its size at the new scale, both ways (mutter 43
        sizes a window by the scale of the configure it answers, and kept it at half its size,
        until the game told its size anew)."""
        self.display.set_scale(2)
        self.display.set_scale(1)
        window = self.start()
        for now in (2, 1):
            with self.subTest(live=now):
                os.kill(self.game.pid, signal.SIGSTOP)
                try:
                    self.display.unfocus()
                    self.display.set_scale(now)
                    frozen = self.display.shot(window)
                finally:
                    os.kill(self.game.pid, signal.SIGCONT)
                # Once the picture moves, the game has answered what came while it was stopped.
                self.assertTrue(wait_for(lambda: self.display.shot(window).pixels != frozen.pixels,
                                         KEY_SECONDS), "the game did not draw again")
                seen = []

                def at_scale():
                    self.display.move(window, 0, 0)
                    shot = self.display.shot(window)
                    seen[:] = [(shot.width, shot.height)]
                    return (shot.width, shot.height) == (300 * now, 200 * now) and \
                        shot.in_blocks(now) and kickoff_painted(shot.shrunk(now))
                self.assertTrue(wait_for(at_scale, SCALE_SECONDS),
                                f"not drawn at {now}; last seen (size): {seen}\n"
                                + self.display.diagnosis())

    @WAYLAND_ONLY
    def test_fractional_scales(self):
        """At an output scale of 1.25, 1.5 or 2, natively, every field unit is floor(scale) x
        floor(scale) device pixels, in a window of a whole number of device pixels that the field
        fills but for a black edge; each scale change is followed at once, mid-rally. Where the
        compositor offers fractional scaling (Debian 13's sway, Debian 12's KWin; sway 1.7 offers
        whole scales), on an output whose size in the compositor's units is whole at these
        scales, and with the window put at the output's top left: sway centres it to a whole
        unit, which at 1.5 can be half a device pixel, and grim stretches a capture whose size is
        not whole."""
        if not NATIVE:
            self.skipTest("through Xwayland the compositor scales the window")
        with tempfile.TemporaryFile("w+") as protocol:
            plain = self.display.shot(self.start(
                env=dict(self.display.env, WAYLAND_DEBUG="client"), stderr=protocol))
            self.stop(self.game)
            protocol.seek(0)
            offered, taken = fractional_scaling(protocol.read())
            if not offered:
                self.skipTest("the compositor offers whole scales only")
            if not taken:
                self.skipTest("the compositor offers fractional scaling and the game does not "
                              "take it up")
        self.display.set_resolution(1200, 900)
        sizes = {1.25: (240, 160), 1.5: (200, 134), 2: (300, 200)}  # in the compositor's units
        for scale, size in sizes.items():
            with self.subTest(scale=scale), self.game_ended():
                self.display.set_scale(scale)
                window = self.start(painted=lambda shot: True)
                self.assert_fits(window, plain, scale, size)
        # Mid-rally, from one scale to another: the ball goes on, each frame crisp.
        for before, scale in ((1, 1.25), (1, 1.5), (1, 2), (2, 1.5)):
            with self.subTest(change=(before, scale)), self.game_ended():
                self.display.set_scale(before)
                window = self.start(painted=lambda shot: True)
                self.assert_fits(window, None, before, sizes.get(before, (300, 200)))
                ball = ball_place(field_at(self.display.shot(window), int(before)))
                self.display.set_scale(scale)
                self.assert_fits(window, None, scale, sizes[scale])
                self.assertTrue(wait_for(lambda: ball_place(field_at(
                    self.display.shot(window), int(scale))) not in (ball, None), 2),
                    "the ball stopped")

    @contextlib.contextmanager
    def game_ended(self):
        """Ends the game that the block started, however the block ends: a subtest that failed
        leaves no window behind for the next one to find."""
        self.game = None
        try:
            yield
        finally:
            if self.game:
                self.stop(self.game)

    def assert_fits(self, window, plain, scale, size):
        """The window is size units, all whole blocks of floor(scale) pixels, only black beyond
        the field, in the field's colours only; the field is plain's but for the ball."""
        unit = int(scale)
        self.assertTrue(wait_for(lambda: self.display.geometry(window)[2:] == size, 5),
                        f"the window is {self.display.geometry(window)[2:]} units at {scale}")
        self.display.move(window, 0, 0)
        shot = wait_for(lambda: (lambda s: s if s.in_blocks(unit) and kickoff_painted(
            field_at(s, unit)) else None)(self.display.shot(window)), 5)
        self.assertTrue(shot, f"no frame in whole blocks of {unit} at {scale}")
        self.keep(window, f"scale-{scale}")
        self.assertEqual((shot.width, shot.height), tuple(round(n * scale) for n in size))
        self.assertTrue(all(shot.at(x, y) == BLACK for y in range(shot.height)
                            for x in range(shot.width) if x >= 300 * unit or y >= 200 * unit),
                        "not black beyond the field")
        colours = {shot.at(x, y) for y in range(shot.height) for x in range(shot.width)}
        self.assertLessEqual(colours, {BLACK, ORANGE, GREEN, BLUE, CYAN, YELLOW},
                             "colours that blowing up gives")
        if plain:
            self.assert_scaled(shot, plain, unit)

    def assert_scaled(self, shot, plain, scale):
        """shot is plain drawn at scale, in whole blocks, but for where the ball has got to."""
        self.assertTrue(shot.in_blocks(scale), "the field's pixels are not whole blocks")
        field = shot.shrunk(scale)
        self.assert_kickoff_layout(field)
        ball_rows = (0, 96, 300, 8)
        for y in range(200):
            if not 96 <= y < 104:
                self.assertEqual(field.crop((0, y, 300, 1)), plain.crop((0, y, 300, 1)), y)
        self.assertEqual(ball_pattern(field, ball_rows), ball_pattern(plain, ball_rows))

    @X_ONLY  # on Wayland SDL keeps the screen awake through the compositor, which asks no name
    def test_screen_kept_awake_by_name(self):
        """The game asks the desktop's screen saver, on the session bus, not to blank the screen
        while it runs, under its own name."""
        bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=1"],
                               stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        self.addCleanup(self.stop_helper, bus)
        address = bus.stdout.readline().strip()
        monitor = subprocess.Popen(["dbus-monitor", "--address", address,
                                    "interface=org.freedesktop.ScreenSaver"],
                                   stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        self.addCleanup(self.stop_helper, monitor)
        seen = []
        reader = threading.Thread(target=lambda: seen.extend(monitor.stdout), daemon=True)
        reader.start()
        self.assertTrue(wait_for(lambda: any("NameAcquired" in line for line in seen), 5),
                        "dbus-monitor did not start")
        self.start(env=dict(self.display.env, DBUS_SESSION_BUS_ADDRESS=address))

        def inhibit_name():
            for i, line in enumerate(seen[:-1]):
                if "member=Inhibit" in line:
                    return seen[i + 1].strip()
            return None

        self.assertEqual(wait_for(inhibit_name, 5), 'string "Bopple"')

    @staticmethod
    def stop_helper(process):
        process.kill()
        process.wait()
        process.stdout.close()

    @X_ONLY
    def test_display_gone_mid_game(self):
        self.start()
        cpu_before = self.cpu_seconds()
        self.display.crash()
        # Ends within 2 s without spinning on the way: its CPU time read before it is reaped.
        ended = wait_for(lambda: os.waitid(os.P_PID, self.game.pid,
                                           os.WEXITED | os.WNOHANG | os.WNOWAIT), 2, step=0.01)
        self.assertTrue(ended, "the game did not end within 2 s of losing its display")
        self.assertLess(self.cpu_seconds() - cpu_before, 0.5)
        self.assertNotEqual(self.exit_status(END_SECONDS), 0)
        err = self.game.communicate()[1]
        self.assertEqual(len(err.splitlines()), 1, err)
        self.assertTrue(err.startswith("bopple: "), err)

    def cpu_seconds(self):
        with open(f"/proc/{self.game.pid}/stat") as stat:
            fields = stat.read().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")

    @X_ONLY
    def test_no_display(self):
        env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
        env.pop("XDG_RUNTIME_DIR", None)
        result = subprocess.run([EXE], env=env, capture_output=True, text=True, timeout=5)
        self.assertNotEqual(result.returncode, 0)
        self.assertEqual(len(result.stderr.splitlines()), 1, result.stderr)
        self.assertTrue(result.stderr.startswith("bopple: "), result.stderr)


class MatchTest(GameTest):
    """A whole match, each ending the winner's box a different way, on an X server with the core
    fonts. On Linux the box is the game's own dialog, from the game's own process, on its own
    loop: while it is up the game's window answers the window manager's pings, and closing the
    game ends both. On a Wayland desktop a zenity on the PATH is never asked for a box (SDL's
    would be zenity there, a separate application, placed anywhere, while the game froze)."""

    def play(self, dismiss):
        env = None
        if WAYLAND:
            folder = tempfile.mkdtemp()  # open to the session's user, who runs the game
            os.chmod(folder, 0o777)
            self.addCleanup(shutil.rmtree, folder, True)
            zenity = os.path.join(folder, "zenity")
            with open(zenity, "w") as script:
                script.write('#!/bin/sh\ntouch "$0.ran"\nexec sleep 600\n')
            os.chmod(zenity, 0o755)
            path = self.display.env.get("PATH", os.environ["PATH"])
            env = dict(self.display.env, PATH=folder + os.pathsep + path)
        window = self.start(env=env)
        box, goals, scorer = self.play_to_the_winners_box(window)
        self.assertGreaterEqual(goals, 9)
        self.assertEqual(self.display.window_name(box), "Bopple")
        if WAYLAND:
            self.assertFalse(os.path.exists(zenity + ".ran"), "zenity was asked for the box")
        elif not RUNNER:  # whose box it is, as the X server knows its client
            self.assertEqual(self.display.client_pid(box), self.game.pid, "not the game's own box")
        shot = wait_for(lambda: self.painted_box(box), 3)
        self.assertTrue(shot, "the box shows no text")
        self.keep(box, f"winner-{dismiss}" + ("" if self.CORE_FONTS else "-no-core-fonts") +
                  ("" if self.DEPTH == 24 else f"-depth-{self.DEPTH}"))
        if not RUNNER:  # Windows' own box has the desktop's look
            check_own_box_look(self, shot)
        words, ok = read_box(shot)
        self.assertEqual(" ".join(words), f"{scorer} Player won!")
        self.assertIsNone(self.game.poll(), "the game waits for the box")
        game = [w for w, *size in self.display.all_named("Bopple") if size == [300, 200]]
        self.assertTrue(game, "the game's window is gone")
        if not WAYLAND:  # a window manager that pings would call the game "not responding"
            self.assertTrue(self.display.answers_ping(game[0], 5),
                            "the game's window does not answer a ping while the box is up")
        if dismiss == "close":
            self.display.request_close(box)
        elif dismiss == "game":
            self.display.request_close(game[0])
        elif dismiss == "click":
            self.display.click(box, *ok)
        else:
            self.display.focus(box)
            self.display.tap(dismiss)
        self.assertEqual(self.exit_status(END_SECONDS), 0)
        self.assertTrue(wait_for(lambda: not self.display.all_named("Bopple"), END_SECONDS),
                        "a window is left behind")

    def test_winners_box_ok(self):
        self.play("Return")

    def test_winners_box_escape(self):
        self.play("Escape")

    def test_winners_box_click_on_ok(self):
        self.play("click")

    def test_winners_box_close_button(self):
        self.play("close")

    def test_closing_the_game_with_the_box_up(self):
        self.play("game")


class MatchWithoutCoreFontsTest(MatchTest):
    """The same on an X server with only its built-in fonts, as a fresh system has (SDL's own
    message box could not show itself there)."""

    CORE_FONTS = False


class MatchAtDepth16Test(MatchTest):
    """The same on a 16-bit X display, where the box's colours stay true (SDL's own message box
    would paint them teal and lime)."""

    DEPTH = 16


def check_own_box_look(test, shot):
    """The game's own box: most of it white, a grey band along its bottom, the OK button's face
    with its blue frame in the band, and no colour but those and the text's antialiasing."""
    colours = collections.Counter(shot.crop((0, 0, shot.width, shot.height)))
    test.assertEqual(colours.most_common(1)[0][0], WHITE)
    bottom = collections.Counter(shot.crop((0, shot.height - 4, shot.width, 4)))
    test.assertEqual(bottom.most_common(1)[0][0], BAND)
    test.assertTrue(colours[BUTTON_FACE] and colours[DEFAULT_FRAME], colours.most_common(6))
    greys = {c for c in colours if c[0] == c[1] == c[2]}
    test.assertLessEqual(set(colours) - greys, {DEFAULT_FRAME}, colours.most_common(6))


class GoalCame(Exception):
    """A goal came while keys were being tried against the computer: while waiting how long, for
    what."""


class ComputerTest(GameTest):
    """bopple --computer: the computer plays the right paddle, the one person the left, with W
    and S and the arrows alike. The computer keeps the ball in play, so a goal may come at any
    moment and end what the keys were doing: a step of keys that a goal cut short is tried again
    after Enter's kick-off."""

    PLAY = COMMAND + ["--computer"]

    @contextlib.contextmanager
    def holding(self, *keys):
        self.display.key_down(*keys)
        try:
            yield
        finally:
            self.display.key_up(*keys)

    def watch(self, window, condition, what="", timeout=5):
        """The picture_state once condition holds of it; None after timeout, or with `what`, the
        failure `what` says. GoalCame if a goal comes first."""
        start = time.monotonic()

        def look():
            state = self.picture_state(window)
            if any(state[2]):
                raise GoalCame(f"after {time.monotonic() - start:.1f} s waiting for: {what}")
            return state if condition(state) else None
        state = wait_for(look, timeout, step=0.02)
        if what:
            self.assertTrue(state, what)
        return state

    def left_settled(self, window, still=0.3, timeout=5):
        """The left paddle's top once it has not moved for `still` seconds, or None (the right
        one is the computer's and moves as it likes)."""
        return self.settled(window, still, timeout,
                            look=lambda window: self.watch(window, lambda state: True)[0])

    def in_play(self, window, step, tries=8):
        """Runs step(window) until it has run with no goal coming in it, each time again in the
        next kick-off's window; returns the window it ran in. A step that failed as a goal came
        counts as cut short."""
        cut = []
        for _ in range(tries):
            try:
                step(window)
                if not any(self.status_lines(window)):
                    return window
                cut.append("a goal at the end")
            except GoalCame as goal:
                cut.append(f"a goal {goal}")
            except AssertionError as error:
                if not any(self.status_lines(window)):
                    raise
                cut.append(f"a goal with the failure: {error}")
            window = self.next_window(window)
        self.fail(f"a goal came in each of {tries} tries:\n" + "\n".join(cut))

    def test_it_goes_to_the_ball_and_returns_it(self):
        """Nobody at the keys but for Enter after each goal: the right paddle meets the ball away
        from its kick-off place, where the ball came, and sends it back. (A paddle left where it
        is returns the serve too, straight across; the computer also aims, so it moves.)"""
        window = self.start(command=self.PLAY)
        before, going_right, end = None, False, time.monotonic() + 60
        while time.monotonic() < end:
            shot = self.display.shot(window)
            _, right, lines = picture_state_of(shot)
            if any(lines):
                window = self.next_window(window)
                before, going_right = None, False
                continue
            ball = ball_place(shot)
            if before and ball:
                if ball[0] > before[0][0]:
                    going_right = True
                elif ball[0] < before[0][0] and going_right:  # only the right paddle turns it so
                    going_right = False
                    if before[1] != PADDLE_TOP:
                        return
            before = (ball, right) if ball else None
        self.fail("in 60 s the right paddle never returned the ball away from its kick-off place")

    def test_both_pairs_of_keys_move_the_players_paddle(self):
        """W and the up arrow move the left paddle up, S and the down arrow down. Two keys held
        for one way keep the paddle going until both are let go."""
        window = self.start(command=self.PLAY)

        def each_key(window):
            for key, way in (("w", -1), ("Up", -1), ("s", 1), ("Down", 1)):
                top = self.picture_state(window)[0]
                with self.holding(key):
                    self.watch(window, lambda state: (state[0] - top) * way > 0,
                               f"{key} to move the left paddle")
        window = self.in_play(window, each_key)

        for first, second, back in (("w", "Up", "s"), ("Down", "s", "w")):
            way = -1 if back == "s" else 1
            wall = BOTTOM if way < 0 else 0

            def together(window):
                with self.holding(back):
                    self.watch(window, lambda state: state[0] == wall,
                               f"{back} to take the paddle to its wall")
                with self.holding(second):
                    with self.holding(first):
                        self.watch(window, lambda state: state[0] != wall,
                                   f"{first} and {second} to move the paddle")
                    top = self.picture_state(window)[0]
                    self.watch(window, lambda state: (state[0] - top) * way > 0,
                               f"{second} still held, {first} let go of, to move the paddle on")
                # Nothing holds it that way now: the other way's key moves it back.
                top = self.picture_state(window)[0]
                with self.holding(back):
                    self.watch(window, lambda state: (state[0] - top) * way < 0,
                               f"{back} to move the paddle back ({second} let go of still held?)")

            window = self.in_play(window, together)

    def test_both_pairs_held_while_the_focus_goes_and_comes_back(self):
        """W and the up arrow held while another window has the keyboard: back in the game, the
        paddle moves again with no new press, and goes on until both are let go. SDL reports no
        release of a key it has not seen pressed: each key's own is read beside it."""
        if RUNNER:
            self.display.start_window_manager()  # as in WindowTest's focus tests
        window = self.start(command=self.PLAY)
        connection, other = self.display.other_window()
        self.addCleanup(connection.close)

        def away_and_back(window):
            self.display.focus(window)
            with self.holding("s"):
                self.watch(window, lambda state: state[0] == BOTTOM,
                           "S to take the paddle to the bottom")
            try:
                with self.holding("Up"):
                    with self.holding("w"):
                        self.watch(window, lambda state: state[0] < BOTTOM,
                                   "W and Up to move the paddle")
                        self.display.focus(other)
                        away = self.left_settled(window)
                        self.assertTrue(away, "the paddle did not stop with the keyboard elsewhere")
                        self.assertGreater(away, 0, "the paddle ran on to the wall")
                        self.display.focus(window)
                        self.watch(window, lambda state: state[0] < away,
                                   "W and Up, held, to move the paddle again once the game had "
                                   "the keyboard back")
                    top = self.picture_state(window)[0]
                    self.watch(window, lambda state: state[0] < top,
                               "Up still held, W let go of, to move the paddle on")
            finally:
                self.display.focus(window)  # for Enter, after a goal
            top = self.picture_state(window)[0]
            with self.holding("s"):
                self.watch(window, lambda state: state[0] > top,
                           "S to move the paddle down (the up arrow's release lost?)")

        self.in_play(window, away_and_back)


class ComputerMatchTest(GameTest):
    """bopple --computer=both: a match that plays itself to its end."""

    MATCH_SECONDS = 240  # an easy match takes a minute and a half or two

    def test_both_sides_play_a_match_to_its_end(self):
        """At the easy level, whose rallies are the shortest: nobody touches a key, the computer
        ends each goal pause itself, each kick-off in a window of its own, and, after the ninth
        goal for one side, shows the winner's box and dismisses it after a while; the program
        then ends with status 0."""
        window = self.start(command=COMMAND + ["--computer=both", "--level=easy"])
        kickoffs, box = {window}, None
        end = time.monotonic() + self.MATCH_SECONDS
        while box is None and self.game.poll() is None and time.monotonic() < end:
            box = self.box_and_kickoffs(kickoffs)
            time.sleep(0.2)
        self.assertTrue(box, f"no winner's box within {self.MATCH_SECONDS} s (the game's status "
                        f"{self.game.poll()}), after {len(kickoffs)} kick-offs")
        seen = time.monotonic()
        # Each goal brings the next kick-off's window, the last one's the box instead.
        self.assertGreaterEqual(len(kickoffs), 9)
        self.assertLessEqual(len(kickoffs), 17)
        if not (RUNNER or WAYLAND):  # the game's own box, not SDL's, which would block its loop
            self.assertEqual(self.display.client_pid(box), self.game.pid)
        shot = wait_for(lambda: self.painted_box(box), 3)
        self.assertTrue(shot, "the box shows no text")
        self.keep(box, "winner-computer-both")
        words, _ = read_box(shot)
        self.assertRegex(" ".join(words), r"^(Left|Right) Player won!$")
        self.assertEqual(self.exit_status(10), 0)
        self.assertGreaterEqual(time.monotonic() - seen, 1, "the box went at once")

    def box_and_kickoffs(self, kickoffs):
        """The winner's box, if it is up; adds the kick-offs' windows seen now to kickoffs."""
        named = self.display.all_named("Bopple")
        kickoffs.update(w for w, *size in named if size == [300, 200])
        others = [w for w, *size in named if size != [300, 200]]
        if not others:
            return None
        time.sleep(0.3)  # a window on its way to becoming the game's may pass for one
        named = self.display.all_named("Bopple")
        return next((w for w, *size in named if w == others[0] and size != [300, 200]), None)


@unittest.skipIf(RUNNER, "the Windows program says it in a message box, having no terminal")
class CommandLineTest(unittest.TestCase):
    """What the program says when it is not to play, where, and its status. Run with no display
    at all, where opening the window would end it with status 1: it never tries."""

    USAGE = "Usage: bopple [--computer[=SIDE]] [--level=LEVEL]\n"
    TRY = "Try 'bopple --help' for what it takes.\n"

    def run_game(self, args, stdout=subprocess.PIPE):
        env = {k: v for k, v in os.environ.items()
               if k not in ("DISPLAY", "WAYLAND_DISPLAY", "XDG_RUNTIME_DIR")}
        return subprocess.run([EXE, *args], env=env, stdout=stdout, stderr=subprocess.PIPE,
                              text=True, timeout=5)

    def test_help_version_and_refusals(self):
        for args, status, out, err in (
                (["--help"], 0, None, ""),  # None: the help's text
                (["--computer", "--help", "--bogus"], 0, None, ""),  # --help before all
                (["--version"], 0, "Bopple 1.00\n", ""),
                (["--computer=up"], 2, "",
                 "bopple: --computer takes left, right or both, not 'up'\n" + self.TRY),
                (["--level=hard"], 2, "",
                 "bopple: --level says how the computer plays: give --computer too\n" + self.TRY),
                (["--computer", "--level"], 2, "",
                 "bopple: --level needs a level: easy, normal or hard\n" + self.TRY),
                (["--bogus"], 2, "", "bopple: no such option: '--bogus'\n" + self.TRY),
                (["left"], 2, "", "bopple: the game takes no file or word, only options: "
                 "'left'\n" + self.TRY)):
            with self.subTest(args=args):
                result = self.run_game(args)
                self.assertEqual(result.returncode, status, result.stderr)
                self.assertEqual(result.stderr, err)
                if out is None:
                    self.assertTrue(result.stdout.startswith(self.USAGE), result.stdout)
                    for option in ("--computer[=SIDE]", "--level=LEVEL", "--help", "--version"):
                        self.assertIn("  " + option, result.stdout)
                else:
                    self.assertEqual(result.stdout, out)

    def test_help_to_a_full_disk(self):
        with open("/dev/full", "w") as full:
            result = self.run_game(["--help"], stdout=full)
        self.assertEqual((result.returncode, result.stderr),
                         (1, "bopple: cannot write: No space left on device\n"))

    def test_playing_needs_the_display(self):
        """The check on the others: with the same options to play, the game does try."""
        result = self.run_game(["--computer=both", "--level=easy"])
        self.assertEqual(result.returncode, 1)
        self.assertTrue(result.stderr.startswith("bopple: no display to open the window on"),
                        result.stderr)


if __name__ == "__main__":
    unittest.main()
