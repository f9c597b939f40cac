"""./play.sh on a fresh Debian 12 or 13: in the tree that .ci/run made (BOPPLE_TREE), the command
installs what it needs, builds the game and starts it on an Xvfb display of this machine; its
first frame is looked at, then its window closed as a window manager would. The display's socket
is the one thing of this machine's X displays that the tree is given: bound onto a file of the
tree's own X socket folder, for the test's length.
"""

import os
import subprocess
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
    def tree_display(self, verb):
        """Shares this display's socket with the tree, or takes it back (tools/fresh_tree.sh)."""
        subprocess.run(["/bin/bash", "-c", f'source tools/fresh_tree.sh && '
                        f'fresh_tree_{verb}_display "$0" "$1"', TREE,
                        self.display.name.lstrip(":")], cwd=ROOT, check=True, timeout=20)

    def test_play_command_in_a_fresh_tree(self):
        self.tree_display("share")
        self.addCleanup(self.tree_display, "unshare")
        command = ["/bin/bash", "-c",
                   'source tools/fresh_tree.sh && fresh_tree_run "$0" /root/bopple/play.sh', TREE]
        window = self.start(command=command, cwd=ROOT, timeout=BUILD_SECONDS)
        self.keep(window, "play-command")
        self.assert_kickoff_layout(self.display.shot(window))
        self.display.request_close(window)
        self.assertEqual(self.exit_status(5), 0)


if __name__ == "__main__":
    unittest.main()
