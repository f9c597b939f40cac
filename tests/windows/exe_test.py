"""What the built bopple.exe carries: the DLLs it needs and its version information.

BOPPLE_EXE names the file; OBJDUMP is MinGW-w64's objdump; wrestool comes from icoutils.
"""

import os
import subprocess
import unittest

EXE = os.environ["BOPPLE_EXE"]
OBJDUMP = os.environ.get("OBJDUMP", "x86_64-w64-mingw32-objdump")

# Windows' own DLLs: what every Windows has, so the game needs nothing installed.
WINDOWS_DLLS = {"kernel32.dll", "user32.dll", "gdi32.dll", "winmm.dll", "msvcrt.dll"}


class ExeTest(unittest.TestCase):
    def test_needs_only_windows_own_dlls(self):
        out = subprocess.run([OBJDUMP, "-p", EXE], check=True, capture_output=True,
                             text=True).stdout
        dlls = {line.split(":", 1)[1].strip().lower() for line in out.splitlines()
                if "DLL Name:" in line}
        self.assertTrue(dlls)
        self.assertLessEqual(dlls, WINDOWS_DLLS)

    def test_version_information(self):
        raw = subprocess.run(["wrestool", "--extract", "--type=16", "--raw", EXE], check=True,
                             capture_output=True).stdout
        text = raw.decode("utf-16-le", errors="replace")
        strings = {}
        for key in ("FileVersion", "ProductVersion", "ProductName", "FileDescription"):
            at = text.find(key + "\0")
            self.assertGreaterEqual(at, 0, key)
            value = text[at + len(key):].lstrip("\0")
            strings[key] = value[:value.index("\0")]
        self.assertEqual(strings["FileVersion"], "1.00")
        self.assertEqual(strings["ProductVersion"], "1.00")
        self.assertEqual(strings["ProductName"], "Bopple")
        self.assertIn("Bopple", strings["FileDescription"])


if __name__ == "__main__":
    unittest.main()
