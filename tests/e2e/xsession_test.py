"""The X display the end-to-end tests start: what it must do for them to be sure of what they see.
"""

import os
import socket
import struct
import unittest

from xsession import Display, wait_for

# A connection's setup request: little-endian, protocol 11.0, no authorisation.
SETUP = struct.pack("<BxHHHHxx", ord("l"), 11, 0, 0, 0)


class DisplayTest(unittest.TestCase):
    def test_a_connection_survives_the_last_client_leaving(self):
        """A server that resets when its last client leaves ends every connection still on its
        way in: a game starting while a test's xdotool leaves would find no display."""
        from Xlib import display as xdisplay  # python3-xlib
        display = Display()
        self.addCleanup(display.kill)
        first = xdisplay.Display(display.name)
        arriving = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.addCleanup(arriving.close)
        arriving.connect("\0/tmp/.X11-unix/X" + display.name.lstrip(":"))
        first.sync()  # the server has looked at its connections since the second came
        first.close()
        self.assertTrue(wait_for(lambda: display.server_log().count("disconnected") >= 1, 10),
                        "the server did not see its first client leave")
        arriving.settimeout(10)
        try:
            arriving.sendall(SETUP)
            reply = arriving.recv(8)
        except (ConnectionResetError, BrokenPipeError):
            reply = b""
        self.assertTrue(reply, "the server ended the connection that was on its way in")
        self.assertEqual(reply[0], 1, "the server refused the connection")


if __name__ == "__main__":
    unittest.main()
