"""The web page, bopple.html, opened from the file system in headless Chromium.

BOPPLE_PAGE names the page, BOPPLE_REPLAY the headless replay program (tests/web/replay.cpp).
The page's pixels are read from its canvas, and judged as the desktop windows' are; its own
record of events (kept when the address ends in #trace) is replayed on the headless window.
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

from selenium import webdriver  # noqa: E402  python3-selenium
from selenium.webdriver.chrome.service import Service  # noqa: E402
from selenium.webdriver.common.action_chains import ActionChains  # noqa: E402
from selenium.webdriver.common.by import By  # noqa: E402
from selenium.webdriver.common.keys import Keys  # noqa: E402

PAGE = os.path.abspath(os.environ.get("BOPPLE_PAGE", os.path.join(HERE, "../../build-web/bopple.html")))
REPLAY = os.environ.get("BOPPLE_REPLAY", os.path.join(HERE, "../../build/tests/bopple_replay"))
CHROMIUM = os.environ.get("CHROMIUM", "/usr/bin/chromium")
CHROMEDRIVER = os.environ.get("CHROMEDRIVER", "/usr/bin/chromedriver")
SHOTS = os.environ.get("BOPPLE_SHOTS")


def browser(scale=1):
    options = webdriver.ChromeOptions()
    options.binary_location = CHROMIUM
    for flag in ("--headless=new", "--disable-gpu", "--no-first-run", "--disable-sync",
                 "--disable-background-networking", "--disable-component-update",
                 "--window-size=800,600", f"--force-device-scale-factor={scale}"):
        options.add_argument(flag)
    if os.geteuid() == 0:  # Chromium will not start as root with its sandbox
        options.add_argument("--no-sandbox")
    return webdriver.Chrome(service=Service(CHROMEDRIVER), options=options)


class PageTest(unittest.TestCase):
    def open(self, scale=1, trace=False):
        self.driver = browser(scale)
        self.addCleanup(self.driver.quit)
        self.driver.get("file://" + PAGE + ("#trace" if trace else ""))
        self.assertTrue(wait_for(lambda: kickoff_painted(self.field(scale)), 5),
                        "the first frame was not complete within 5 s")

    def field(self, scale=1):
        """The canvas's pixels, exactly as drawn."""
        url = self.driver.execute_script(
            "return document.getElementById('field').toDataURL('image/png')")
        png = base64.b64decode(url.split(",", 1)[1])
        ppm = subprocess.run(["convert", "png:-", "-depth", "8", "ppm:-"], input=png,
                             check=True, capture_output=True, timeout=20).stdout
        picture = Picture.from_ppm(ppm)
        return picture.shrunk(scale) if scale > 1 and picture.width == 300 * scale else picture

    def keep(self, name):
        if SHOTS:
            self.driver.save_screenshot(os.path.join(SHOTS, f"web-{name}.png"))

    def keys(self, *keys, down=True):
        actions = ActionChains(self.driver)
        for key in keys:
            (actions.key_down if down else actions.key_up)(key)
        actions.perform()

    def tap(self, key):
        self.keys(key)
        self.keys(key, down=False)

    def provoke_goal(self):
        """Both players take their paddles out of the ball's rows; returns who scored."""
        self.keys("w", Keys.ARROW_DOWN)
        time.sleep(0.9)
        self.keys("w", Keys.ARROW_DOWN, down=False)
        self.assertTrue(wait_for(lambda: any(status_lines_of(self.field())), 5), "no goal came")
        ball = self.field().where(BLUE)
        return "Left" if ball and ball[0][0] > 150 else "Right"

    def kicked_off(self):
        shot = self.field()
        return status_lines_of(shot) == [False, False] and kickoff_painted(shot)

    def box_open(self):
        return self.driver.execute_script("return document.getElementById('box').open")

    def trace(self):
        return self.driver.execute_script("return window.boppleTrace")


class FirstFrameTest(PageTest):
    def test_first_frame(self):
        for scale in (1, 2):
            with self.subTest(devicePixelRatio=scale):
                self.open(scale)
                self.assertEqual(self.driver.title, "Bopple")
                canvas = self.driver.find_element(By.ID, "field")
                self.assertEqual((canvas.size["width"], canvas.size["height"]), (300, 200))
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
                    left, width = canvas.location["x"], self.driver.execute_script(
                        "return document.documentElement.clientWidth")
                    self.assertLessEqual(abs(left + 150 - width / 2), 1)
                    self.assertTrue(self.driver.execute_script("return document.hasFocus()"))


class PlayTest(PageTest):
    def test_goal_pause_and_next_kickoff(self):
        self.open()
        before = self.field().crop(SCORE_BOX)
        scorer = self.provoke_goal()
        self.keep("goal-pause")
        first = self.field()
        self.assertEqual(status_lines_of(first), [True, True], "the message takes two lines")

        # The pause: nothing moves, the score waits, the movement keys do nothing.
        self.keys("s", Keys.ARROW_UP)
        time.sleep(0.4)
        self.keys("s", Keys.ARROW_UP, down=False)
        self.assertEqual(self.field().pixels, first.pixels)
        self.assertEqual(first.crop(SCORE_BOX), before)
        self.assertEqual(self.driver.execute_script("return window.scrollY"), 0)

        # Pressing Enter does nothing; its release brings the next kick-off, the scorer's count up.
        self.keys(Keys.ENTER)
        time.sleep(0.2)
        self.assertEqual(self.field().pixels, first.pixels)
        self.keys(Keys.ENTER, down=False)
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
            self.tap(Keys.ENTER)
            self.assertTrue(wait_for(self.kicked_off, 1))
        self.keys(Keys.ARROW_UP)
        time.sleep(1.5)
        self.keys(Keys.ARROW_UP, down=False)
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


class MatchTest(PageTest):
    """A whole match to the winner's dialog, dismissed each way; then the program has ended."""

    def play(self, dismiss):
        self.open(trace=True)
        for goal in range(1, 18):
            scorer = self.provoke_goal()
            self.tap(Keys.ENTER)
            found = wait_for(lambda: "box" if self.box_open() else self.kicked_off(), 2)
            self.assertTrue(found, f"nothing after goal {goal}")
            if found == "box":
                break
        else:
            self.fail("no winner after 17 goals")
        self.assertGreaterEqual(goal, 9)
        self.keep("winner-" + dismiss)
        box = self.driver.find_element(By.ID, "box")
        self.assertEqual(box.find_element(By.ID, "box-title").text, "Bopple")
        self.assertEqual(box.find_element(By.ID, "box-text").text, f"{scorer} Player won!")
        self.assertEqual([b.text for b in box.find_elements(By.TAG_NAME, "button")], ["OK"])
        self.assertFalse(self.driver.find_element(By.ID, "over").is_displayed())
        if dismiss == "click":
            box.find_element(By.ID, "box-ok").click()
        else:
            self.tap(Keys.ENTER if dismiss == "enter" else Keys.ESCAPE)
        self.assertTrue(wait_for(lambda: not self.box_open(), 2), "the box stays up")

        # The end: the page says so, the last picture stays, and no tick or key reaches the game.
        over = self.driver.find_element(By.ID, "over")
        self.assertTrue(over.is_displayed())
        self.assertIn("Reload", over.text)
        last, events = self.field(), len(self.trace())
        self.keys("w", Keys.ARROW_UP, Keys.ENTER)
        time.sleep(0.5)
        self.keys("w", Keys.ARROW_UP, Keys.ENTER, down=False)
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
