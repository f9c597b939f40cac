"""The packages that ./package.sh builds: the .deb, the Windows zip and the web page's zip.

Checks the .deb's fields and contents with lintian, desktop-file-validate, appstreamcli and
hardening-check, and the zip's contents and bopple.exe's hardening. With BOPPLE_INSTALL_TEST=1,
as root, it also installs the .deb on this machine, starts the game as the menu entry says, and
removes the package again.
"""

import configparser
import glob
import os
import select
import shutil
import socket
import subprocess
import sys
import tempfile
import unittest
import urllib.request
import zipfile

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "e2e"))
from window_test import kickoff_painted  # noqa: E402
from xsession import Display, wait_for  # noqa: E402

START_SECONDS = 30  # the game's start on a loaded machine: a bound for a fault

ROOT = os.path.join(os.path.dirname(__file__), "..", "..")
DEB = os.environ.get("BOPPLE_DEB") or next(
    iter(glob.glob(os.path.join(ROOT, "build-package", "packages", "bopple_*.deb"))), None)
ZIP = os.environ.get("BOPPLE_ZIP") or next(
    iter(glob.glob(os.path.join(ROOT, "build-windows", "packages", "bopple-*.zip"))), None)
WEB_ZIP = os.environ.get("BOPPLE_WEB_ZIP") or next(
    iter(glob.glob(os.path.join(ROOT, "build-web", "packages", "bopple-*-web.zip"))), None)
OBJDUMP = os.environ.get("OBJDUMP", "x86_64-w64-mingw32-objdump")
APP_ID = "org.bopple.Bopple"
# The PATH a Debian desktop session starts programs with.
SESSION_PATH = "/usr/local/bin:/usr/bin:/bin:/usr/local/games:/usr/games"


def run(*args, **kwargs):
    return subprocess.run(args, capture_output=True, text=True, timeout=300, **kwargs)


def assert_is_the_page(test, page):
    test.assertIn("<title>Bopple</title>", page)
    test.assertIn("data:application/octet-stream;base64,", page)  # the WebAssembly inside
    test.assertNotRegex(page, r"<script[^>]+src=")  # and nothing to fetch beside it


def desktop_entry(path, group="Desktop Entry"):
    entry = configparser.ConfigParser(interpolation=None)
    entry.optionxform = str
    entry.read(path)
    return entry[group]


