"""A match over the network between bopple.exe under wine and the Linux build, over the loopback:
bopple.exe hosting with the Linux build as its guest, and the Linux build hosting with bopple.exe
as its guest; the same checks as link_test's, judged by both windows' pixels.

BOPPLE_EXE is bopple.exe, BOPPLE_RUNNER wine, BOPPLE_LINUX_EXE the Linux build's program (the
default preset's), BOPPLE_BOX_TEXT the helper that reads a message box's text through Windows
(tests/windows/box_text.cpp).
"""

import os
import subprocess
import unittest

import link_test
from xsession import wait_for

RUNNER = os.environ["BOPPLE_RUNNER"]
WINDOWS = [RUNNER, os.environ["BOPPLE_EXE"]]
LINUX = [os.environ["BOPPLE_LINUX_EXE"]]
BOX_TEXT = os.environ["BOPPLE_BOX_TEXT"]


class Mixed:
    """For a LinkTest: its checks with one end bopple.exe: the paddles and the Status label's lines are
    compared, as Windows' font draws the Score label otherwise."""
    ONE_LOOK = False

    def setUp(self):
        self.assertTrue(os.access(LINUX[0], os.X_OK),
                        f"no Linux build at {LINUX[0]}: build the default preset first")
        super().setUp()


class ExeHostsTest(Mixed, link_test.LinkTest):
    HOST, GUEST = WINDOWS, LINUX


class ExeJoinsTest(Mixed, link_test.LinkTest):
    HOST, GUEST = LINUX, WINDOWS

    def box_said(self, run):
        """The text of run's message box once it is up, as Windows reads it."""
        def box_up():
            boxes = [w for w, *size in self.display.all_named("Bopple") if size != [300, 200]
                     and self.display.client_pid(w) == run.process.pid]
            if not boxes:
                return None
            read = subprocess.run([RUNNER, BOX_TEXT], env=self.display.env, capture_output=True,
                                  text=True, timeout=60)
            if read.returncode != 0:
                return None
            return boxes[0], [line.split(":", 1)[1] for line in read.stdout.splitlines()
                              if line.startswith("text:")]
        return wait_for(box_up, link_test.GONE_SECONDS + 10, step=0.2)

    def test_a_match_that_cannot_go_on_is_said_in_a_box(self):
        """A guest refused its code, or left by its host before the winner, says why in one line
        in a box, as Windows has no terminal, and ends with status 1 at its OK."""
        host, code = self.host()
        wrong = f"{(int(code) + 1) % 1_000_000:06d}"
        refused = link_test.Run(self, self.GUEST, f"--join=127.0.0.1:{self.port}",
                                f"--code={wrong}")
        guest, _ = self.guest(code)
        for run, why in ((refused, "wrong code"), (guest, "host gone")):
            with self.subTest(why):
                if why == "host gone":
                    host.kill()
                found = self.box_said(run)
                self.assertTrue(found, f"no box for the {why}: status {run.process.poll()}")
                box, text = found
                self.assertEqual(len(text), 1, text)
                self.assertTrue(text[0].startswith("bopple: "), text)
                if why == "wrong code":
                    self.assertIn("code", text[0])
                else:
                    self.assertEqual(text[0], "bopple: the host left the match before it was won")
                self.assertIsNone(run.process.poll(), "it ended before its box was dismissed")
                self.display.focus(box)
                self.display.tap("Return")
                self.assertEqual(run.status(), 1)
                self.assertEqual(run.said(), text[0], "the line on standard error too")


if __name__ == "__main__":
    unittest.main()
