"""What the built bopple.exe carries: the DLLs it needs, its hardening, its version information,
its icon and its application manifest.

BOPPLE_EXE names the file; OBJDUMP is MinGW-w64's objdump; wrestool comes from icoutils.
"""

import os
import subprocess
import unittest
from xml.etree import ElementTree

EXE = os.environ["BOPPLE_EXE"]
OBJDUMP = os.environ.get("OBJDUMP", "x86_64-w64-mingw32-objdump")
ASM = "{urn:schemas-microsoft-com:asm.v1}"  # the manifest's own namespace

# Windows' own DLLs: what every Windows has, so the game needs nothing installed.
WINDOWS_DLLS = {"kernel32.dll", "user32.dll", "gdi32.dll", "winmm.dll", "shell32.dll", "msvcrt.dll",
                # the network: Winsock 2, its extensions, and the IP helper for the addresses
                "ws2_32.dll", "mswsock.dll", "iphlpapi.dll"}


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
        """The manifest Windows reads at start-up (resource 1 of type 24), with what a player
        sees of it: Common Controls 6 for the message box, and the field scaled up by Windows on
        a scaled display (DPI-unaware)."""
        raw = subprocess.run(["wrestool", "--extract", "--type=24", "--name=1", "--raw", EXE],
                             check=True, capture_output=True).stdout
        self.assertTrue(raw, "no manifest for the process")
        root = ElementTree.fromstring(raw)
        controls = [identity.attrib for identity in root.iter(ASM + "assemblyIdentity")
                    if identity.get("name") == "Microsoft.Windows.Common-Controls"]
        self.assertEqual([c.get("version") for c in controls], ["6.0.0.0"])
        settings = {element.tag.split("}")[1]: element.text.strip()
                    for element in root.iter() if element.tag.endswith(("}dpiAware", "}dpiAwareness"))}
        self.assertEqual(settings, {"dpiAware": "false", "dpiAwareness": "unaware"})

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
