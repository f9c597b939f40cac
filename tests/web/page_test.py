"""The web page, bopple.html, opened from the file system in headless Chromium and Firefox ESR.

BOPPLE_PAGE names the page, BOPPLE_REPLAY the headless replay program (tests/web/replay.cpp),
BOPPLE_EXE the Linux window's build (for the pixel comparison; it runs in an Xvfb of its own),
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
from window_test import (BLUE, CYAN, ORANGE, SCORE_BOX, YELLOW, ball_pattern,  # noqa: E402
                         check_kickoff_layout, kickoff_painted, status_lines_of)
from xsession import Display, Picture, wait_for  # noqa: E402

from browsers import BROWSERS, DOWN, ENTER, ESCAPE, UP  # noqa: E402

PAGE = os.path.abspath(os.environ.get("BOPPLE_PAGE", os.path.join(HERE, "../../build-web/bopple.html")))
REPLAY = os.environ.get("BOPPLE_REPLAY", os.path.join(HERE, "../../build/tests/bopple_replay"))
LINUX_GAME = os.environ.get("BOPPLE_EXE", os.path.join(HERE, "../../build/bopple"))  # the SDL build
SHOTS = os.environ.get("BOPPLE_SHOTS")
CHOSEN = os.environ.get("BOPPLE_BROWSERS", " ".join(BROWSERS)).split()
VIEWPORT = (800, 600)  # a desktop browser's window, in CSS pixels
FIELD = (300, 200)  # in units

GENERATED = []


def picture_of(png):
    ppm = subprocess.run(["convert", "png:-", "-depth", "8", "ppm:-"], input=png,
                         check=True, capture_output=True, timeout=20).stdout
    return Picture.from_ppm(ppm)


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
        self.browser = BROWSERS[self.browser_name](scale)
        self.addCleanup(self.browser.quit)
        self.browser.open("file://" + PAGE + ("#trace" if trace else ""), *viewport, scale)
        self.assertTrue(wait_for(lambda: kickoff_painted(self.field()), 5),
                        "the first frame was not complete within 5 s")

    def run_script(self, body, *args):
        return self.browser.run(body, *args)

    def unit(self):
        """Device pixels per field unit: the canvas is the field at that size."""
        return self.run_script("return document.getElementById('field').width") // FIELD[0]

    def canvas(self):
        """The canvas's pixels, exactly as drawn, in device pixels."""
        url = self.run_script("return document.getElementById('field').toDataURL('image/png')")
        return picture_of(base64.b64decode(url.split(",", 1)[1]))

    def field(self):
        """The field at one pixel a unit, as the desktop windows show it at 1 x."""
        drawn = self.canvas()
        return drawn.shrunk(drawn.width // FIELD[0])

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


def in_blocks(picture, unit):
    """Whether the picture is made of uniform unit x unit blocks from its top left."""
    small = picture.shrunk(unit)
    for y in range(picture.height):
        row = picture.pixels[y * picture.width * 3:(y + 1) * picture.width * 3]
        source = small.pixels[(y // unit) * small.width * 3:(y // unit + 1) * small.width * 3]
        if row != b"".join(source[x:x + 3] * unit for x in range(0, len(source), 3)):
            return False
    return True


@in_browsers("chromium", "firefox")
class FirstFrameTest(PageTest):
    def test_first_frame(self):
        self.open()
        self.assertEqual(self.run_script("return document.title"), "Bopple")
        check_kickoff_layout(self, self.field())
        self.keep("first-frame")
        # In the middle of the page, which has the keyboard.
        left, _, width, _ = self.rect("field")
        page_width = self.run_script("return document.documentElement.clientWidth")
        self.assertLessEqual(abs(left + width / 2 - page_width / 2), 1)
        self.assertEqual(self.run_script("return document.activeElement.id"), "field")


# Ratios of common screens, and a phone on its side and upright, in CSS pixels.
RATIOS = (1, 1.25, 1.5, 2, 3)
VIEWPORTS = (VIEWPORT, (844, 390), (390, 844))
GAP_UNDER_FIELD = 12  # CSS pixels, as the page sets it


@in_browsers("chromium", "firefox")
class ScaleTest(PageTest):
    """Every unit the same whole block of device pixels, the largest that fits, followed live."""

    def expected_unit(self, width, height, ratio):
        below = self.run_script("return document.getElementById('under').offsetHeight") + GAP_UNDER_FIELD
        return max(1, min(int(width * ratio + 1e-6) // FIELD[0],
                          int((height - below) * ratio + 1e-6) // FIELD[1]))

    def check_scale(self, width, height, ratio, still):
        unit = self.expected_unit(width, height, ratio)
        self.assertTrue(wait_for(lambda: self.unit() == unit, 5),
                        f"the unit is {self.unit()}, not {unit}")
        drawn = wait_for(lambda: (lambda d: d if d.shrunk(unit).pixels == still.pixels else None)(
            self.canvas()), 5)
        self.assertTrue(drawn, "the picture is not the same at this size")
        self.assertEqual((drawn.width, drawn.height), (FIELD[0] * unit, FIELD[1] * unit))
        self.assertTrue(in_blocks(drawn, unit), "a unit is not one uniform block")
        # No scroll bar, nothing beyond the viewport.
        self.assertEqual(self.run_script(
            "const d = document.documentElement;"
            "return [d.scrollWidth <= d.clientWidth, d.scrollHeight <= d.clientHeight,"
            "        innerWidth === d.clientWidth, innerHeight === d.clientHeight];"),
            [True, True, True, True])
        # On the screen, the canvas's own pixels one for one: no scaling between them.
        left, top, _, _ = self.rect("field")
        x, y = round(left * ratio), round(top * ratio)

        def on_screen():
            screen = picture_of(self.browser.screenshot())
            return b"".join(screen.pixels[((y + row) * screen.width + x) * 3:
                                          ((y + row) * screen.width + x + drawn.width) * 3]
                            for row in range(drawn.height))
        if self.browser.shows_pixels_as_drawn(ratio):
            self.assertTrue(wait_for(lambda: on_screen() == drawn.pixels, 5),
                            f"the screen does not show the canvas pixel for pixel at {x},{y}")
        return unit

    def test_ratios_and_phone_viewports_live(self):
        """In a goal pause, where nothing moves: the same picture at every size. Each ratio's
        browser starts at it, then the viewport changes live, and last the ratio, to the next."""
        units = set()
        for ratio, next_ratio in zip(RATIOS, RATIOS[1:] + RATIOS[:1]):
            with self.subTest(devicePixelRatio=ratio):
                self.open(ratio, viewport=VIEWPORTS[0])
                self.provoke_goal()
                still = self.field()
                for viewport in VIEWPORTS:
                    with self.subTest(viewport=viewport):
                        self.browser.viewport(*viewport, ratio)
                        units.add(self.check_scale(*viewport, ratio, still))
                        if viewport != VIEWPORT and ratio in (1.5, 3):
                            self.keep(f"goal-{viewport[0]}x{viewport[1]}-at-{ratio}")
                with self.subTest(viewport=viewport, devicePixelRatio=next_ratio):
                    self.browser.viewport(*viewport, next_ratio)
                    units.add(self.check_scale(*viewport, next_ratio, still))
                self.browser.quit()
        self.assertGreaterEqual(len(units), 4, "the unit hardly changed")


ONE_TO_ONE = (400, 300)  # a viewport where a unit is one pixel at ratio 1
BALL_ROWS = (0, 96, 300, 8)  # the serve's rows


def without_ball(picture):
    """The picture with the ball's box painted black."""
    ink = picture.where(BLUE) + picture.where(CYAN)
    pixels = bytearray(picture.pixels)
    if ink:
        left, top = min(x for x, _ in ink), min(y for _, y in ink)
        for y in range(top, top + 8):
            start = (y * picture.width + left) * 3
            pixels[start:start + 8 * 3] = bytes(8 * 3)
    return bytes(pixels)


@in_browsers("chromium", "firefox")
class LinuxWindowTest(PageTest):
    """At one pixel a unit, the page shows what the Linux window shows, letters included: the
    same first frame and the same goal pause (the serves come in the same order in every run)."""

    def linux_window(self):
        display = Display()
        self.addCleanup(display.kill)
        game = subprocess.Popen([LINUX_GAME], env=display.env, stdin=subprocess.DEVNULL,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.addCleanup(lambda: (game.kill(), game.wait()))
        window = wait_for(lambda: display.windows("Bopple"), 10)
        self.assertTrue(window, "the Linux window did not appear")
        self.assertTrue(wait_for(lambda: kickoff_painted(display.shot(window[0])), 5))
        return display, window[0]

    def test_first_frame_and_goal_pause_as_on_linux(self):
        # Each plays its first rally alike: both paddles out of the way at once, the goal let in.
        display, window = self.linux_window()
        linux_first = display.shot(window)
        display.key_down("w", "Down")
        time.sleep(0.9)
        display.key_up("w", "Down")
        self.assertTrue(wait_for(lambda: any(status_lines_of(display.shot(window))), 5))
        linux_goal = display.shot(window)

        self.open(1, viewport=ONE_TO_ONE)
        self.assertEqual(self.unit(), 1)
        page_first = self.field()
        # The ball is served at once and moves on its own clock in each: its look is compared,
        # and the rest of the first frame pixel for pixel.
        self.assertEqual(ball_pattern(page_first, BALL_ROWS), ball_pattern(linux_first, BALL_ROWS))
        self.assertEqual(without_ball(page_first), without_ball(linux_first), "the first frames differ")

        self.provoke_goal()
        page_goal = self.field()
        if SHOTS and page_goal.pixels != linux_goal.pixels:
            for name, picture in (("linux", linux_goal), ("page", page_goal)):
                with open(os.path.join(SHOTS, f"goal-{name}-{self.browser_name}.ppm"), "wb") as f:
                    f.write(b"P6 %d %d 255\n" % (picture.width, picture.height) + picture.pixels)
        self.assertEqual(status_lines_of(page_goal), [True, True])
        self.assertEqual(page_goal.pixels, linux_goal.pixels, "the goal pauses differ")


PHONE = (844, 390)  # a phone on its side, CSS pixels, at ratio 3


@in_browsers("chromium", "firefox")
class TouchTest(PageTest):
    """Two players by touch on a phone: each half of the page steers its paddle."""

    def at(self, half, unit_y):
        _, top, _, height = self.rect("field")
        width = self.run_script("return document.documentElement.clientWidth")
        return (width * (0.25 if half == 0 else 0.75), top + unit_y * height / FIELD[1])

    def middles(self):
        shot = self.field()
        found = []
        for x in (0, FIELD[0] - 8):
            rows = [y for _, y in shot.where(ORANGE, (x, 0, 8, FIELD[1]))]
            found.append((min(rows) + max(rows) + 1) / 2 if rows else None)  # fill: top+1 to top+38
        return tuple(found)

    def settled(self, targets):
        first = self.middles()
        if any(m is None or abs(m - t) > 2 for m, t in zip(first, targets)):
            return False
        time.sleep(0.3)
        return self.middles() == first

    def paused(self):
        return any(status_lines_of(self.field()))

    def test_two_fingers_steer_and_taps_in_a_goal_pause(self):
        self.open(3, viewport=PHONE)
        targets = (50, 150)
        self.browser.fingers({1: self.at(0, targets[0]), 2: self.at(1, targets[1])})
        self.assertIn("finger", self.text("help"))
        self.assertTrue(wait_for(lambda: self.settled(targets), 5), f"paddles at {self.middles()}")
        stopped = self.middles()
        time.sleep(0.5)
        self.assertEqual(self.middles(), stopped, "a paddle moved again after it stopped")
        self.keep("touch-both-steering")

        # Both paddles out of the ball's way; the fingers stay down across the goal.
        self.browser.fingers({1: self.at(0, 0), 2: self.at(1, FIELD[1])})
        self.assertTrue(wait_for(self.paused, 10), "no goal came")
        self.browser.fingers({})
        time.sleep(0.5)
        self.assertTrue(self.paused(), "a finger held across the goal brought the kick-off")

        # A tap that begins in the pause: its touch does nothing yet, its lift is the kick-off.
        self.browser.fingers({3: self.at(1, 100)})
        time.sleep(0.3)
        self.assertTrue(self.paused(), "the touch, not its lift, brought the kick-off")
        self.browser.fingers({})
        self.assertTrue(wait_for(self.kicked_off, 2), "no kick-off after the tap's lift")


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
        elif dismiss == "tap":
            left, top, width, height = self.rect("box-ok")
            self.browser.fingers({1: (left + width / 2, top + height / 2)})
            self.browser.fingers({})
        else:
            self.tap(ENTER if dismiss == "enter" else ESCAPE)
        self.assertTrue(wait_for(lambda: not self.box_open(), 2), "the box stays up")

        # The end: the page says so, the last picture stays, and no tick or key reaches the game.
        # (The box's close event, which ends the game, comes a moment after the box is shut.)
        self.assertTrue(wait_for(lambda: self.displayed("over"), 2), "the end is not shown")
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

    def test_winners_dialog_tap_on_ok(self):
        self.play("tap")


if __name__ == "__main__":
    unittest.main()
