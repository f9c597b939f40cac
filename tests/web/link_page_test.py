"""The page as a desktop host's guest: bopple.html in headless Chromium and Firefox ESR joins a
Linux host (BOPPLE_EXE --host=PORT in an Xvfb of its own) over the loopback, once opened from the
file system with the host and code in its address, once served by the host with the code typed
into its join form. The page's field is read from its canvas, the host's from its window, both
judged as the desktop windows are.

BOPPLE_PAGE, BOPPLE_EXE, BOPPLE_BROWSERS and BOPPLE_WHOLE_MATCHES as for page_test.
"""

import os
import re
import shutil
import signal
import sys
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "e2e"))
from link_test import GONE_SECONDS, Run, free_port, kicked_off_on  # noqa: E402
from window_test import BOTTOM, picture_state_of  # noqa: E402
from xsession import Display, read_box, wait_for  # noqa: E402

from browsers import BROWSERS, DOWN, ENTER, UP  # noqa: E402
from page_test import GENERATED, PAGE, VIEWPORT, PageTest, in_browsers, whole_match  # noqa: E402

EXE = os.environ.get("BOPPLE_EXE", os.path.join(HERE, "../../build/bopple"))
# Bounds for a fault, not for speed, on two loaded cores.
START_SECONDS = 30
SEEN_SECONDS = 10
GOAL_SECONDS = 20
GOALS_MOST = 17  # no winner by then: a fault
PAUSE_SECONDS = 3  # a goal pause watched for the page's wake-ups
# Counts the page's timeouts that fire from now on (the page looks setTimeout up at each call).
COUNT_FIRED = """
    window.fired = 0;
    const set = window.setTimeout;
    window.setTimeout = function(callback, ms, ...rest) {
      return set.call(window, function() { window.fired++; callback(...rest); }, ms);
    };
    return true;"""
WRONG_CODE = "The join code is wrong."  # ui::RefusalText(Refusal::Code)
HOST_GONE = "the host left the match before it was won"  # ui::kHostGone
RECONNECTING = "Reconnecting..."  # ui::kReconnecting


