"""The Windows build's pads under wine: a stand-in xinput1_4.dll (tests/pads/fake_xinput.cpp)
in the wine prefix's system folder answers from a file of pad states which this test rewrites,
and counts the game's calls. Copies of it are planted beside bopple.exe, in the game's current
folder and on its PATH, where a bare name would find them: the game must never load one.
Judged by the window's pixels, as the other end-to-end tests are.

BOPPLE_EXE, BOPPLE_XINPUT and BOPPLE_PLUG name bopple.exe, the stand-in DLL and the helper that
sends the game WM_DEVICECHANGE; BOPPLE_RUNNER is wine.
"""

import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "e2e"))
import window_test  # noqa: E402
from window_test import GameTest, ORANGE, LEFT_PADDLE_X, RIGHT_PADDLE_X, status_lines_of  # noqa: E402
from xsession import wait_for  # noqa: E402

RUNNER = os.environ["BOPPLE_RUNNER"]
EXE = os.environ["BOPPLE_EXE"]
XINPUT = os.environ["BOPPLE_XINPUT"]
PLUG = os.environ["BOPPLE_PLUG"]

DPAD_UP, DPAD_DOWN, START, A = 0x0001, 0x0002, 0x0010, 0x1000
FULL = 32767
TICK = 0.010  # PaddleMove's interval: a paddle moves one unit per tick at most
WATCH = 0.3  # seconds over which a held paddle is watched
# The prefix's system folder, as the loader names it and in the Linux file system: the game is
# 64-bit, and its system folder is system32.
SYSTEM_XINPUT = r"c:\windows\system32\xinput1_4.dll"
SYSTEM_FOLDER = os.path.join(os.environ["WINEPREFIX"], "drive_c", "windows", "system32")


class Pads:
    """The four XInput users as the stand-in DLL reads them."""

    def __init__(self, folder):
        self.script = os.path.join(folder, "pads.txt")
        self.calls_file = os.path.join(folder, "calls.txt")
        self.users = [None] * 4  # (buttons, thumb_ly) of each connected pad
        self.write()

    def env(self):
        return {"BOPPLE_PAD_SCRIPT": "Z:" + self.script, "BOPPLE_PAD_CALLS": "Z:" + self.calls_file}

    def set(self, user, buttons=0, ly=0):
        self.users[user] = (buttons, ly)
        self.write()

    def unplug(self, user):
        self.users[user] = None
        self.write()

    def write(self):
        lines = [f"{0 if u is None else 1} {0 if u is None else u[0]:x} {0 if u is None else u[1]}"
                 for u in self.users]
        with open(self.script + ".new", "w") as out:
            out.write("\n".join(lines) + "\n")
        os.replace(self.script + ".new", self.script)

    def calls(self):
        """How often the game has called XInputGetState, 0 before any call; a call to a planted
        copy fails the test."""
        try:
            with open(self.calls_file) as counted:
                count, loaded = (counted.read().split("\n") + [""])[:2]
            count = int(count.strip() or 0)
        except (OSError, ValueError):
            return 0
        if loaded.strip() and loaded.strip().lower() != SYSTEM_XINPUT:
            raise AssertionError("the game loaded a planted xinput1_4.dll: " + loaded.strip())
        return count

    def loaded(self):
        """The path of the copy that the game called, or None before any call."""
        try:
            with open(self.calls_file) as counted:
                return (counted.read().split("\n") + ["", ""])[1].strip() or "(not yet written)"
        except OSError:
            return None

    def read(self, polls=3):
        """Waits until the game has read the pads a few times more: the state written is seen."""
        start = self.calls()
        assert wait_for(lambda: self.calls() >= start + polls, 10), "the game does not poll"


