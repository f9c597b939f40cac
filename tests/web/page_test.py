"""The web page, bopple.html, opened from the file system in headless Chromium and Firefox ESR.

BOPPLE_PAGE names the page, BOPPLE_REPLAY the headless replay program (tests/web/replay.cpp),
BOPPLE_BROWSERS the browsers to play it in (by default "chromium firefox"). The page's pixels are
read from its canvas, and judged as the desktop windows' are; its own record of events (kept
when the address ends in #trace) is replayed on the headless window.

Each test class is written once and run in every browser it names (in_browsers): as
FirstFrameTest_chromium, FirstFrameTest_firefox, ... Only those generated classes are loaded.
"""

import base64
import os
import subprocess
import sys
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "e2e"))
from window_test import (BLUE, SCORE_BOX, YELLOW, check_kickoff_layout,  # noqa: E402
                         kickoff_painted, status_lines_of)
from xsession import Picture, wait_for  # noqa: E402

from browsers import BROWSERS, DOWN, ENTER, ESCAPE, UP  # noqa: E402

PAGE = os.path.abspath(os.environ.get("BOPPLE_PAGE", os.path.join(HERE, "../../build-web/bopple.html")))
REPLAY = os.environ.get("BOPPLE_REPLAY", os.path.join(HERE, "../../build/tests/bopple_replay"))
SHOTS = os.environ.get("BOPPLE_SHOTS")
CHOSEN = os.environ.get("BOPPLE_BROWSERS", " ".join(BROWSERS)).split()
VIEWPORT = (800, 600)  # a desktop browser's window, in CSS pixels

GENERATED = []


def in_browsers(*names):
    """Runs the decorated test class in each of these browsers (those BOPPLE_BROWSERS chose)."""
    def generate(cls):
        for name in names:
            if name in CHOSEN:
                made = type(f"{cls.__name__}_{name}", (cls,),
                            {"browser_name": name, "__module__": cls.__module__})
                sys.modules[cls.__module__].__dict__[made.__name__] = made
                GENERATED.append(made)
        return cls
    return generate


def load_tests(loader, tests, pattern):
    suite = unittest.TestSuite()
    for cls in GENERATED:
        suite.addTests(loader.loadTestsFromTestCase(cls))
    return suite


class PageTest(unittest.TestCase):
    browser_name = None  # set in each generated class

    def open(self, scale=1, trace=False, viewport=VIEWPORT):
        self.browser = BROWSERS[self.browser_name]()
        self.addCleanup(self.browser.quit)
        self.browser.open("file://" + PAGE + ("#trace" if trace else ""), *viewport, scale)
        self.assertTrue(wait_for(lambda: kickoff_painted(self.field(scale)), 5),
                        "the first frame was not complete within 5 s")

    def run_script(self, body, *args):
        return self.browser.run(body, *args)

    def field(self, scale=1):
        """The canvas's pixels, exactly as drawn."""
        url = self.run_script("return document.getElementById('field').toDataURL('image/png')")
        png = base64.b64decode(url.split(",", 1)[1])
        ppm = subprocess.run(["convert", "png:-", "-depth", "8", "ppm:-"], input=png,
                             check=True, capture_output=True, timeout=20).stdout
        picture = Picture.from_ppm(ppm)
        return picture.shrunk(scale) if scale > 1 and picture.width == 300 * scale else picture

    def keep(self, name):
        if SHOTS:
            with open(os.path.join(SHOTS, f"web-{self.browser_name}-{name}.png"), "wb") as shot:
                shot.write(self.browser.screenshot())

    def keys(self, *keys, down=True):
        self.browser.keys(*keys, down=down)

    def tap(self, key):
        self.keys(key)
        self.keys(key, down=False)

    def rect(self, element_id):
        """An element's box in the viewport, CSS pixels: (left, top, width, height)."""
        return tuple(self.run_script(
            "const r = document.getElementById(arguments[0]).getBoundingClientRect();"
            "return [r.left, r.top, r.width, r.height];", element_id))

    def text(self, element_id):
        return self.run_script("return document.getElementById(arguments[0]).textContent", element_id)

    def displayed(self, element_id):
        return self.run_script(
            "const e = document.getElementById(arguments[0]);"
            "return !e.hidden && getComputedStyle(e).display !== 'none' && e.getClientRects().length > 0;",
            element_id)

    def click_on(self, element_id):
        left, top, width, height = self.rect(element_id)
        self.browser.click(left + width / 2, top + height / 2)

    def provoke_goal(self):
        """Both players take their paddles out of the ball's rows; returns who scored."""
        self.keys("w", DOWN)
        time.sleep(0.9)
        self.keys("w", DOWN, down=False)
        self.assertTrue(wait_for(lambda: any(status_lines_of(self.field())), 5), "no goal came")
        ball = self.field().where(BLUE)
        return "Left" if ball and ball[0][0] > 150 else "Right"

    def kicked_off(self):
        shot = self.field()
        return status_lines_of(shot) == [False, False] and kickoff_painted(shot)

    def box_open(self):
        return self.run_script("return document.getElementById('box').open")

    def trace(self):
        return self.run_script("return window.boppleTrace")


