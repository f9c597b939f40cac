"""The web page, bopple.html, opened from the file system in headless Chromium and Firefox ESR.

BOPPLE_PAGE names the page, BOPPLE_REPLAY the headless replay program (tests/web/replay.cpp),
BOPPLE_EXE the Linux window's build (for the pixel comparison; it runs in an Xvfb of its own),
BOPPLE_BROWSERS the browsers to play it in (by default "chromium firefox"), BOPPLE_WHOLE_MATCHES=0
leaves out the tests that play a whole match. The page's pixels are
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
from window_test import (BLUE, CYAN, FIELD_HEIGHT, ORANGE, PADDLE_HEIGHT, SCORE_BOX,  # noqa: E402
                         YELLOW, ball_pattern, check_kickoff_layout, kickoff_painted,
                         paddles_out_of_play, picture_state_of, status_lines_of)
from xsession import Display, Picture, wait_for  # noqa: E402

from browsers import BROWSERS, DOWN, ENTER, ESCAPE, TAB, UP  # noqa: E402

PAGE = os.path.abspath(os.environ.get("BOPPLE_PAGE", os.path.join(HERE, "../../build-web/bopple.html")))
REPLAY = os.environ.get("BOPPLE_REPLAY", os.path.join(HERE, "../../build/tests/bopple_replay"))
LINUX_GAME = os.environ.get("BOPPLE_EXE", os.path.join(HERE, "../../build/bopple"))  # the SDL build
SHOTS = os.environ.get("BOPPLE_SHOTS")
CHOSEN = os.environ.get("BOPPLE_BROWSERS", " ".join(BROWSERS)).split()
# Whole matches are most of the page's time; a run on a second Debian release leaves them out.
whole_match = unittest.skipIf(os.environ.get("BOPPLE_WHOLE_MATCHES") == "0",
                              "a whole match (BOPPLE_WHOLE_MATCHES=0)")
VIEWPORT = (800, 600)  # a desktop browser's window, in CSS pixels
FIELD = (300, 200)  # in units
KICKOFF_SECONDS = 10  # the most a kick-off may take after Enter's release, on a loaded machine
PADDLE, BALL = 0, 1  # the timers, as the page's record numbers them
BALL_INTERVAL_MS = 100
STALL_MS = 1500
HIDDEN_SECONDS = 3
THROTTLE_MS = 1000  # a hidden page's timeouts wait for the next whole second, as browsers do

# Counts the page's timeouts from now on: every setTimeout call, and those armed and not yet
# fired or cleared. The page looks setTimeout up at each call, so it can be wrapped after load.
COUNT_TIMEOUTS = """
    const counted = window.timeouts = {calls: 0, armed: new Set()};
    const set = window.setTimeout, clear = window.clearTimeout;
    window.setTimeout = function(callback, ms, ...rest) {
      counted.calls++;
      const id = set.call(window, function() {
        counted.armed.delete(id);
        callback(...rest);
      }, ms);
      counted.armed.add(id);
      return id;
    };
    window.clearTimeout = function(id) {
      counted.armed.delete(id);
      clear.call(window, id);
    };"""

# What a browser does to a hidden page's timers, made sure of whatever the browser does in its
# headless mode: while the page is hidden, a timeout fires at the next whole second at soonest.
# The page's own clock notes when it is hidden and shown again.
THROTTLE_WHEN_HIDDEN = """
    const set = window.setTimeout;
    window.setTimeout = function(callback, ms, ...rest) {
      if (document.visibilityState === "hidden") {
        const now = performance.now();
        ms = Math.max(ms, (Math.floor(now / %d) + 1) * %d - now);
      }
      return set.call(window, callback, ms, ...rest);
    };
    window.seen = [];
    document.addEventListener("visibilitychange", function() {
      window.seen.push([document.visibilityState, Math.floor(performance.now())]);
    });""" % (THROTTLE_MS, THROTTLE_MS)

# Records each change to the live region's paragraphs: [the paragraph's id, its text then].
WATCH_SAID = """
    const said = window.saidChanges = [];
    new MutationObserver(function(records) {
      for (const record of records) said.push([record.target.id, record.target.textContent]);
    }).observe(document.getElementById("said"), {subtree: true, childList: true, characterData: true});"""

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

    def open(self, scale=1, trace=False, viewport=VIEWPORT, preload=(), coarse=False, address=""):
        """The page in a new browser, each script of preload run in it before the page's own;
        coarse: on a touch screen; address: the words of its hash before trace (computer, ...)."""
        self.browser = BROWSERS[self.browser_name](scale, coarse=coarse)
        self.addCleanup(self.browser.quit)
        for source in preload:
            self.browser.preload(source)
        words = [word for word in (address, "trace" if trace else "") if word]
        self.browser.open("file://" + PAGE + ("#" + "&".join(words) if words else ""), *viewport,
                          scale)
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

    def help_text(self):
        return self.run_script("return document.getElementById('help').innerText")

    def displayed(self, element_id):
        return self.run_script(
            "const e = document.getElementById(arguments[0]);"
            "return !e.hidden && getComputedStyle(e).display !== 'none' && e.getClientRects().length > 0;",
            element_id)

    def click_on(self, element_id):
        left, top, width, height = self.rect(element_id)
        self.browser.click(left + width / 2, top + height / 2)

    def assert_nothing_armed_in_the_pause(self):
        """In a goal pause: no timeout armed, nor any armed by keys pressed and released there.
        Returns how many timeouts the page had armed before."""
        counted = "return [window.timeouts.calls, window.timeouts.armed.size]"
        calls, armed = self.run_script(counted)
        self.assertEqual(armed, 0, "a timeout armed in the pause")
        self.keys("s", UP)
        time.sleep(0.5)
        self.keys("s", UP, down=False)
        time.sleep(0.5)
        self.assertEqual(self.run_script(counted), [calls, 0], "timeouts armed in the pause")
        return calls

    def provoke_goal(self):
        """Both players take their paddles out of the ball's rows; returns who scored."""
        self.keys("w", DOWN)
        # Held until both paddles are at their walls, or the goal has come already.
        at_walls = wait_for(lambda: paddles_out_of_play(picture_state_of(self.field())), 10)
        self.keys("w", DOWN, down=False)
        self.assertTrue(at_walls, "the paddles did not reach their walls within 10 s")
        self.assertTrue(wait_for(lambda: any(status_lines_of(self.field())), 5), "no goal came")
        ball = self.field().where(BLUE)
        return "Left" if ball and ball[0][0] > 150 else "Right"

    def kicked_off(self):
        shot = self.field()
        return status_lines_of(shot) == [False, False] and kickoff_painted(shot)

    def said(self):
        """What the live region carries for a screen reader: {"score": ..., "status": ...}, each
        text with its runs of blanks as one."""
        return {part: " ".join(self.text("said-" + part).split()) for part in ("score", "status")}

    def box_open(self):
        return self.run_script("return document.getElementById('box').open")

    def trace(self):
        return self.run_script("return window.boppleTrace")

    def wakes(self, events):
        """Each wake-up of the page's timeout: its time and the timers that ticked in it."""
        found = []
        for event in events:
            if event[0] == "wake":
                found.append((event[1], []))
            elif event[0] == "tick":
                found[-1][1].append(event[1])
        return found

    def assert_replays(self, events):
        """The page's ticks are what the timer schedule delivers on the headless window for the
        page's keys and wake-ups at the page's times, tick for tick, to the float's last digit."""
        script = "".join(" ".join([event[0]] + [str(int(v)) for v in event[1:]]) + "\n"
                         for event in events if event[0] != "tick")
        replayed = subprocess.run([REPLAY], input=script, check=True, capture_output=True,
                                  text=True, timeout=60).stdout.split("\n")[:-1]
        page = [f"{tick[1]} {tick[2]:.9g} {tick[3]:.9g}" for tick in events if tick[0] == "tick"]
        for i, (ours, theirs) in enumerate(zip(page, replayed)):
            self.assertEqual(ours, theirs, f"tick {i}")
        self.assertEqual(len(page), len(replayed), "ticks the schedule would not deliver")

    def in_another_tab(self, do):
        """Opens a second tab in front of the page's, does `do` there and closes it."""
        self.browser.new_tab()
        do()
        self.browser.close_tab()

    def settled(self, still=0.3, timeout=5):
        """The field's picture_state once it has not changed for `still` seconds, or None."""
        last, since, end = None, None, time.monotonic() + timeout
        while time.monotonic() < end:
            now = picture_state_of(self.field())
            if now != last:
                last, since = now, time.monotonic()
            elif time.monotonic() - since >= still:
                return now
            time.sleep(0.02)
        return None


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


