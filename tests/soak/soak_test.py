"""The soak: the real SDL window unloaded and shown a thousand times (tests/soak/soak.cpp) while
the movement keys are pressed and released at it through XTEST. No X error may end it; its
resident memory after the last cycle stays within 1 MB of the tenth's, its descriptors equal.
"""

import os
import random
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "e2e"))
from xsession import Display, wait_for  # noqa: E402

from Xlib import X, XK, display as xdisplay  # noqa: E402
from Xlib.ext import xtest  # noqa: E402

SOAK = os.environ.get("BOPPLE_SOAK", "../../build/tests/bopple_soak")
CYCLES = 1000
KEYS = ("w", "s", "Up", "Down")


class SoakTest(unittest.TestCase):
    def test_window_recreations_with_keys(self):
        display = Display()
        self.addCleanup(display.kill)
        soak = subprocess.Popen([SOAK, str(CYCLES)], env=display.env, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, text=True)
        self.addCleanup(soak.kill)
        self.assertTrue(wait_for(lambda: soak.poll() is not None or display.windows("Bopple"), 10))

        x = xdisplay.Display(display.name)
        codes = [x.keysym_to_keycode(XK.string_to_keysym(k)) for k in KEYS]
        held, events, rng = set(), 0, random.Random(6)
        while soak.poll() is None:
            code = rng.choice(codes)
            down = code not in held
            xtest.fake_input(x, X.KeyPress if down else X.KeyRelease, code)
            (held.add if down else held.discard)(code)
            x.sync()
            events += 1
            wait_for(lambda: soak.poll() is not None, 0.002, step=0.002)
        out, err = soak.communicate(timeout=10)
        x.close()

        self.assertEqual(soak.returncode, 0, err)
        self.assertEqual(err, "")
        fields = out.split()
        self.assertEqual(fields[:2], ["cycles", str(CYCLES)], out)
        rss_tenth, rss_last = int(fields[3]), int(fields[4])
        fds_tenth, fds_last = int(fields[6]), int(fields[7])
        print(f"{CYCLES} cycles, {events} key events: resident {rss_tenth} kB after the tenth, "
              f"{rss_last} kB after the last; descriptors {fds_tenth}, {fds_last}")
        self.assertLessEqual(rss_last - rss_tenth, 1024)
        self.assertEqual(fds_last, fds_tenth)


if __name__ == "__main__":
    unittest.main()