class WinePadsTest(GameTest):
    def setUp(self):
        super().setUp()
        folder = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, folder, True)
        self.exe = os.path.join(folder, "bopple.exe")
        shutil.copy(EXE, self.exe)
        # Planted: beside the program, in its current folder and in a folder on its PATH.
        self.current_folder = os.path.join(folder, "current")
        self.path_folder = os.path.join(folder, "on-path")
        for planted in (folder, self.current_folder, self.path_folder):
            os.makedirs(planted, exist_ok=True)
            shutil.copy(XINPUT, os.path.join(planted, "xinput1_4.dll"))
        self.install_stand_in()
        self.pads = Pads(folder)

    def install_stand_in(self):
        """The stand-in in the prefix's system folder, wine's own file put back afterwards."""
        system = os.path.join(SYSTEM_FOLDER, "xinput1_4.dll")
        kept = system + ".wine"
        if not os.path.exists(kept):
            shutil.copy(system, kept)
        self.addCleanup(os.replace, kept, system)
        shutil.copy(XINPUT, system)

    def remove_stand_in(self):
        """wine's own file back in the system folder: the game finds no stand-in there, as on a
        Windows without xinput1_4.dll."""
        system = os.path.join(SYSTEM_FOLDER, "xinput1_4.dll")
        shutil.copy(system + ".wine", system)

    def start_game(self):
        # wine loads its own xinput1_4 for one in the system folder unless told to load the file.
        overrides = ";".join(filter(None, [os.environ.get("WINEDLLOVERRIDES"), "xinput1_4=n"]))
        env = dict(self.display.env, WINEDLLOVERRIDES=overrides,
                   WINEPATH="Z:" + self.path_folder.replace("/", "\\"), **self.pads.env())
        self.current = self.start(env=env, command=[RUNNER, self.exe], cwd=self.current_folder,
                                  timeout=30)
        # No auto-repeat: a key held on the keyboard is pressed once, so that what holds a paddle
        # is what the test says. (Set with the game connected: a server without clients resets.)
        self.display.run("xset", "r", "off")
        return self.current

    def tops(self, window):
        """The paddles' tops and whether a goal message shows."""
        shot = self.display.shot(window)
        tops = []
        for paddle_x in (LEFT_PADDLE_X, RIGHT_PADDLE_X):
            column = shot.where(ORANGE, (paddle_x, 0, 8, 200))
            tops.append(min(y for _, y in column) - 1 if column else None)
        return tops[0], tops[1], any(status_lines_of(shot))

    def window(self):
        return self.current

    def watch(self, what, keys=()):
        """The paddles' tops now and WATCH later, with the wall time between, in play: a goal
        pause in the way is ended with Enter on the keyboard and the watch begun again, with the
        keyboard's keys pressed again (a goal forgets them until they repeat)."""
        for _ in range(3):
            before = time.monotonic()
            first = self.tops(self.window())
            time.sleep(WATCH)
            second = self.tops(self.window())
            elapsed = time.monotonic() - before
            if not first[2] and not second[2]:
                return first, second, elapsed
            self.current = self.next_window(self.current, window_test.KICKOFF_SECONDS + 5)
            if keys:
                self.display.key_up(*keys)
                self.display.key_down(*keys)
            self.pads.read()
        self.fail(what + ": a goal pause every time")

    def assert_moves(self, paddle, what, room, alone=True, keys=()):
        """The paddle moves, never faster than a unit a tick; the other paddle stays put if alone,
        else moves too (by the keyboard's keys). A watch that begins with a moving paddle at a wall
        shows nothing (on a loaded machine the setting up may take a second or more, long
        enough to reach it): room() gives it room again and sets up the same, and it is watched
        again."""
        moving = (paddle,) if alone else (0, 1)
        for _ in range(3):
            first, second, elapsed = self.watch(what, keys)
            if all(first[p] not in (0, window_test.BOTTOM) for p in moving):
                break
            room()
        else:
            self.fail(f"{what}: at a wall at every watch, tops {first[:2]}")
        seen = f"{what}: tops {first[:2]}, then {second[:2]} {elapsed:.2f} s later"
        moved = abs(second[paddle] - first[paddle])
        self.assertGreater(moved, 0, seen)
        self.assertLessEqual(moved, elapsed / TICK + 1, seen + ": faster than a unit a tick")
        if alone:
            self.assertEqual(second[1 - paddle], first[1 - paddle], seen + ": the other one")
        else:
            self.assertNotEqual(second[1 - paddle], first[1 - paddle], seen + ": the other one")

    def go_to(self, paddle, user, buttons, arrived):
        """Pad user's buttons held until paddle's top is arrived(top). A goal on the way is ended
        with Enter: the pad's direction, still held, moves the paddle again after the kick-off."""
        self.pads.set(user, buttons)

        def there():
            tops = self.tops(self.window())
            if tops[2]:
                self.current = self.next_window(self.current, window_test.KICKOFF_SECONDS + 5)
                return False
            return tops[paddle] is not None and arrived(tops[paddle])

        self.assertTrue(wait_for(there, 60), "no room")

    def go_low(self, paddle=0, user=0):
        """The paddle taken to the bottom wall, by pad user's D-pad, for room to go up."""
        self.go_to(paddle, user, DPAD_DOWN, lambda top: top == window_test.BOTTOM)

    def go_high(self, paddle=0, user=0):
        """The paddle taken to the top wall, by pad user's D-pad, for room to go down."""
        self.go_to(paddle, user, DPAD_UP, lambda top: top == 0)

    def assert_still(self, paddle, what):
        self.pads.read()
        first, second, _ = self.watch(what)
        self.assertEqual(second[paddle], first[paddle], what)

    def test_pads_play_their_paddles(self):
        self.pads.set(0)
        self.pads.set(1)
        self.start_game()

        def holding(user, buttons=0, ly=0, paddle=0):
            """Room for the paddle that pad user plays, then the pad set as given."""
            def room():
                (self.go_low if buttons == DPAD_UP or ly > 0 else self.go_high)(paddle, user)
                self.pads.set(user, buttons, ly)
            self.pads.set(user, buttons, ly)
            return room

        room = holding(0, DPAD_DOWN)
        self.assert_moves(0, "the first pad's D-pad down", room)
        self.pads.set(0)
        self.assert_still(0, "the first pad let go")
        room = holding(1, DPAD_UP, paddle=1)
        self.assert_moves(1, "the second pad's D-pad up", room)
        self.pads.set(1)
        self.assert_still(1, "the second pad let go")

        # XInput's thumb axes are positive upwards.
        self.pads.set(0, ly=int(0.45 * FULL))
        self.assert_still(0, "the stick under half its travel")
        room = holding(0, ly=int(0.7 * FULL))
        self.assert_moves(0, "the stick up", room)

        def back_under_half():  # from low down: past half, then back
            self.go_low()
            self.pads.set(0, ly=int(0.7 * FULL))
            self.pads.read()
            self.pads.set(0, ly=int(0.45 * FULL))
            self.pads.read()
        back_under_half()
        self.assert_moves(0, "the stick back under half, above the let-go mark", back_under_half)
        self.pads.set(0, ly=int(0.3 * FULL))
        self.assert_still(0, "the stick under the let-go mark")

        # Two pads and the keyboard: a player's key and pad are one input. The left paddle goes
        # low first, for room to go up, and the right one high, for room to go down.
        def both():
            self.display.key_up("w")
            self.pads.set(1)
            self.go_high(paddle=1, user=1)
            self.pads.set(1)
            self.go_low()
            self.display.key_down("w")
            self.pads.set(0, DPAD_UP)
            self.pads.read()
            self.pads.set(0)
            self.pads.set(1, ly=-FULL)
            self.pads.read()
        both()
        self.assert_moves(1, "the second pad's stick; the first let go of W, the keyboard holds it",
                          both, alone=False, keys=("w",))
        self.display.key_up("w")
        self.pads.set(1)
        self.assert_still(0, "the keyboard let go too")

        # Unplugged while a direction is held (from low down, with room to go up); a pad plugged
        # in is looked for on WM_DEVICECHANGE.
        self.go_low()
        self.pads.set(0, DPAD_UP)
        self.pads.read()
        self.pads.unplug(0)
        self.assert_still(0, "the first pad unplugged: the left paddle stops")
        self.pads.set(2, DPAD_UP)
        self.assert_still(0, "a pad plugged in is not looked for before Windows says so")
        subprocess.run([RUNNER, PLUG], env=self.display.env, check=True, timeout=60)
        self.assert_moves(0, "after WM_DEVICECHANGE the new pad plays the free left paddle",
                          holding(2, DPAD_UP))

    def test_xinput_from_the_system_folder_only(self):
        """The stand-in in the system folder is the one loaded, not a copy planted beside the
        program; without one there (Windows 7 has no xinput1_4.dll), none planted is loaded
        either, beside the program, in its current folder or on its PATH."""
        self.pads.set(0, DPAD_DOWN)
        self.start_game()
        self.pads.read()  # fails if a planted copy answers
        self.stop(self.game)

        self.remove_stand_in()
        os.remove(self.pads.calls_file)
        self.start_game()  # XInput is loaded and looked at before the window is made
        subprocess.run([RUNNER, PLUG], env=self.display.env, check=True, timeout=60)
        self.assertIsNone(self.pads.loaded(), "a planted xinput1_4.dll was loaded")

    def test_no_pad_no_polls(self):
        window = self.start_game()
        looked = self.pads.calls()
        self.assertEqual(looked, 4, "one look at the four users at the start")
        time.sleep(WATCH)
        self.assertEqual(self.pads.calls(), looked, "no pad: nothing polled in play")
        self.provoke_goal(window)
        time.sleep(WATCH)
        self.assertEqual(self.pads.calls(), looked, "no pad: nothing polled in the goal pause")

        self.pads.set(0, A)
        subprocess.run([RUNNER, PLUG], env=self.display.env, check=True, timeout=60)
        self.pads.read()
        self.assertTrue(self.tops(window)[2], "A pressed: the pause goes on")
        self.pads.set(0)
        self.assertTrue(wait_for(lambda: self.kicked_off(window), 10),
                        "A released: the next kick-off")
        self.pads.unplug(0)

        # The game sees the pad gone at its next poll, which may come before any count read
        # here: what must hold is that the polls stop soon after.
        def stopped():
            gone = self.pads.calls()
            time.sleep(WATCH)
            return self.pads.calls() == gone

        self.assertTrue(wait_for(stopped, 10), "the pad gone: polling stops")

    def test_a_dismisses_the_winners_box(self):
        self.pads.set(0)
        window = self.start_game()

        def enter_on_the_pad():  # Start, the other Enter, through the pauses
            self.pads.set(0, START)
            self.pads.read()
            self.pads.set(0)

        box, goals, _ = self.play_to_the_winners_box(window, enter_on_the_pad)
        self.assertGreaterEqual(goals, 9)
        self.assertIsNone(self.game.poll(), "the game waits for the box")
        self.pads.set(0, A)
        self.pads.read()
        self.pads.set(0)
        self.assertEqual(self.exit_status(10), 0, "A dismissed the box: the game ends")


if __name__ == "__main__":
    unittest.main()
