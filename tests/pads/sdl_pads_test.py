"""The SDL window played with SDL's virtual controllers (tests/pads/sdl_pads.cpp) in its own X
display: each pad its own paddle, the stick's hysteresis, two pads and the keyboard together, an
unplug while a direction is held, Steam's virtual pad, A through a goal pause and on the
winner's box. The driver judges; this runs it and shows what it saw.
"""

import os
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "e2e"))
from xsession import Display  # noqa: E402

DRIVER = os.environ.get("BOPPLE_SDL_PADS", "../../build/tests/bopple_sdl_pads")


class SdlPadsTest(unittest.TestCase):
    def test_pads_play(self):
        display = Display()
        self.addCleanup(display.kill)
        config = tempfile.TemporaryDirectory()  # no mappings of the player's own
        self.addCleanup(config.cleanup)
        env = dict(display.env, XDG_CONFIG_HOME=config.name)
        run = subprocess.run([DRIVER], env=env, capture_output=True, text=True, timeout=120)
        print(run.stdout)
        self.assertEqual(run.returncode, 0, run.stdout + run.stderr)
        self.assertNotIn("FAIL", run.stdout)
        self.assertTrue(run.stdout.rstrip().endswith("box dismissed by A"), run.stdout)


if __name__ == "__main__":
    unittest.main()
