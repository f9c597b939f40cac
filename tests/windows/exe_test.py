"""What the built bopple.exe carries: the DLLs it needs, its hardening, its version information,
its icon and its application manifest.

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

    def test_aslr_with_high_entropy_and_dep(self):
        out = subprocess.run([OBJDUMP, "-p", EXE], check=True, capture_output=True,
                             text=True).stdout
        for flag in ("DYNAMIC_BASE", "HIGH_ENTROPY_VA", "NX_COMPAT"):
            self.assertIn(flag, out)
        self.assertIn(".reloc", subprocess.run([OBJDUMP, "-h", EXE], check=True,
                                               capture_output=True, text=True).stdout)

    def test_icon_for_explorer(self):
        icons = subprocess.run(["wrestool", "--list", "--type=14", EXE], check=True,
                               capture_output=True, text=True).stdout
        self.assertIn("--type=14", icons)

    def test_manifest(self):
        """Common Controls 6, Windows 7 to 11, DPI-unaware by choice, no elevation."""
        manifest = subprocess.run(["wrestool", "--extract", "--type=24", "--raw", EXE],
                                  check=True, capture_output=True).stdout.decode()
        self.assertRegex(manifest, r'name="Microsoft\.Windows\.Common-Controls"\s+version="6\.0\.0\.0"')
        for windows in ("35138b9a-5d96-4fbd-8e2d-a2440225f93a",  # 7
                        "4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38",  # 8
                        "1f676c76-80e1-4239-95bb-83d0f6d0da78",  # 8.1
                        "8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a"):  # 10 and 11
            self.assertIn(f'<supportedOS Id="{{{windows}}}"/>', manifest)
        self.assertRegex(manifest, r"<dpiAware[^>]*>false</dpiAware>")
        self.assertRegex(manifest, r"<dpiAwareness[^>]*>unaware</dpiAwareness>")
        self.assertIn('level="asInvoker"', manifest)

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
