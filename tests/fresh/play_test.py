"""./play.sh on a fresh Debian 12 or 13: in the tree that .ci/run made (BOPPLE_TREE), the command
installs what it needs, builds the game and starts it on an Xvfb display of this machine; its
first frame is looked at, then its window closed as a window manager would.
"""

import os
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "e2e"))
from window_test import GameTest  # noqa: E402

TREE = os.environ.get("BOPPLE_TREE")
ROOT = os.path.join(HERE, "..", "..")
# Installing the game's packages and building it come before the window.
BUILD_SECONDS = 1800


@unittest.skipUnless(TREE, "no fresh tree: .ci/run makes one")
class PlayCommandTest(GameTest):
    def test_play_command_in_a_fresh_tree(self):
        command = ["/bin/bash", "-c",
                   'source tools/fresh_tree.sh && fresh_tree_run "$0" /root/bopple/play.sh', TREE]
        window = self.start(command=command, cwd=ROOT, timeout=BUILD_SECONDS)
        self.keep(window, "play-command")
        self.assert_kickoff_layout(self.display.shot(window))
        self.display.request_close(window)
        self.assertEqual(self.exit_status(5), 0)


if __name__ == "__main__":
    unittest.main()