@in_browsers("chromium", "firefox")
class FirstFrameTest(PageTest):
    def test_first_frame(self):
        for scale in (1, 2):
            with self.subTest(devicePixelRatio=scale):
                self.open(scale)
                self.assertEqual(self.run_script("return document.title"), "Bopple")
                canvas = self.rect("field")
                self.assertEqual(canvas[2:], (300, 200))
                drawn = self.field()
                self.assertEqual((drawn.width, drawn.height), (300 * scale, 200 * scale))
                # The shapes in whole blocks of device pixels; the text the browser draws at the
                # screen's own resolution.
                score = tuple(v * scale for v in SCORE_BOX)
                self.assertTrue(drawn.in_blocks(scale, besides=score), "the shapes are not crisp")
                check_kickoff_layout(self, self.field(scale))
                if scale == 1:
                    self.keep("first-frame")
                    # In the middle of the page, which has the keyboard.
                    width = self.run_script("return document.documentElement.clientWidth")
                    self.assertLessEqual(abs(canvas[0] + 150 - width / 2), 1)
                    self.assertEqual(self.run_script("return document.activeElement.id"), "field")


@in_browsers("chromium", "firefox")
class PlayTest(PageTest):
    def test_goal_pause_and_next_kickoff(self):
        self.open()
        before = self.field().crop(SCORE_BOX)
        scorer = self.provoke_goal()
        self.keep("goal-pause")
        first = self.field()
        self.assertEqual(status_lines_of(first), [True, True], "the message takes two lines")

        # The pause: nothing moves, the score waits, the movement keys do nothing.
        self.keys("s", UP)
        time.sleep(0.4)
        self.keys("s", UP, down=False)
        self.assertEqual(self.field().pixels, first.pixels)
        self.assertEqual(first.crop(SCORE_BOX), before)
        self.assertEqual(self.run_script("return window.scrollY"), 0)

        # Pressing Enter does nothing; its release brings the next kick-off, the scorer's count up.
        self.keys(ENTER)
        time.sleep(0.2)
        self.assertEqual(self.field().pixels, first.pixels)
        self.keys(ENTER, down=False)
        self.assertTrue(wait_for(self.kicked_off, 1), "no kick-off within 1 s of Enter")
        shot = self.field()
        check_kickoff_layout(self, shot)
        half = (120, 0, 35, 16) if scorer == "Left" else (155, 0, 35, 16)
        self.assertNotEqual(shot.crop(half), first.crop(half))

    def test_ball_follows_the_headless_window(self):
        """Every tick the page delivered, replayed in the same order with the same keys on the
        headless window, leaves the ball in the same place, to the float's last digit."""
        self.open(trace=True)
        for _ in range(2):
            self.provoke_goal()
            self.tap(ENTER)
            self.assertTrue(wait_for(self.kicked_off, 1))
        self.keys(UP)
        time.sleep(1.5)
        self.keys(UP, down=False)
        events = self.trace()
        ticks = [event for event in events if event[0] == "tick"]
        self.assertGreater(sum(1 for tick in ticks if tick[1] == 1), 20)
        script = "".join(f"{event[0]} {event[1]}\n" for event in events)
        replayed = subprocess.run([REPLAY], input=script, check=True, capture_output=True,
                                  text=True, timeout=60).stdout.split("\n")[:-1]
        page = [f"{tick[2]:.9g} {tick[3]:.9g}" for tick in ticks]
        self.assertEqual(len(replayed), len(page))
        for i, (ours, theirs) in enumerate(zip(page, replayed)):
            self.assertEqual(ours, theirs, f"tick {i}")


@in_browsers("chromium", "firefox")
class MatchTest(PageTest):
    """A whole match to the winner's dialog, dismissed each way; then the program has ended."""

    def play(self, dismiss):
        self.open(trace=True)
        for goal in range(1, 18):
            scorer = self.provoke_goal()
            self.tap(ENTER)
            found = wait_for(lambda: "box" if self.box_open() else self.kicked_off(), 2)
            self.assertTrue(found, f"nothing after goal {goal}")
            if found == "box":
                break
        else:
            self.fail("no winner after 17 goals")
        self.assertGreaterEqual(goal, 9)
        self.keep("winner-" + dismiss)
        self.assertEqual(self.text("box-title"), "Bopple")
        self.assertEqual(self.text("box-text"), f"{scorer} Player won!")
        self.assertEqual(self.run_script(
            "return [...document.querySelectorAll('#box button')].map(b => b.textContent)"), ["OK"])
        self.assertFalse(self.displayed("over"))
        if dismiss == "click":
            self.click_on("box-ok")
        else:
            self.tap(ENTER if dismiss == "enter" else ESCAPE)
        self.assertTrue(wait_for(lambda: not self.box_open(), 2), "the box stays up")

        # The end: the page says so, the last picture stays, and no tick or key reaches the game.
        self.assertTrue(self.displayed("over"))
        self.assertIn("Reload", self.text("over"))
        last, events = self.field(), len(self.trace())
        self.keys("w", UP, ENTER)
        time.sleep(0.5)
        self.keys("w", UP, ENTER, down=False)
        self.assertEqual(self.field().pixels, last.pixels)
        self.assertEqual(len(self.trace()), events)
        self.assertTrue(last.where(YELLOW, SCORE_BOX))

    def test_winners_dialog_enter(self):
        self.play("enter")

    def test_winners_dialog_escape(self):
        self.play("escape")

    def test_winners_dialog_click_on_ok(self):
        self.play("click")


if __name__ == "__main__":
    unittest.main()
