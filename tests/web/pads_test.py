"""The page's pads: a stand-in for navigator.getGamepads, installed before the page starts, plays
the pads the test sets (the Gamepad API's standard mapping) and counts the page's reads of them.
Judged by the canvas's pixels, in Chromium and Firefox ESR as the page's other tests are.
"""

import os
import sys
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "e2e"))
from window_test import LEFT_PADDLE_X, ORANGE, RIGHT_PADDLE_X, status_lines_of  # noqa: E402
from xsession import wait_for  # noqa: E402

from browsers import BROWSERS, ENTER  # noqa: E402
from page_test import CHOSEN, PAGE, VIEWPORT, PageTest, kickoff_painted, whole_match  # noqa: E402

SOUTH, START, DPAD_UP, DPAD_DOWN = 0, 9, 12, 13  # the standard mapping's buttons
TICK = 0.010  # PaddleMove's interval: a paddle moves one unit per tick at most
WATCH = 0.3  # seconds over which a held paddle is watched

# Pads the test sets: connected ones come with gamepadconnected, unplugged ones go with
# gamepaddisconnected; every navigator.getGamepads() is counted.
STAND_IN = """
  const pads = [];
  const announce = function(type, pad) {
    const event = new Event(type);
    event.gamepad = pad;
    window.dispatchEvent(event);
  };
  const stand = window.bopplePads = {
    reads: 0,
    set: function(index, pressed, stickY) {
      const came = !pads[index];
      pads[index] = {
        index: index, id: "stand-in pad " + index, connected: true, mapping: "standard",
        timestamp: performance.now(), axes: [0, stickY, 0, 0],
        buttons: Array.from({length: 17}, function(_, i) {
          const down = pressed.includes(i);
          return {pressed: down, touched: down, value: down ? 1 : 0};
        })
      };
      if (came) announce("gamepadconnected", pads[index]);
    },
    unplug: function(index) {
      const pad = pads[index];
      pads[index] = null;
      if (pad) announce("gamepaddisconnected", pad);
    }
  };
  Object.defineProperty(navigator, "getGamepads", {configurable: true, value: function() {
    stand.reads++;
    return [0, 1, 2, 3].map(function(i) { return pads[i] || null; });
  }});
"""

GENERATED = []


def in_browsers(*names):
    def generate(cls):
        for name in names:
            if name in CHOSEN:
                made = type(f"{cls.__name__}_{name}", (cls,),
                            {"browser_name": name, "__module__": cls.__module__})
                globals()[made.__name__] = made
                GENERATED.append(made)
        return cls
    return generate


def load_tests(loader, tests, pattern):
    suite = unittest.TestSuite()
    for cls in GENERATED:
        suite.addTests(loader.loadTestsFromTestCase(cls))
    return suite


class PadPageTest(PageTest):
    def open(self):
        self.browser = BROWSERS[self.browser_name]()
        self.addCleanup(self.browser.quit)
        self.browser.preload(STAND_IN)
        self.browser.open("file://" + PAGE, *VIEWPORT, 1)
        self.assertTrue(wait_for(lambda: kickoff_painted(self.field()), 5),
                        "the first frame was not complete within 5 s")

    def pad(self, index, *pressed, stick=0.0):
        self.run_script("window.bopplePads.set(arguments[0], arguments[1], arguments[2])",
                        index, list(pressed), stick)

    def unplug(self, index):
        self.run_script("window.bopplePads.unplug(arguments[0])", index)

    def reads(self):
        return self.run_script("return window.bopplePads.reads")

    def read(self, polls=3):
        """Waits until the page has read the pads a few times more: the state set is seen."""
        start = self.reads()
        self.assertTrue(wait_for(lambda: self.reads() >= start + polls, 10), "no pad polls")

    def tops(self):
        """The paddles' tops and whether a goal message shows."""
        shot = self.field()
        tops = []
        for paddle_x in (LEFT_PADDLE_X, RIGHT_PADDLE_X):
            column = shot.where(ORANGE, (paddle_x, 0, 8, 200))
            tops.append(min(y for _, y in column) - 1 if column else None)
        return tops[0], tops[1], any(status_lines_of(shot))

    def watch(self, what, keys=()):
        """The paddles' tops now and WATCH later, with the wall time between, in play: a goal
        pause in the way is ended with Enter on the keyboard and the watch begun again, with the
        keyboard's keys pressed again (a goal forgets them until they repeat)."""
        for _ in range(3):
            before = time.monotonic()
            first = self.tops()
            time.sleep(WATCH)
            second = self.tops()
            elapsed = time.monotonic() - before
            if not first[2] and not second[2]:
                return first, second, elapsed
            self.tap(ENTER)
            self.assertTrue(wait_for(self.kicked_off, 10), "no kick-off after Enter")
            if keys:
                self.keys(*keys, down=False)
                self.keys(*keys)
            self.read()
        self.fail(what + ": a goal pause every time")

    def assert_moves(self, paddle, what, alone=True, keys=()):
        """The paddle moves, never faster than a unit a tick; the other paddle stays put if alone,
        else moves too (by the keyboard's keys). Watched once the page has read the pads: it
        sees a pad's change only at its next poll."""
        self.read()
        first, second, elapsed = self.watch(what, keys)
        moved = abs(second[paddle] - first[paddle])
        self.assertGreater(moved, 0, what)
        self.assertLessEqual(moved, elapsed / TICK + 1, what + ": faster than a unit a tick")
        if alone:
            self.assertEqual(second[1 - paddle], first[1 - paddle], what + ": the other one")
        else:
            self.assertNotEqual(second[1 - paddle], first[1 - paddle], what + ": the other one")

    def go_low(self):
        """The first pad's D-pad held down until the left paddle is low, for room to go up. A goal
        on the way is ended with Enter: the pad's direction, still held, moves the paddle again
        after the kick-off."""
        self.pad(0, DPAD_DOWN)

        def low():
            left, _, goal = self.tops()
            if goal:
                self.tap(ENTER)
                self.assertTrue(wait_for(self.kicked_off, 10), "no kick-off after Enter")
                return False
            return left is not None and left >= 120

        self.assertTrue(wait_for(low, 60), "no room")

    def assert_still(self, paddle, what):
        self.read()
        first, second, _ = self.watch(what)
        self.assertEqual(second[paddle], first[paddle], what)