def unit_for(width, height, ratio):
    """The largest whole unit of device pixels the viewport holds the field at (at least 1):
    the line under or beside the field never takes one from it."""
    return max(1, min(int(width * ratio + 1e-6) // FIELD[0], int(height * ratio + 1e-6) // FIELD[1]))


@in_browsers("chromium", "firefox")
class ScaleTest(PageTest):
    """Every unit the same whole block of device pixels, the largest that fits, followed live."""

    def check_scale(self, width, height, ratio, still):
        unit = unit_for(width, height, ratio)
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


# Phones and tablets either way up, CSS pixels and devicePixelRatio; and where the line's text
# goes, for the touch text and for the keys' (its long or short form: at full length where any
# margin holds it, else short; "none" where no margin holds even that).
HELP_LINE_SCREENS = (
    # width, height, ratio, unit, touch text, keys' text
    (360, 800, 3, 3, "long", "long"),        # a phone upright: room under the field
    (915, 412, 2.625, 5, "long", "long"),    # on its side: beside the field, not a unit less
    (640, 360, 2, 3, "long", "long"),        # a small one on its side
    (1024, 768, 1, 3, "long", "long"),       # a tablet on its side
    (768, 1024, 2, 5, "long", "long"),       # and upright
    (400, 300, 1, 1, "short", "long"),       # room for one line under the field: the touch text short
    (320, 240, 1, 1, "none", "none"),        # no margin for either: the field keeps its unit
)


class LineHelpers:
    """Where the line of help is, and what is wrong with it, for a PageTest."""

    def line(self):
        """Where the line is and what it shows, and whether anything sticks out of it."""
        return self.run_script("""
            const under = document.getElementById("under"), r = under.getBoundingClientRect();
            const d = document.documentElement;
            return {form: under.dataset.form, shown: getComputedStyle(under).display !== "none",
                    box: [r.left, r.top, r.right, r.bottom], room: [d.clientWidth, d.clientHeight],
                    text: document.getElementById("help").innerText.trim(),
                    overflows: under.scrollWidth > under.clientWidth};""")

    def line_faults(self, width, height, unit, form, controls):
        """What is wrong with the field and the line at this viewport, if anything."""
        faults, line = [], self.line()
        if self.unit() != unit:
            faults.append(f"the unit is {self.unit()}, not {unit}")
        left, top, field_width, field_height = field = self.rect("field")
        if abs(left + field_width / 2 - width / 2) > 1 or abs(top + field_height / 2 - height / 2) > 1:
            faults.append(f"the field {field} is off-centre")
        if line["shown"]:
            x0, y0, x1, y1 = line["box"]
            if x0 < -0.5 or y0 < -0.5 or x1 > width + 0.5 or y1 > height + 0.5:
                faults.append(f"the line {line['box']} is not all in the viewport")
            if x0 < left + field_width and y0 < top + field_height:
                faults.append(f"the line {line['box']} lies over the field {field}")
            if line["overflows"]:
                faults.append("the line's text sticks out of its box")
            if ("finger" if controls == "touch" else "Enter") not in line["text"]:
                faults.append(f"the line says {line['text']!r}, not the {controls}' text")
        elif form != "none":
            faults.append("the line is not shown")
        if line.get("form") != form:
            faults.append(f"the line is {line.get('form')}, not {form}")
        return faults

    def check_line(self, width, height, unit, form, controls):
        wait_for(lambda: not self.line_faults(width, height, unit, form, controls), 5)
        self.assertEqual(self.line_faults(width, height, unit, form, controls), [],
                         f"{controls}' text at {width} x {height}")

    def use(self, controls):
        """A key, or a touch: the line names those controls from now on."""
        if controls == "keys":
            self.tap("w")
        else:
            width, height = self.line()["room"]
            self.browser.fingers({1: (width * 0.25, height / 2)})
            self.browser.fingers({})


@in_browsers("chromium", "firefox")
class HelpLineTest(LineHelpers, PageTest):
    """The line of help goes into the field's margins, re-fitted at every size and at every
    change of its text: under the field or beside it, shortened or left out where it must be,
    never at the cost of a unit, the field centred in the viewport whatever the line does."""

    def test_phone_and_tablet_screens(self):
        """Each screen fitted with one text, then the other text shown: fitted again."""
        self.open(3, coarse=True)
        for first, then in (("touch", "keys"), ("keys", "touch")):
            for width, height, ratio, unit, *forms in HELP_LINE_SCREENS:
                form = dict(zip(("touch", "keys"), forms))
                with self.subTest(viewport=(width, height), devicePixelRatio=ratio, first=first):
                    self.use(first)
                    self.browser.viewport(width, height, ratio)
                    self.check_line(width, height, unit, form[first], first)
                    self.use(then)
                    self.check_line(width, height, unit, form[then], then)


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


def without_paddles(picture):
    """The picture with both paddles' columns painted black."""
    pixels = bytearray(picture.pixels)
    for y in range(picture.height):
        for x in (0, picture.width - 8):
            start = (y * picture.width + x) * 3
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
        # Held until both paddles are at their walls, as the page's are below: a loaded machine
        # may not get them there in any fixed time.
        at_walls = wait_for(lambda: paddles_out_of_play(picture_state_of(display.shot(window))),
                            10)
        display.key_up("w", "Down")
        self.assertTrue(at_walls, "the Linux window's paddles did not reach their walls in 10 s")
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
        # Where the paddles stopped is a race with the ball, which a loaded machine can lose in
        # either (the paddles' timer falls behind the ball's, and the goal comes first): the
        # paddles are compared only where both got to their walls.
        if picture_state_of(page_goal)[:2] == picture_state_of(linux_goal)[:2]:
            self.assertEqual(page_goal.pixels, linux_goal.pixels, "the goal pauses differ")
        else:
            self.assertEqual(without_paddles(page_goal), without_paddles(linux_goal),
                             "the goal pauses differ")


PHONE = (844, 390)  # a phone on its side, CSS pixels, at ratio 3


@in_browsers("chromium", "firefox")
class TouchTest(PageTest):
    """Two players by touch on a phone: each half of the page steers its paddle, a finger keeps
    the half it came down in, and a tap that begins in a goal pause is Enter."""

    def at(self, half, unit_y):
        width = self.run_script("return document.documentElement.clientWidth")
        return (width * (0.25 if half == 0 else 0.75), self.y_at(unit_y))

    def y_at(self, unit_y):
        _, top, _, height = self.rect("field")
        return top + unit_y * height / FIELD[1]

    def middles(self):
        shot = self.field()
        found = []
        for x in (0, FIELD[0] - 8):
            rows = [y for _, y in shot.where(ORANGE, (x, 0, 8, FIELD[1]))]
            found.append((min(rows) + max(rows) + 1) / 2 if rows else None)  # fill: top+1 to top+38
        return tuple(found)

    def near(self, targets, middles=None):
        return all(m is not None and abs(m - t) <= 2
                   for m, t in zip(middles or self.middles(), targets))

    def settled(self, targets):
        first = self.middles()
        if not self.near(targets, first):
            return False
        time.sleep(0.3)
        return self.middles() == first

    def paused(self):
        return any(status_lines_of(self.field()))

    def assert_paddles_go_to(self, targets, why, down):
        """The paddles go to the fingers down and stop there. On a slow machine the paddles' late
        ticks are not made up and the ball's may win the race: then, the fingers still down, a
        tap's kick-off and they steer again."""
        def where():
            if self.paused():  # the paddles stand still in a goal pause, wherever they are
                return "there" if self.near(targets) else "goal"
            return "there" if self.settled(targets) else None

        for _ in range(5):
            where_now = wait_for(where, 5)
            if where_now != "goal":
                break
            print(f"{why}: a goal came first, with the paddles at {self.middles()}",
                  file=sys.stderr)
            self.browser.fingers({**down, 99: self.at(1, 100)})
            self.browser.fingers(down)
            self.assertTrue(wait_for(self.kicked_off, KICKOFF_SECONDS), f"{why}: no kick-off")
        self.assertEqual(where_now, "there", f"{why}: paddles at {self.middles()}, not {targets}")

    def assert_still_paused(self, why):
        time.sleep(0.5)
        self.assertTrue(self.paused(), why)

    def test_fingers_through_play_and_goal_pauses(self):
        self.open(3, viewport=PHONE)
        down = {1: self.at(0, 50), 2: self.at(1, 150)}
        self.browser.fingers(down)
        # The help names the fingers once the touch is the game's, a task after the event's.
        self.assertTrue(wait_for(lambda: "finger" in self.help_text(), 10),
                        f"the help still says {self.help_text()!r}")
        self.assert_paddles_go_to((50, 150), "two fingers", down)
        stopped = self.middles()
        time.sleep(0.5)
        self.assertEqual(self.middles(), stopped, "a paddle moved again after it stopped")
        self.keep("touch-both-steering")

        # Both paddles out of the ball's way; the fingers stay down across the goal.
        down = {1: self.at(0, 0), 2: self.at(1, FIELD[1])}
        self.browser.fingers(down)
        self.assertTrue(wait_for(self.paused, 10), "no goal came")
        self.assert_still_paused("a finger held across the goal brought the kick-off")

        # A finger comes down in the left half and rests; its touch does nothing. The right
        # half's tap is the kick-off all the same.
        down[3] = self.at(0, 150)
        self.browser.fingers(down)
        self.assert_still_paused("a touch in the pause, not its lift, brought the kick-off")
        self.browser.fingers({**down, 4: self.at(1, 100)})
        self.browser.fingers(down)
        self.assertTrue(wait_for(self.kicked_off, KICKOFF_SECONDS),
                        "no kick-off after a tap while a finger rests in the other half")

        # After the kick-off each paddle goes to its finger at once: the left one to the finger
        # that came down in the pause; the right one, its finger beyond its reach, holds Down
        # against the wall until the goal.
        self.assert_paddles_go_to((150, FIELD[1] - PADDLE_HEIGHT / 2), "after the kick-off", down)
        self.assertTrue(wait_for(self.paused, 10), "no second goal came")

        # The finger from the last pause lifts: no Enter now. A tap that slides across the
        # middle before it lifts is still the kick-off; a finger that comes down before it
        # steers once play resumes, and the right finger, held across the goal, steers again.
        del down[3]
        self.browser.fingers(down)
        self.assert_still_paused("the lift of a finger from the pause before ended this one")
        down[7] = self.at(0, 40)
        self.browser.fingers({**down, 6: self.at(0, 100)})
        self.browser.fingers({**down, 6: self.at(1, 100)})
        self.browser.fingers(down)
        self.assertTrue(wait_for(self.kicked_off, KICKOFF_SECONDS),
                        "no kick-off after the lift of a tap that slid across the middle")
        self.assert_paddles_go_to((40, FIELD[1] - PADDLE_HEIGHT / 2), "after the next kick-off",
                                   down)
        self.assertTrue(wait_for(self.paused, 10), "no third goal came")

        # touchcancel in a pause: no Enter, whatever finger it takes.
        self.browser.fingers({**down, 5: self.at(1, 50)})
        self.browser.cancel_fingers()
        self.assert_still_paused("a touchcancel in the pause brought the kick-off")

        # touchcancel in play, right after a kick-off: the fingers are gone for good, and after
        # the next kick-off nothing steers.
        down = {8: self.at(0, 20), 9: self.at(1, 180)}
        self.browser.fingers({**down, 10: self.at(1, 100)})
        self.browser.fingers(down)
        self.assertTrue(wait_for(self.kicked_off, KICKOFF_SECONDS), "no kick-off after a tap")
        self.browser.cancel_fingers()
        self.provoke_goal()
        self.browser.fingers({11: self.at(1, 100)})
        self.browser.fingers({})
        self.assertTrue(wait_for(self.kicked_off, KICKOFF_SECONDS), "no kick-off after a tap")
        time.sleep(0.5)
        self.assertEqual(self.middles(), (100, 100), "a cancelled finger steers after the kick-off")

        # The phone turns upright with two fingers down: the left finger, over the right half
        # now, still steers the left paddle.
        self.provoke_goal()
        down = {12: self.at(0, 40), 13: self.at(1, 160)}
        self.browser.fingers(down)
        self.browser.viewport(*reversed(PHONE), 3)
        self.assertTrue(wait_for(lambda: self.rect("field")[2] < PHONE[1], 5), "the field did not turn")
        down[12] = (down[12][0], self.y_at(60))
        self.assertGreater(down[12][0], self.run_script("return document.documentElement.clientWidth") / 2)
        self.browser.fingers(down)
        self.browser.fingers({**down, 14: self.at(1, 100)})
        self.browser.fingers(down)
        self.assertTrue(wait_for(self.kicked_off, KICKOFF_SECONDS), "no kick-off after the turn")
        self.assert_paddles_go_to((60, 160), "after the turn", down)
        self.browser.fingers({})


@in_browsers("chromium", "firefox")
class PlayTest(PageTest):
    def test_goal_pause_and_next_kickoff(self):
        """A goal pause and the next kick-off; and the live region, which says each change of the
        score and the status line to a screen reader once: not again as the field is redrawn,
        nor at a new unit."""
        self.open()
        self.assertEqual(self.said(), {"score": "0 : 0", "status": ""})
        self.assertEqual(self.run_script(
            "const said = document.getElementById('said'), r = said.getBoundingClientRect(),"
            "      style = getComputedStyle(said);"
            "return [said.getAttribute('aria-live'), r.width <= 1 && r.height <= 1,"
            "        style.display !== 'none' && style.visibility !== 'hidden']"),
            ["polite", True, True], "not a visually hidden polite live region")
        self.run_script(WATCH_SAID)
        before = self.field().crop(SCORE_BOX)
        scorer = self.provoke_goal()
        self.keep("goal-pause")
        first = self.field()
        self.assertEqual(status_lines_of(first), [True, True], "the message takes two lines")
        message = f"{scorer} Player makes a goal! Press ENTER."
        self.assertEqual(self.said(), {"score": "0 : 0", "status": message})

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
        self.assertTrue(wait_for(self.kicked_off, KICKOFF_SECONDS), "no kick-off after Enter")
        shot = self.field()
        check_kickoff_layout(self, shot)
        half = (120, 0, 35, 16) if scorer == "Left" else (155, 0, 35, 16)
        self.assertNotEqual(shot.crop(half), first.crop(half))
        score = "1 : 0" if scorer == "Left" else "0 : 1"
        self.assertEqual(self.said(), {"score": score, "status": ""})

        # Redrawn at another unit, the field says nothing new; each text changed once.
        unit = self.unit()
        self.browser.viewport(*ONE_TO_ONE, 1)
        self.assertTrue(wait_for(lambda: self.unit() != unit, 5), "the unit did not change")
        changes = self.run_script("return window.saidChanges")
        self.assertEqual(sorted((where, " ".join(text.split())) for where, text in changes),
                         [("said-score", score), ("said-status", ""), ("said-status", message)],
                         "the live region changed other than once for each new text")

    def test_ball_follows_the_headless_window(self):
        """The page's keys and wake-ups at the page's times, replayed through the timer schedule
        on the headless window, give the page's ticks, and the ball in the same places."""
        self.open(trace=True)
        for _ in range(2):
            self.provoke_goal()
            self.tap(ENTER)
            self.assertTrue(wait_for(self.kicked_off, KICKOFF_SECONDS))
        self.keys(UP)
        time.sleep(1.5)
        self.keys(UP, down=False)
        events = self.trace()
        self.assertGreater(sum(1 for e in events if e[0] == "tick" and e[1] == BALL), 20)
        self.assert_replays(events)

    def test_focus_leaving_while_keys_are_held(self):
        """Another tab opened while a key is held: the paddle stops, though the key's release
        goes to that tab; Enter held in a goal pause brings no kick-off, and back on the page,
        Enter does."""
        self.open(trace=True)
        self.keys("w")
        went_up = wait_for(lambda: picture_state_of(self.field())[0] == 0, 10)
        self.keys("w", down=False)
        self.assertTrue(went_up, "the left paddle did not reach the top")
        self.keys("s")
        self.assertTrue(wait_for(lambda: picture_state_of(self.field())[0] > 0, 5))
        self.in_another_tab(lambda: self.keys("s", down=False))
        stopped = self.settled()
        self.assertTrue(stopped, "the picture did not settle")
        self.assertLess(stopped[0], FIELD_HEIGHT - PADDLE_HEIGHT, "the paddle ran on to the wall")

        self.provoke_goal()
        self.keys(ENTER)
        self.in_another_tab(lambda: self.keys(ENTER, down=False))
        self.assertIsNone(wait_for(self.kicked_off, 2), "the tab's Enter brought the kick-off")
        self.tap(ENTER)
        self.assertTrue(wait_for(self.kicked_off, KICKOFF_SECONDS), "no kick-off after Enter")
        self.assert_replays(self.trace())


@in_browsers("chromium", "firefox")
class TimerRuleTest(PageTest):
    """One setTimeout for the next tick due: late ticks delivered once, never made up."""

    def test_stall(self):
        """The page's thread blocked for 1.5 s while both timers run: after it, each ticks once,
        then on in its phase."""
        self.open(trace=True)
        self.keys("s")
        self.assertTrue(wait_for(lambda: picture_state_of(self.field())[0] > 0, 5))
        start, end = self.run_script(
            "const start = performance.now(); while (performance.now() - start < arguments[0]);"
            "return [start, performance.now()];", STALL_MS)
        time.sleep(0.3)
        self.keys("s", down=False)
        events = self.trace()
        wakes = self.wakes(events)
        self.assertFalse([w for w in wakes if start < w[0] < int(end)], "a wake-up in the stall")
        after = [timers for when, timers in wakes if when >= int(end)]
        self.assertEqual(after[0], [PADDLE, BALL], "each timer ticks once after the stall")
        for timers in after:
            self.assertLessEqual(timers.count(BALL), 1, "ball ticks made up")
            self.assertLessEqual(timers.count(PADDLE), 1, "paddle ticks made up")
        self.assert_replays(events)

    def test_hidden_tab(self):
        """While another tab hides the page its timer is throttled: one tick a wake-up, none made
        up; back on the page, the ball ticks 10 times a second again."""
        self.open(trace=True)
        self.run_script(THROTTLE_WHEN_HIDDEN)
        self.in_another_tab(lambda: time.sleep(HIDDEN_SECONDS))
        seen = dict(self.run_script("return window.seen"))
        self.assertEqual(set(seen), {"hidden", "visible"}, "the page was not hidden and shown")
        hidden_from, shown_from = seen["hidden"], seen["visible"]
        self.assertTrue(wait_for(lambda: sum(1 for w, t in self.wakes(self.trace())
                                             if w > shown_from and BALL in t) >= 10, 5),
                        "the ball does not tick on after the page is shown again")
        events = self.trace()
        wakes = self.wakes(events)
        hidden = [(w, t) for w, t in wakes if hidden_from < w < shown_from]
        self.assertTrue(hidden, "no ticks while hidden")
        # One a second, besides a few at the edges: the timeout armed before the page was
        # hidden, and those after it is visible again but before its visibilitychange event.
        # Unthrottled, it would be ten a second.
        self.assertLessEqual(len(hidden), (shown_from - hidden_from) // THROTTLE_MS + 3,
                             "not throttled")
        for _, timers in hidden:
            self.assertEqual(timers, [BALL], "ticks made up while hidden")
        shown = [w for w, t in wakes if w > shown_from and BALL in t][1:10]
        gaps = [b - a for a, b in zip(shown, shown[1:])]
        self.assertTrue(all(abs(gap - BALL_INTERVAL_MS) <= BALL_INTERVAL_MS // 2 for gap in gaps),
                        f"not 10 ticks a second once shown: {gaps}")
        self.assert_replays(events)

    def test_nothing_armed_in_a_goal_pause(self):
        """In a goal pause the page has no timeout armed, and the movement keys arm none."""
        # Counted from before the page starts: a newer Emscripten keeps its own reference to
        # clearTimeout from the moment it loads.
        self.open(trace=True, preload=[COUNT_TIMEOUTS])
        self.provoke_goal()
        calls = self.assert_nothing_armed_in_the_pause()
        self.assertGreater(calls, 0, "the count saw no timeout at all")


@in_browsers("chromium", "firefox")
@whole_match
class MatchTest(PageTest):
    """A whole match to the winner's dialog, dismissed each way; then the program has ended."""

    def play(self, dismiss):
        self.open(trace=True, coarse=dismiss == "tap")
        for goal in range(1, 18):
            scorer = self.provoke_goal()
            self.tap(ENTER)
            found = wait_for(lambda: "box" if self.box_open() else self.kicked_off(),
                             KICKOFF_SECONDS)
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

        # While the box is up, the game's keys reach nothing: the field and the record stay.
        last, events = self.field(), len(self.trace())
        self.keys("w", "s", UP, DOWN)
        time.sleep(0.5)
        self.keys("w", "s", UP, DOWN, down=False)
        self.assertTrue(self.box_open())
        self.assertEqual(self.field().pixels, last.pixels)
        self.assertEqual(len(self.trace()), events)
        if dismiss == "click":
            self.click_on("box-ok")
        elif dismiss == "tap":
            left, top, width, height = self.rect("box-ok")
            self.assertTrue(width >= 44 and height >= 44, f"OK is {width} x {height} CSS pixels")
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


# The game's key codes as the page's record has them.
W_KEY, UP_KEY, DOWN_KEY, ENTER_KEY = 87, 38, 40, 13
RIGHT_RETURN_FROM = 250  # a ball turned back left of here was not sent back by the right paddle
MATCH_SECONDS = 600  # the most a match of the computer against itself may take, loaded
STUCK_SECONDS = 30  # the most a goal pause or the winner's box may stay on, against 2 s and 3 s
RALLY_SECONDS = 120  # the most a rally may take at easy (the longest of 1,000 serves: 28 s)


def right_returns(events):
    """How often the right paddle sent the ball back, by the page's record: a ball tick that takes
    the ball left again from near the right paddle, with no kick-off (Enter's release) between it
    and the ball's tick before."""
    returns, last, kicked = 0, None, False
    for event in events:
        if event[0] == "up" and event[1] == ENTER_KEY:
            kicked = True
        elif event[0] == "tick" and event[1] == BALL:
            if last is not None and not kicked and last >= RIGHT_RETURN_FROM and event[2] < last:
                returns += 1
            last, kicked = event[2], False
    return returns


def right_paddle_keys(events, since=0):
    """The right paddle's keys pressed in the record from event `since` on. With the computer on
    the right the keyboard's arrows are the left paddle's W and S: these are the computer's."""
    return [e for e in events[since:] if e[0] == "down" and e[1] in (UP_KEY, DOWN_KEY)]


class ComputerPageTest(PageTest):
    """What the tests of the computer and its switch look at."""

    def hash(self):
        return self.run_script("return location.hash")

    def switch(self):
        """The switch: whether it is on (as a screen reader has it), what it shows, whether it says
        the choice waits for the next kick-off, whether it has the keyboard, its role and name."""
        return self.run_script("""
            const computer = document.getElementById("computer");
            return {on: computer.getAttribute("aria-checked") === "true",
                    shows: computer.dataset.state,
                    waits: document.getElementById("computer-when").textContent !== "",
                    focused: document.activeElement === computer,
                    role: computer.getAttribute("role"), name: computer.getAttribute("aria-label"),
                    text: computer.innerText};""")

    def assert_switch(self, on, waits, why):
        switch = self.switch()
        self.assertEqual((switch["on"], switch["shows"], switch["waits"]),
                         (on, "on" if on else "off", waits), why)

    def paused(self):
        return any(status_lines_of(self.field()))

    def hold_until(self, keys, condition, seconds, why):
        self.keys(*keys)
        reached = wait_for(condition, seconds)
        self.keys(*keys, down=False)
        self.assertTrue(reached, why)

    def pressed_by(self, key):
        """The game's keys a tap of the keyboard's `key` presses now, by the page's record (with
        the computer's own presses, when it plays, among them)."""
        start = len(self.trace())
        self.tap(key)
        self.assertTrue(wait_for(lambda: [e for e in self.trace()[start:] if e[0] == "up"], 2),
                        f"no release of {key!r} in the record")
        return [e[1] for e in self.trace()[start:] if e[0] == "down"]

    def goal_against_computer(self):
        """The person's paddle, the left one, held at the top wall until a goal comes."""
        self.hold_until(["w"], self.paused, 60, "no goal came against the computer within 60 s")

    def kick_off(self):
        self.tap(ENTER)
        self.assertTrue(wait_for(self.kicked_off, KICKOFF_SECONDS), "no kick-off after Enter")

    def reload(self):
        """The page loaded again, its address as it is now, and its first frame drawn."""
        self.run_script("window.beforeReload = true; location.reload(); return true")

        def back():
            try:
                return (self.run_script("return !window.beforeReload && !!window.Module") and
                        kickoff_painted(self.field()))
            except Exception:  # between the pages
                return False
        self.assertTrue(wait_for(back, 20), "the page did not come back within 20 s")

    # Touch: a finger's place in the viewport, and the left paddle's middle.
    def y_at(self, unit_y):
        _, top, _, height = self.rect("field")
        return top + unit_y * height / FIELD[1]

    def at(self, half, unit_y):
        width = self.run_script("return document.documentElement.clientWidth")
        return (width * (0.25 if half == 0 else 0.75), self.y_at(unit_y))

    def left_middle(self):
        rows = [y for _, y in self.field().where(ORANGE, (0, 0, 8, FIELD[1]))]
        return (min(rows) + max(rows) + 1) / 2 if rows else None

    def assert_left_paddle_goes_to(self, target, why):
        """The left paddle comes to rest with its middle at `target`. A goal on the way (the ball
        is in play) is ended by a tap of another finger: then the paddle goes on at once."""
        def still_there():
            if self.paused():
                down = dict(self.browser.down)
                self.browser.fingers({**down, 99: self.at(1, 100)})
                self.browser.fingers(down)
                wait_for(lambda: not self.paused(), KICKOFF_SECONDS)
                return False
            first = self.left_middle()
            if first is None or abs(first - target) > 2:
                return False
            time.sleep(0.3)
            return self.left_middle() == first
        self.assertTrue(wait_for(still_there, 20),
                        f"{why}: the left paddle's middle at {self.left_middle()}, not {target}")


@in_browsers("chromium", "firefox")
class ComputerTest(ComputerPageTest):
    """The address seats the computer: #computer plays the right paddle while the person has both
    pairs of keys for the left one; #computer=both plays a match to its end by itself."""

    def move_left_paddle(self, key, top):
        """`key` held until the left paddle's top is at `top`; a goal on the way, Enter, again."""
        for _ in range(3):
            self.hold_until([key], lambda: picture_state_of(self.field())[0] == top or self.paused(),
                            10, f"{key!r} held: the left paddle did not reach {top}")
            if not self.paused():
                return
            self.kick_off()
        self.fail(f"{key!r}: a goal each time before the paddle reached {top}")

    def test_computer_on_the_right(self):
        self.open(trace=True, address="computer")
        self.assertEqual(self.hash(), "#computer&trace")
        self.assert_switch(True, False, "the switch does not show the computer on")
        self.assertIn("Your paddle", self.help_text())

        # Both pairs move the left paddle: each key takes it from one wall to the other.
        for key, top in ((UP, 0), ("s", FIELD_HEIGHT - PADDLE_HEIGHT), ("w", 0),
                         (DOWN, FIELD_HEIGHT - PADDLE_HEIGHT)):
            self.move_left_paddle(key, top)

        # The computer goes to the ball and sends it back: while the person's paddle waits at its
        # wall, each goal ends with Enter, until the right paddle has returned a ball.
        for _ in range(8):
            found = wait_for(lambda: "returned" if right_returns(self.trace()) else self.paused(), 30)
            self.assertTrue(found, "neither a return nor a goal within 30 s")
            if found == "returned":
                break
            self.kick_off()
        else:
            self.fail("the computer returned no ball in 8 serves")
        self.keep("computer-right")
        events = self.trace()
        self.assertTrue(right_paddle_keys(events), "the right paddle's keys were never pressed")
        # Through the game's own keys: the computer's presses and releases are in the page's
        # record like anyone's, and the page's ticks replay on the headless window.
        self.assert_replays(events)

    @whole_match
    def test_computer_on_both_sides_plays_a_match_to_its_end(self):
        """Each goal pause has one timeout armed, the computer's own, for its Enter 2 s in; the
        winner's box goes by itself 3 s after it comes; the page then says the match is over, as
        after a person's OK. In real time: about two minutes."""
        self.open(trace=True, address="computer=both&level=easy", preload=[COUNT_TIMEOUTS])
        self.assertIn("both", self.help_text())
        started, scores, armed, box = time.monotonic(), set(), set(), None
        seen, since = None, started  # what stays on the screen (a pause, the box), and since when
        while not self.displayed("over"):
            now = time.monotonic()
            self.assertLess(now - started, MATCH_SECONDS, f"no end of the match after {MATCH_SECONDS} s")
            score, status, count, up = self.run_script(
                "return [document.getElementById('said-score').textContent,"
                "        document.getElementById('said-status').textContent,"
                "        window.timeouts.armed.size, document.getElementById('box').open]")
            on = "box" if up else score if status.strip() else None
            if on != seen:
                seen, since = on, now
            self.assertFalse(on and now - since > STUCK_SECONDS,
                             f"{'the box' if up else 'a goal pause'} stays on after {STUCK_SECONDS} s")
            self.assertFalse(not on and now - since > RALLY_SECONDS,
                             f"no goal after a rally of {RALLY_SECONDS} s")
            if up:
                box = box or self.text("box-text")
            elif status.strip() and box is None:  # a goal pause
                scores.add(score)
                armed.add(count)
            time.sleep(0.1)
        took = time.monotonic() - started
        print(f"\n  the match of the computer against itself at easy: {took:.0f} s, "
              f"{len(scores) + 1} goals", file=sys.stderr)
        self.assertTrue(box and box.endswith("Player won!"), f"the winner's box said {box!r}")
        self.assertFalse(self.box_open())
        self.assertGreaterEqual(len(scores), 8, "fewer goal pauses than a match has")
        self.assertEqual(armed, {1}, "not one timeout armed in each goal pause")
        self.assertEqual(self.run_script("return window.timeouts.armed.size"), 0,
                         "a timeout armed after the end")
        # The end: the last picture stays and no tick or key reaches the game.
        last, events = self.field(), len(self.trace())
        self.keys("w", UP, ENTER)
        time.sleep(0.5)
        self.keys("w", UP, ENTER, down=False)
        self.assertEqual(self.field().pixels, last.pixels)
        self.assertEqual(len(self.trace()), events)
        self.assert_replays(self.trace())

    def test_a_goal_pause_arms_nothing_with_the_computer_on_one_side(self):
        self.open(trace=True, address="computer", preload=[COUNT_TIMEOUTS])
        self.goal_against_computer()
        self.assert_nothing_armed_in_the_pause()


@in_browsers("chromium", "firefox")
class TouchAloneTest(ComputerPageTest):
    """Against the computer one finger anywhere steers the person's paddle; of two fingers, the
    latest, whichever half it is in, and the other again once it lifts."""

    def test_one_finger_anywhere_and_the_latest_of_two(self):
        self.open(3, viewport=PHONE, address="computer")
        self.browser.fingers({1: self.at(1, 40)})
        self.assert_left_paddle_goes_to(40, "one finger, in the right half")
        self.browser.fingers({1: self.at(1, 40), 2: self.at(0, 160)})
        self.assert_left_paddle_goes_to(160, "a second finger, in the left half")
        self.browser.fingers({1: self.at(1, 60), 2: self.at(0, 160)})
        time.sleep(0.5)
        self.assert_left_paddle_goes_to(160, "the first finger moved: the second still steers")
        self.browser.fingers({1: self.at(1, 60)})
        self.assert_left_paddle_goes_to(60, "the second finger lifted: the first steers again")
        self.browser.fingers({})


@in_browsers("chromium", "firefox")
class SwitchTest(ComputerPageTest):
    """The switch under the field: flipped in play, it takes effect at the next kick-off; the
    address follows it at once, and a reload keeps it."""

    def test_clicked_in_play(self):
        self.open(trace=True)
        switch = self.switch()
        self.assertEqual((switch["role"], switch["name"]), ("switch", "Against the computer"))
        self.assertIn("Against the computer", switch["text"])
        self.assert_switch(False, False, "the switch is not off at the start")
        self.click_on("computer")
        self.assertTrue(wait_for(lambda: self.hash() == "#computer&trace", 2),
                        f"the address is {self.hash()!r}")
        self.assert_switch(True, True, "the switch does not show the choice waiting")
        self.assertIn("next kick-off", self.switch()["text"])
        self.assertEqual(self.run_script("return document.activeElement.id"), "field",
                         "the click took the keyboard from the field")

        # Until the next kick-off there are two players: the arrows are the right paddle's.
        self.assertEqual(self.pressed_by(UP), [UP_KEY], "the Up arrow before the kick-off")
        self.assertIn("Left: W and S", self.help_text())
        self.provoke_goal()
        self.assert_switch(True, True, "the choice took effect in the pause")
        kick_off = len(self.trace())
        self.kick_off()  # the field still has the keyboard: its Enter is the game's
        self.assert_switch(True, False, "the switch still waits after the kick-off")
        self.assertIn("Your paddle", self.help_text())
        self.assertTrue(wait_for(lambda: right_paddle_keys(self.trace(), kick_off), 10),
                        "the computer does not play the right paddle after the kick-off")
        self.assertIn(W_KEY, self.pressed_by(UP), "the Up arrow against the computer")
        self.assert_replays(self.trace())

        # A reload keeps the choice: the computer plays from the first kick-off.
        self.reload()
        self.assertEqual(self.hash(), "#computer&trace")
        self.assert_switch(True, False, "after the reload the switch is not on")
        self.assertTrue(wait_for(lambda: right_paddle_keys(self.trace()), 10),
                        "the computer does not play after the reload")

        # Off again: the address loses the word; the computer plays on until the next kick-off.
        self.click_on("computer")
        self.assertTrue(wait_for(lambda: self.hash() == "#trace", 2),
                        f"the address is {self.hash()!r}")
        self.assert_switch(False, True, "the switch does not show the computer leaving")
        self.goal_against_computer()
        self.kick_off()
        self.assert_switch(False, False, "the switch still waits after the kick-off")
        self.assertEqual(self.pressed_by(UP), [UP_KEY], "the Up arrow with two players again")

    def test_enter_and_space_on_the_switch_are_its_own(self):
        """Reached with Tab, the switch takes Enter and Space as a button does, and in a goal
        pause neither brings the kick-off; the movement keys still play. Back on the field, Enter
        is the game's. (Firefox's automation presses no button by its keys: there, only that
        the game does not get them.)"""
        self.open(trace=True)
        self.tap(TAB)
        self.assertTrue(wait_for(lambda: self.switch()["focused"], 2), "Tab did not reach the switch")
        self.provoke_goal()  # W and Down, with the switch focused
        presses = self.browser.keys_press_buttons
        self.tap(ENTER)
        if presses:
            self.assertTrue(wait_for(lambda: self.hash() == "#computer&trace", 2),
                            "Enter did not flip the switch")
            self.assert_switch(True, True, "Enter did not flip the switch")
        self.tap(" ")
        if presses:
            self.assertTrue(wait_for(lambda: self.hash() == "#trace", 2),
                            "Space did not flip the switch back")
        time.sleep(0.5)
        self.assert_switch(False, False, "the switch is not as it started")
        self.assertTrue(self.paused(), "Enter or Space on the switch brought the kick-off")
        self.assertFalse([e for e in self.trace() if e[0] in ("down", "up") and e[1] == ENTER_KEY],
                         "the game got Enter from the switch")
        self.click_on("field")
        self.assertEqual(self.run_script("return document.activeElement.id"), "field")
        self.kick_off()
        self.assert_replays(self.trace())


@in_browsers("chromium")
class SwitchTapTest(ComputerPageTest):
    """On a touch screen (Chromium's real touch, through the DevTools protocol): a tap flips the
    switch and is no tap of the game's, and a finger steering meanwhile steers on."""

    def goal_with_fingers_at_walls(self):
        """A finger in each half at opposite walls until a goal comes. The ball may be in a
        slanted flight by now, which two paddles at their walls can send back and forth for as
        long as they stay (seen here): every few seconds the fingers change walls."""
        for turn in range(12):
            high = turn % 2 == 0
            self.browser.fingers({1: self.at(0, 0 if high else FIELD[1]),
                                  3: self.at(1, FIELD[1] if high else 0)})
            if wait_for(self.paused, 5):
                return
        self.fail("no goal came within 60 s")

    def test_tapped_in_play_and_in_a_pause(self):
        self.open(3, viewport=PHONE, coarse=True, trace=True)
        left, top, width, height = self.rect("computer")
        on_switch = (left + width / 2, top + height / 2)

        # Two players: a finger steers the left paddle while another taps the switch.
        self.browser.fingers({1: self.at(0, 40)})
        self.assert_left_paddle_goes_to(40, "a finger in the left half")
        self.browser.fingers({1: self.at(0, 40), 2: on_switch})
        self.browser.fingers({1: self.at(0, 40)})
        self.assertTrue(wait_for(lambda: self.hash() == "#computer&trace", 2),
                        f"the tap did not flip the switch: the address is {self.hash()!r}")
        self.assert_switch(True, True, "the tap did not flip the switch")
        self.browser.fingers({1: self.at(0, 150)})
        self.assert_left_paddle_goes_to(150, "the steering finger, once the other tapped the switch")

        # A goal, each half's finger at a wall, and lifted (again, should the lift be the pause's
        # Enter: a finger that came down just after the goal); taps on the switch in the pause
        # flip it, and are no kick-off.
        for _ in range(3):
            self.goal_with_fingers_at_walls()
            self.browser.fingers({})
            time.sleep(0.5)
            if self.paused():
                break
        for hash in ("#trace", "#computer&trace"):
            self.browser.fingers({4: on_switch})
            self.browser.fingers({})
            self.assertTrue(wait_for(lambda: self.hash() == hash, 2), f"the address is {self.hash()!r}")
        time.sleep(0.5)
        self.assertTrue(self.paused(), "a tap on the switch brought the kick-off")
        self.assertEqual(self.run_script("return document.activeElement.id"), "field",
                         "the tap took the keyboard from the field")
        kick_off = len(self.trace())
        self.browser.fingers({5: self.at(1, 100)})
        self.browser.fingers({})
        self.assertTrue(wait_for(self.kicked_off, KICKOFF_SECONDS), "no kick-off after a tap")
        self.assert_switch(True, False, "the switch still waits after the kick-off")
        self.assertTrue(wait_for(lambda: right_paddle_keys(self.trace(), kick_off), 10),
                        "the computer does not play the right paddle after the kick-off")
        self.browser.fingers({6: self.at(1, 60)})
        self.assert_left_paddle_goes_to(60, "a finger in the right half, against the computer")
        self.browser.fingers({})


@in_browsers("chromium", "firefox")
class SwitchLineTest(LineHelpers, ComputerPageTest):
    """The switch is in the line wherever the line is: on a touch screen it takes a finger over
    44 x 44 CSS pixels at least, in the viewport, off the field and off the help's text; a flip,
    whose choice then waits for the next kick-off, takes neither the line nor the switch away."""

    def switch_faults(self, width, height, shown):
        found = self.run_script("""
            const box = e => { const r = e.getBoundingClientRect();
                               return [r.left, r.top, r.right, r.bottom]; };
            // What a finger may touch: the switch, and around it its reach, where it has one.
            const computer = document.getElementById("computer"), own = box(computer);
            let reach = box(computer.querySelector(".reach"));
            if (reach[2] <= reach[0]) reach = own;
            reach = [Math.min(own[0], reach[0]), Math.min(own[1], reach[1]),
                     Math.max(own[2], reach[2]), Math.max(own[3], reach[3])];
            const hit = [[reach[0] + 1, reach[1] + 1], [reach[2] - 1, reach[3] - 1],
                         [(reach[0] + reach[2]) / 2, (reach[1] + reach[3]) / 2]].map(([x, y]) => {
              const at = document.elementFromPoint(x, y);
              return !!at && computer.contains(at);
            });
            return {shown: computer.getClientRects().length > 0, reach: reach,
                    button: box(computer), field: box(document.getElementById("field")),
                    help: box(document.getElementById("help")), hit: hit};""")
        if found["shown"] != shown:
            return ["the switch is " + ("not " if shown else "") + "shown"]
        if not shown:
            return []

        def overlap(a, b):
            return a[0] < b[2] - 0.5 and b[0] < a[2] - 0.5 and a[1] < b[3] - 0.5 and b[1] < a[3] - 0.5
        faults, reach = [], found["reach"]
        x0, y0, x1, y1 = reach
        if x1 - x0 < 44 or y1 - y0 < 44:
            faults.append(f"the switch takes a finger over {x1 - x0} x {y1 - y0} only")
        if x0 < -0.5 or y0 < -0.5 or x1 > width + 0.5 or y1 > height + 0.5:
            faults.append(f"the switch's reach {reach} is not all in the viewport")
        if overlap(reach, found["field"]):
            faults.append(f"the switch's reach {reach} lies over the field {found['field']}")
        if overlap(found["button"], found["help"]):
            faults.append(f"the switch {found['button']} lies over the help {found['help']}")
        if not all(found["hit"]):
            faults.append(f"a finger on the switch's reach misses it: {found['hit']}")
        return faults

    def check_switch(self, width, height, shown):
        wait_for(lambda: not self.switch_faults(width, height, shown), 5)
        self.assertEqual(self.switch_faults(width, height, shown), [])

    def flip(self):
        self.run_script("document.getElementById('computer').click(); return true")

    def test_phone_and_tablet_screens(self):
        """Each screen of the help line's test, each text, the switch as it starts and flipped."""
        self.open(3, coarse=True)
        for width, height, ratio, unit, *forms in HELP_LINE_SCREENS:
            for controls, form in zip(("touch", "keys"), forms):
                with self.subTest(viewport=(width, height), devicePixelRatio=ratio,
                                  controls=controls):
                    if self.switch()["waits"]:  # as a failed subtest may have left it
                        self.flip()
                    self.use(controls)
                    self.browser.viewport(width, height, ratio)
                    self.check_line(width, height, unit, form, controls)
                    self.check_switch(width, height, form != "none")
                    self.flip()
                    self.assertTrue(self.switch()["waits"])
                    self.check_line(width, height, unit, form, controls)
                    self.check_switch(width, height, form != "none")
                    if width == 360 or (width, height) == (400, 300):
                        self.keep(f"switch-{controls}-{width}x{height}")
                    self.flip()


if __name__ == "__main__":
    unittest.main()