class PageGuestTest(PageTest):
    def setUp(self):
        self.display = Display()
        self.addCleanup(self.display.kill)
        self.port = free_port()

    def host(self):
        """A host, once it has said where to join and shows its window: the run and its code.
        It runs from a tree laid out as the .deb installs it, games/bopple and
        share/bopple/bopple.html, and serves that page."""
        tree = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, tree, True)
        os.makedirs(os.path.join(tree, "games"))
        os.makedirs(os.path.join(tree, "share", "bopple"))
        exe = shutil.copy(EXE, os.path.join(tree, "games", "bopple"))
        shutil.copy(PAGE, os.path.join(tree, "share", "bopple", "bopple.html"))
        host = Run(self, [exe], f"--host={self.port}")
        said = wait_for(lambda: host.process.poll() is not None or
                        next((line for line in host.out if " with code " in line), None),
                        START_SECONDS)
        self.assertTrue(said and said is not True, f"the host said nothing: {host.err}")
        self.assertTrue(wait_for(host.windows, START_SECONDS), "no host window")
        return host, re.search(r"with code (\d{6})", said).group(1)

    def open_page(self, url):
        self.browser = BROWSERS[self.browser_name](1)
        self.addCleanup(self.browser.quit)
        self.browser.open(url, *VIEWPORT, 1)
        self.assertTrue(self.run_script("return !!document.getElementById('field')"),
                        f"no page at {url}")
        # Its field drawn: the paddles there (the Status label may say whom it joins).
        self.assertTrue(wait_for(lambda: None not in self.page_state()[:2], START_SECONDS),
                        "the page's first frame did not come")

    def join_from_file(self, code):
        self.open_page(f"file://{PAGE}#join=127.0.0.1:{self.port}&code={code}")

    def join_as_served(self, code):
        """The page as the host serves it, the code typed into its form (the host's address is
        filled in already) and sent with Enter."""
        self.open_page(f"http://127.0.0.1:{self.port}/")
        self.assertTrue(self.displayed("join-code"), "no join form on the served page")
        self.assertEqual(self.run_script("return document.getElementById('join-host').value"),
                         f"127.0.0.1:{self.port}")
        self.click_on("join-code")
        for digit in code:
            self.tap(digit)
        self.tap(ENTER)
        self.assertTrue(wait_for(lambda: not self.displayed("join"), SEEN_SECONDS),
                        f"the form stayed: {self.text('join-error')!r}")

    def host_state(self, host):
        windows = host.windows()
        try:
            return picture_state_of(self.display.shot(windows[0], timeout=5)) if windows else None
        except Exception:  # the window gone between the look and the shot: none this time
            return None

    def page_state(self):
        return picture_state_of(self.field())

    def same_on_both(self, host, check, timeout=SEEN_SECONDS):
        """Waits until check holds of the paddles and Status lines on both screens, the same."""
        def both():
            states = self.host_state(host), self.page_state()
            return states[0] is not None and states[0] == states[1] and check(states[0])
        return wait_for(both, timeout)

    def kicked_off_on_host(self, host, old):
        return kicked_off_on(self.display, host, old)

    def hold_on_page(self, key, until):
        self.keys(key)
        try:
            return wait_for(until, SEEN_SECONDS)
        finally:
            self.keys(key, down=False)

    def play_both_paddles_and_a_goal(self, host):
        """W on the host moves the left paddle on the page, Up on the page the right one on the
        host; a goal shows on both, and the page's Enter brings the next kick-off."""
        self.assertTrue(self.same_on_both(host, lambda s: s[2] == (False, False)),
                        "the page does not show the host's field")
        window = host.windows()[0]
        self.display.focus(window)
        self.display.key_down("w")
        try:
            moved = self.same_on_both(host, lambda s: s[0] < 60)
        finally:
            self.display.key_up("w")
        self.assertTrue(moved, "W on the host: not the left paddle on the page")
        self.assertTrue(self.hold_on_page(UP, lambda: self.same_on_both(host, lambda s: s[1] < 60)),
                        "Up on the page: not the right paddle on the host")
        self.assertTrue(self.same_on_both(host, lambda s: any(s[2]), GOAL_SECONDS),
                        "no goal on both screens")
        # The pause wakes the page's timeout for the heartbeat alone, once a second.
        self.run_script(COUNT_FIRED)
        time.sleep(PAUSE_SECONDS)
        fired = self.run_script("return window.fired")
        self.assertTrue(1 <= fired <= PAUSE_SECONDS + 1,
                        f"{fired} wake-ups of the page's timeout in a {PAUSE_SECONDS} s pause")
        old = host.windows()
        self.tap(ENTER)
        self.assertTrue(wait_for(lambda: self.kicked_off_on_host(host, old), SEEN_SECONDS),
                        "the page's Enter brought no kick-off on the host")
        self.assertTrue(self.same_on_both(host, lambda s: s[2] == (False, False)),
                        "no kick-off on the page")

    def play_to_the_end(self, host):
        """The page's paddle kept at its wall, the host's, still, scores every goal: the box on
        both screens, each dismissed by its own player, and the host's status 0."""
        def host_box():
            boxes = [w for w, *size in self.display.all_named("Bopple") if size != [300, 200]]
            return boxes[0] if boxes else None

        for goal in range(1, GOALS_MOST + 1):
            self.assertTrue(self.hold_on_page(DOWN, lambda: self.page_state()[1] == BOTTOM or
                                              any(self.page_state()[2])),
                            f"the page's paddle did not reach its wall before goal {goal}")
            self.assertTrue(wait_for(lambda: any(self.page_state()[2]), GOAL_SECONDS),
                            f"no goal {goal}")
            old = host.windows()
            self.tap(ENTER)
            after = wait_for(lambda: (self.box_open() and host_box()) or
                             self.kicked_off_on_host(host, old), SEEN_SECONDS)
            self.assertTrue(after, f"nothing after goal {goal}")
            if self.box_open():
                break
        else:
            self.fail(f"no winner after {GOALS_MOST} goals")
        self.assertEqual(goal, 9)
        self.assertEqual(self.text("box-text"), "Left Player won!")
        box = host_box()
        shot = wait_for(lambda: (lambda s: s if len(set(s.crop((0, 0, s.width, s.height)))) > 2
                                 else None)(self.display.shot(box)), SEEN_SECONDS)
        self.assertTrue(shot, "the host's box shows no text")
        self.assertEqual(" ".join(read_box(shot)[0]), "Left Player won!")
        # The page's box dismissed: the page is over, the host's box still up.
        self.tap(ENTER)
        self.assertTrue(wait_for(lambda: self.displayed("over"), SEEN_SECONDS),
                        "the page did not end at its box")
        self.assertIsNone(host.process.poll(), "the host ended with the page's box")
        self.display.focus(box)
        self.display.tap("Return")
        self.assertEqual(host.status(), 0)

    def test_from_a_file_both_paddles_a_goal_and_the_host_gone(self):
        host, code = self.host()
        self.join_from_file(code)
        self.play_both_paddles_and_a_goal(host)
        # The host gone before the winner: one line on the page, which stops.
        host.kill()
        self.assertTrue(wait_for(lambda: self.displayed("link-line"), GONE_SECONDS),
                        "the page did not say the host went")
        self.assertEqual(self.text("link-line"), HOST_GONE)
        self.assertFalse(self.displayed("over"))

    def test_served_by_the_host_both_paddles_and_a_goal(self):
        host, code = self.host()
        self.join_as_served(code)
        self.play_both_paddles_and_a_goal(host)

    @whole_match
    def test_from_a_file_a_whole_match(self):
        host, code = self.host()
        self.join_from_file(code)
        self.play_to_the_end(host)

    @whole_match
    def test_served_by_the_host_a_whole_match(self):
        host, code = self.host()
        self.join_as_served(code)
        self.play_to_the_end(host)

    def test_the_link_lost_a_while_the_page_comes_back(self):
        """The host stopped past the heartbeat's silence: the page shows that it reconnects, and
        once the host goes on, it is back in the match with its paddle."""
        host, code = self.host()
        self.join_from_file(code)
        self.assertTrue(self.same_on_both(host, lambda s: s[2] == (False, False)),
                        "the page does not show the host's field")
        os.killpg(host.process.pid, signal.SIGSTOP)
        try:
            said = wait_for(lambda: self.text("said-status") == RECONNECTING, GONE_SECONDS)
        finally:
            os.killpg(host.process.pid, signal.SIGCONT)
        self.assertTrue(said, f"the page said {self.text('said-status')!r}")
        self.assertTrue(wait_for(lambda: self.text("said-status") != RECONNECTING,
                                 GONE_SECONDS + SEEN_SECONDS), "the page did not come back")
        self.assertFalse(self.displayed("link-line"), self.text("link-line"))
        self.assertTrue(self.hold_on_page(UP, lambda: self.same_on_both(host, lambda s: s[1] < 60)),
                        "Up on the page that came back: not the right paddle on the host")

    def test_a_wrong_code_is_refused_on_the_page(self):
        host, code = self.host()
        self.join_from_file(f"{(int(code) + 1) % 1_000_000:06d}")
        self.assertTrue(wait_for(lambda: self.displayed("link-line"), SEEN_SECONDS),
                        "no refusal on the page")
        self.assertEqual(self.text("link-line"), WRONG_CODE)
        self.assertTrue(wait_for(lambda: not any(self.page_state()[2]), SEEN_SECONDS),
                        "the page still says whom it joins")
        self.assertIsNone(host.process.poll())


in_browsers("chromium", "firefox")(PageGuestTest)


def load_tests(loader, tests, pattern):
    """This module's generated classes only (page_test's are page_test's)."""
    suite = unittest.TestSuite()
    for cls in GENERATED:
        if cls.__module__ == __name__:
            suite.addTests(loader.loadTestsFromTestCase(cls))
    return suite

if __name__ == "__main__":
    unittest.main()