@in_browsers("chromium", "firefox")
class PadPlayTest(PadPageTest):
    def test_pads_play_their_paddles(self):
        self.open()
        self.pad(0)
        self.pad(1)

        self.pad(0, DPAD_DOWN)
        self.assert_moves(0, "the first pad's D-pad down")
        self.pad(0)
        self.assert_still(0, "the first pad let go")
        self.pad(1, DPAD_UP)
        self.assert_moves(1, "the second pad's D-pad up")
        self.pad(1)
        self.assert_still(1, "the second pad let go")

        # The stick, from low down: the paddle has room to go up for as long as a loaded machine
        # takes to see it. Past half its travel and straight back under half, above the let-go
        # mark, the stick still holds: the paddle moves, which it does not for the stick under
        # half alone.
        self.go_low()
        self.pad(0, stick=-0.45)
        self.assert_still(0, "the stick under half its travel")
        self.pad(0, stick=-0.7)
        self.read()
        self.pad(0, stick=-0.45)
        self.read()
        self.assert_moves(0, "the stick up past half, then back under half, above the let-go mark")
        self.pad(0, stick=-0.3)
        self.assert_still(0, "the stick under the let-go mark")

        # Two pads and the keyboard: a player's key and pad are one input. The left paddle goes
        # low first, for room to go up.
        self.go_low()
        self.keys("w")
        self.pad(0, DPAD_UP)
        self.pad(1, stick=1)
        self.read()
        self.pad(0)
        self.read()
        self.assert_moves(1, "the second pad's stick; the first let go of W, the keyboard holds it",
                          alone=False, keys=("w",))
        self.keys("w", down=False)
        self.pad(1)
        self.assert_still(0, "the keyboard let go too")

        # Unplugged while a direction is held (from low down, with room to go up); a pad plugged
        # in takes the free player.
        self.go_low()
        self.pad(0, DPAD_UP)
        self.read()
        self.unplug(0)
        self.assert_still(0, "the first pad unplugged: the left paddle stops")
        self.pad(2, DPAD_DOWN)
        self.assert_moves(0, "a pad plugged in during play plays the free left paddle")

    def test_no_pad_no_polls(self):
        self.open()
        looked = self.reads()
        time.sleep(WATCH)
        self.assertEqual(self.reads(), looked, "no pad: nothing polled in play")
        self.provoke_goal()
        time.sleep(WATCH)
        self.assertEqual(self.reads(), looked, "no pad: nothing polled in the goal pause")

        self.pad(0, SOUTH)
        self.read()
        self.assertTrue(self.tops()[2], "A pressed: the pause goes on")
        self.pad(0)
        self.assertTrue(wait_for(self.kicked_off, 2), "A released: the next kick-off")
        self.unplug(0)
        gone = self.reads()
        time.sleep(WATCH)
        self.assertEqual(self.reads(), gone, "the pad gone: polling stops")


@in_browsers("chromium", "firefox")
@whole_match
class PadMatchTest(PadPageTest):
    def test_a_dismisses_the_winners_box(self):
        self.open()
        self.pad(0)
        for goal in range(1, 18):
            self.provoke_goal()
            self.pad(0, START)  # Start, the other Enter, through the pauses
            self.read()
            self.pad(0)
            found = wait_for(lambda: "box" if self.box_open() else self.kicked_off(), 2)
            self.assertTrue(found, f"nothing after goal {goal}")
            if found == "box":
                break
        else:
            self.fail("no winner after 17 goals")
        self.assertGreaterEqual(goal, 9)
        self.pad(0, SOUTH)
        self.read()
        self.assertTrue(self.box_open(), "A pressed: the box waits for its release")
        self.pad(0)
        self.assertTrue(wait_for(lambda: not self.box_open(), 2), "A released: the box goes")
        self.assertTrue(self.displayed("over"))


if __name__ == "__main__":
    unittest.main()
