"""The SDL window played with SDL's virtual controllers (tests/pads/sdl_pads.cpp) in its own X
display: each pad its own paddle, the stick's hysteresis, two pads and the keyboard together, an
unplug while a direction is held, Steam's virtual pad, A through a goal pause and on the
winner's box; and a mapping of the player's own in $XDG_CONFIG_HOME/bopple/gamecontrollerdb.txt.
The driver judges; this runs it and shows what it saw.
"""

import os
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "e2e"))
from xsession import Display  # noqa: E402

DRIVER = os.environ.get("BOPPLE_SDL_PADS", "../../build/tests/bopple_sdl_pads")


# A mapping for the driver's "remapped pad" (its GUID goes first) with the D-pad's up and down
# swapped: SDL's own mapping of a virtual pad has button 11 up and 12 down.
SWAPPED = ("remapped pad,a:b0,b:b1,x:b2,y:b3,back:b4,guide:b5,start:b6,leftstick:b7,"
           "rightstick:b8,leftshoulder:b9,rightshoulder:b10,dpup:b12,dpdown:b11,dpleft:b13,"
           "dpright:b14,leftx:a0,lefty:a1,rightx:a2,righty:a3,lefttrigger:a4,righttrigger:a5,"
           "platform:Linux,")


class SdlPadsTest(unittest.TestCase):
    def setUp(self):
        self.display = Display()
        self.addCleanup(self.display.kill)
        self.config = tempfile.TemporaryDirectory()  # the player's configuration
        self.addCleanup(self.config.cleanup)
        self.env = dict(self.display.env, XDG_CONFIG_HOME=self.config.name)
        self.env.pop("SDL_GAMECONTROLLERCONFIG_FILE", None)
        self.env.pop("SDL_GAMECONTROLLERCONFIG", None)

    def drive(self, *args):
        run = subprocess.run([DRIVER, *args], env=self.env, capture_output=True, text=True,
                             timeout=120)
        print(run.stdout)
        self.assertEqual(run.returncode, 0, run.stdout + run.stderr)
        self.assertNotIn("FAIL", run.stdout)
        return run.stdout

    def test_pads_play(self):
        out = self.drive()
        self.assertTrue(out.rstrip().endswith("box dismissed by A"), out)

    def test_the_players_own_mapping(self):
        guid = self.drive("guid").strip()
        folder = os.path.join(self.config.name, "bopple")
        os.makedirs(folder)
        with open(os.path.join(folder, "gamecontrollerdb.txt"), "w") as mappings:
            mappings.write(f"# the player's own\n{guid},{SWAPPED}\n")
        self.assertIn("ok the player's mapping", self.drive("remapped", guid))


if __name__ == "__main__":
    unittest.main()