@unittest.skipUnless(DEB, "no .deb built: run ./package.sh")
class DebTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tree = tempfile.mkdtemp()
        subprocess.run(["dpkg-deb", "-x", DEB, cls.tree], check=True)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.tree)

    def field(self, name):
        return run("dpkg-deb", "-f", DEB, name).stdout.strip()

    def test_fields(self):
        self.assertEqual(self.field("Package"), "bopple")
        self.assertEqual(self.field("Version"), "1.00")
        self.assertEqual(self.field("Section"), "games")
        depends = self.field("Depends")
        for library in ("libc6", "libsdl2-2.0-0", "libsdl2-ttf-2.0-0", "libfontconfig1"):
            self.assertIn(library, depends)
        self.assertEqual(self.field("Recommends"), "fonts-terminus-otb, libdecor-0-plugin-1-cairo")

    def test_copyright_is_machine_readable_mit(self):
        with open(os.path.join(self.tree, "usr/share/doc/bopple/copyright")) as copyright_file:
            text = copyright_file.read()
        self.assertRegex(text.splitlines()[0], r"^Format: \S+/copyright-format/1.0/$")
        self.assertIn("License: Expat", text)

    def test_lintian_finds_no_error(self):
        result = run("lintian", "--fail-on", "error", DEB)
        self.assertEqual(result.returncode, 0, result.stdout)

    def test_desktop_entry(self):
        path = os.path.join(self.tree, "usr/share/applications", APP_ID + ".desktop")
        result = run("desktop-file-validate", path)
        self.assertEqual((result.returncode, result.stdout), (0, ""))
        entry = desktop_entry(path)
        self.assertEqual(entry["Name"], "Bopple")
        self.assertEqual(entry["Categories"], "Game;ArcadeGame;")
        self.assertEqual(entry["Icon"], APP_ID)
        self.assertEqual(entry["StartupWMClass"], APP_ID)  # the running game's window class
        self.assertTrue(os.path.isfile(os.path.join(self.tree, "usr/games", entry["Exec"])))
        # The action a dock offers in the launcher's menu: a match against the computer.
        self.assertEqual(entry["Actions"], "computer;")
        action = desktop_entry(path, "Desktop Action computer")
        self.assertEqual(action["Name"], "Play against the computer")
        self.assertEqual(action["Exec"], entry["Exec"] + " --computer")
        icons = os.path.join(self.tree, "usr/share/icons/hicolor")
        self.assertTrue(os.path.isfile(os.path.join(icons, "scalable/apps", APP_ID + ".svg")))
        for size in (16, 32, 48, 256):
            self.assertTrue(os.path.isfile(os.path.join(icons, f"{size}x{size}/apps",
                                                        APP_ID + ".png")))

    def test_metainfo(self):
        path = os.path.join(self.tree, "usr/share/metainfo", APP_ID + ".metainfo.xml")
        result = run("appstreamcli", "validate", "--no-net", path)
        if "url-homepage-missing" in result.stdout:
            # Bopple has no web site: Debian 13's validator asks for one (Debian 12's knows no
            # such tag), and is told that it is information.
            result = run("appstreamcli", "validate", "--no-net",
                         "--override=url-homepage-missing=info", path)
        self.assertEqual(result.returncode, 0, result.stdout)
        with open(path) as metainfo:
            text = metainfo.read()
        self.assertIn('<release version="1.00"', text)
        self.assertIn("<project_license>MIT</project_license>", text)

    def test_its_host_serves_the_page(self):
        # The installed tree's game, hosting, serves the page it carries to a browser.
        with open(os.path.join(self.tree, "usr/share/bopple/bopple.html")) as page:
            assert_is_the_page(self, page.read())
        # with the licence of the font its glyphs come from
        with open(os.path.join(self.tree, "usr/share/doc/bopple/copyright")) as copyright_file:
            self.assertIn("SIL OPEN FONT LICENSE Version 1.1", copyright_file.read())
        with socket.socket() as probe:
            probe.bind(("127.0.0.1", 0))
            port = probe.getsockname()[1]
        display = Display()
        self.addCleanup(display.kill)
        host = subprocess.Popen([os.path.join(self.tree, "usr/games/bopple"), f"--host={port}"],
                                env=display.env, stdin=subprocess.DEVNULL,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        self.addCleanup(host.communicate)
        self.addCleanup(host.kill)
        # Its first line of where to join: it listens.
        ready = select.select([host.stdout], [], [], START_SECONDS)[0]
        said = host.stdout.readline() if ready else ""
        self.assertRegex(said, r"with code \d{6}", host.poll())
        with urllib.request.urlopen(f"http://127.0.0.1:{port}/", timeout=START_SECONDS) as answer:
            assert_is_the_page(self, answer.read().decode())

    def test_hardening(self):
        # Control flow protection is left out: Debian 12's C start files carry no CET marking.
        # Branch protection is AArch64's (BTI and PAC), which Debian 13's hardening-check asks
        # of every binary; Debian 12's neither checks it nor knows the option.
        options = ["--nocfprotection"]
        if "--nobranchprotection" in run("hardening-check", "--help").stdout:
            options.append("--nobranchprotection")
        result = run("hardening-check", *options, os.path.join(self.tree, "usr/games/bopple"))
        self.assertEqual(result.returncode, 0, result.stdout)


@unittest.skipUnless(ZIP, "no Windows zip built: run ./package.sh")
class ZipTest(unittest.TestCase):
    def test_contents_and_hardening(self):
        with zipfile.ZipFile(ZIP) as archive, tempfile.TemporaryDirectory() as tree:
            names = sorted(os.path.basename(n) for n in archive.namelist())
            self.assertEqual(names, ["LICENSE.txt", "README.txt", "TERMINUS-FONT-LICENSE.txt",
                                     "bopple.exe", "bopple.html"])
            # The page beside bopple.exe, for a host to serve.
            page = next(n for n in archive.namelist() if n.endswith("bopple.html"))
            self.assertEqual(os.path.dirname(page), os.path.dirname(
                next(n for n in archive.namelist() if n.endswith(".exe"))))
            assert_is_the_page(self, archive.read(page).decode())
            with archive.open(next(n for n in archive.namelist()
                                   if os.path.basename(n) == "LICENSE.txt")) as f:
                self.assertIn(b"MIT License", f.read())
            exe = archive.extract(next(n for n in archive.namelist() if n.endswith(".exe")), tree)
            flags = run(OBJDUMP, "-p", exe).stdout
            for flag in ("DYNAMIC_BASE", "HIGH_ENTROPY_VA", "NX_COMPAT"):
                self.assertIn(flag, flags)


@unittest.skipUnless(WEB_ZIP, "no web zip built: run ./package.sh")
class WebZipTest(unittest.TestCase):
    def test_contents(self):
        with zipfile.ZipFile(WEB_ZIP) as archive:
            names = {os.path.basename(n): n for n in archive.namelist()}
            self.assertEqual(sorted(names), ["LICENSE.txt", "README.txt", "TERMINUS-FONT-LICENSE.txt",
                                             "bopple.html"])
            page = archive.read(names["bopple.html"]).decode()
            readme = archive.read(names["README.txt"]).decode()
            font_licence = archive.read(names["TERMINUS-FONT-LICENSE.txt"]).decode()
        self.assertIn("SIL OPEN FONT LICENSE Version 1.1", font_licence)
        self.assertIn("Copyright (c)", font_licence)
        assert_is_the_page(self, page)
        self.assertIn("bopple.html", readme)


@unittest.skipUnless(DEB and os.environ.get("BOPPLE_INSTALL_TEST") == "1" and os.geteuid() == 0,
                     "installs on this machine: BOPPLE_INSTALL_TEST=1, as root")
class InstallTest(unittest.TestCase):
    def test_installed_it_is_in_the_menu_and_starts(self):
        self.addCleanup(run, "apt-get", "remove", "--purge", "-y", "bopple")
        result = run("apt-get", "install", "-y", "--no-install-recommends", os.path.abspath(DEB),
                     env=dict(os.environ, DEBIAN_FRONTEND="noninteractive"))
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        entry = desktop_entry(f"/usr/share/applications/{APP_ID}.desktop")
        self.assertIn("Game", entry["Categories"].split(";"))
        exe = shutil.which(entry["Exec"], path=SESSION_PATH)
        self.assertEqual(exe, "/usr/games/bopple")

        display = Display()
        self.addCleanup(display.kill)
        game = subprocess.Popen([exe], env=dict(display.env, PATH=SESSION_PATH),
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        self.addCleanup(game.communicate)
        self.addCleanup(game.kill)
        window = wait_for(lambda: game.poll() is not None or display.windows("Bopple"), 10)
        self.assertTrue(window and window is not True, "no window from the installed game")

        def painted():
            shot = display.shot(window[0])
            return shot if kickoff_painted(shot) else None
        shot = wait_for(painted, 5)
        self.assertTrue(shot, "the installed game's first frame was not complete within 5 s")
        self.assertEqual((shot.width, shot.height), (300, 200))


if __name__ == "__main__":
    unittest.main()
