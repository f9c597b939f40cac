"""A headless KWin session for end-to-end tests, with the game in it natively (SDL's Wayland
driver): the same face as wsession.Session, so that window_test judges the game the same way.

KWin and the game run as the tests do (root in CI), on a D-Bus session bus of the session's own
that activates no services, in a runtime folder and a home of its own that only their user can
write to. Keys and clicks go through KWin's fake input (org_kde_kwin_fake_input), spoken to over
the Wayland socket by the small client below; KWin offers it to every client only with
KWIN_WAYLAND_NO_PERMISSION_CHECKS set, and offers an unprivileged KWin's fake input to a root
client not at all. Pixels come from KWin's ScreenShot2 interface, the window's own capture at
the output's device pixels. The windows are listed, moved, focused and closed by KWin scripts,
each loaded for one question; a script's answer is the line it prints into KWin's log.

/usr/bin/kwin_wayland carries a file capability (cap_sys_resource), which a container may refuse
to run ("Operation not permitted"): the session runs a plain copy of it, which must keep the
name kwin_wayland, or KWin's own Qt platform plugin declines to load.
"""

import json
import os
import re
import shutil
import signal
import socket
import struct
import subprocess
import tempfile
import threading
import time

import dbus  # python3-dbus

from wsession import START_SECONDS, STOP_SECONDS, Compositor, VirtualInput
from xsession import SCREEN_HEIGHT, SCREEN_WIDTH, Picture, wait_for

KWIN = "/usr/bin/kwin_wayland"
SOCKET = "wayland-0"
# KWin's answers: a capture or a script's printed line.
ANSWER_SECONDS = 20
# A session bus that lets its user in and starts nothing on demand (no service folders), so
# that nothing outlives the session.
BUS_CONFIG = """<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-BUS Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:path={path}</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
"""
# KWin's settings, read from the session's own folder, never from the machine's user: new
# windows centred, as on a stacking desktop's first start.
KWINRC = """[Windows]
Placement=Centered
"""
# KWin calls a second window of the same title "Bopple <2>"; the title the game gave is the
# rest.
CAPTION_SUFFIX = re.compile(r" <\d+>$")
# The windows a script lists: each as one JSON object, its client area in the compositor's
# units (the game's window has no decoration, so its buffer is its client area).
LIST_WINDOWS = """
var found = [];
var clients = workspace.clientList();
for (var i = 0; i < clients.length; i++) {
    var c = clients[i];
    if (!(c.normalWindow || c.dialog)) continue;
    var b = c.bufferGeometry;
    found.push({id: c.internalId.toString(), caption: c.caption, x: b.x, y: b.y,
                width: b.width, height: b.height, appId: String(c.resourceClass),
                minimized: c.minimized, pid: c.pid});
}
print("MARKER " + JSON.stringify(found));
"""
# One window's action: "c" is the window of the id WINDOW (or null, if it has gone).
ON_WINDOW = """
var c = null;
var clients = workspace.clientList();
for (var i = 0; i < clients.length; i++) {
    if (clients[i].internalId.toString() == "WINDOW") c = clients[i];
}
if (c) { ACTION }
print("MARKER " + JSON.stringify(c != null));
"""


class Refused(subprocess.CalledProcessError):
    """The compositor did not do or answer what it was asked (a window gone, as callers expect,
    or the compositor itself): what became of the question, with its state and log."""

    NAME = "the compositor"

    def __init__(self, what, detail, diagnosis):
        super().__init__(1, what, "", detail)
        self.diagnosis = diagnosis

    def __str__(self):
        return f"{self.NAME}: {self.cmd}: {self.stderr}\n{self.diagnosis}"


class KWinRefused(Refused):
    NAME = "KWin"


class BusCompositor(Compositor):
    """What a compositor's session on a D-Bus bus of its own shares (KWin's, GNOME Shell's): the
    game run as it is, its bus, the end of it all, and the compositor's state and log for a
    failure. A session gives NAME, stop_compositor(), runtime, files, log and log_path, and starts
    its bus with start_bus."""

    def wrap(self, command):
        return list(command)

    def kill(self):
        self.stop_compositor()
        if self.bus:
            self.bus.close()
            self.bus = None
        stop(self.bus_daemon)
        shutil.rmtree(self.runtime, ignore_errors=True)
        shutil.rmtree(self.files, ignore_errors=True)
        self.log.close()

    def start_bus(self, bus_path):
        """Starts the session's bus daemon, listening at bus_path, and connects to it. The socket
        is there a moment before the daemon listens on it: a connection refused is tried again."""
        bus_config = os.path.join(self.files, "bus.conf")
        with open(bus_config, "w") as out:
            out.write(BUS_CONFIG.format(path=bus_path))
        self.bus_daemon = subprocess.Popen(
            ["dbus-daemon", f"--config-file={bus_config}", "--nofork", "--nopidfile"],
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=self.log,
            start_new_session=True)

        def connected():
            if self.bus_daemon.poll() is not None:
                return True
            try:
                return dbus.bus.BusConnection(f"unix:path={bus_path}")
            except dbus.DBusException:
                return None  # not listening yet

        self.bus = wait_for(connected, START_SECONDS)
        if self.bus_daemon.poll() is not None or not self.bus:
            self.bus = None
            raise RuntimeError("the session bus did not start:\n" + self.diagnosis())

    def diagnosis(self):
        """The session's state and the compositor's log, for a test that could not reach it."""
        status = self.server.poll() if self.server else "not started"
        try:
            with open(self.log_path, errors="replace") as log:
                text = log.read()[-6000:]
        except OSError as e:
            text = str(e)
        return f"{self.NAME} status {status}\n{self.NAME}'s log (its end):\n{text}"


class Session(BusCompositor):
    """Its own headless KWin with one 1024 x 768 virtual output; the game is told to use SDL's
    Wayland driver and has no X display."""

    NAME = "KWin"

    def __init__(self, native=True):
        if not native:
            raise ValueError("the KWin session runs the game natively only")
        self.native = True
        self.name = None
        self.server = self.bus_daemon = self.keyboard = self.outputs = self.bus = None
        # The session's files (the bus's configuration, KWin's copy, the scripts) and its
        # runtime folder and home: both root's own, made here, written by no one else.
        self.files = tempfile.mkdtemp(prefix="bopple-kwin-files-")
        self.runtime = tempfile.mkdtemp(prefix="bopple-kwin-")
        # KWin's and its bus's own words, appended (never overwritten by a reader's seek), read
        # by the scripts' answers and kept for a failure.
        self.log_path = os.path.join(self.files, "kwin.log")
        self.log = open(self.log_path, "a")
        self.log_read = 0
        try:
            self.start()
        except BaseException:
            self.kill()
            raise

    def start(self):
        config = os.path.join(self.runtime, "config")
        os.mkdir(config)
        with open(os.path.join(config, "kwinrc"), "w") as out:
            out.write(KWINRC)
        bus_path = os.path.join(self.runtime, "bus")
        base = {k: v for k, v in os.environ.items()
                if k not in ("DISPLAY", "WAYLAND_DISPLAY", "SWAYSOCK", "XDG_RUNTIME_DIR",
                             "DBUS_SESSION_BUS_ADDRESS") and not k.startswith("XDG_")}
        base.update(XDG_RUNTIME_DIR=self.runtime, HOME=self.runtime, XDG_CONFIG_HOME=config,
                    XDG_DATA_HOME=os.path.join(self.runtime, "data"),
                    XDG_CACHE_HOME=os.path.join(self.runtime, "cache"),
                    DBUS_SESSION_BUS_ADDRESS=f"unix:path={bus_path}")
        self.start_bus(bus_path)
        self.env = dict(base, WAYLAND_DISPLAY=SOCKET, SDL_VIDEODRIVER="wayland")
        self.kwin = os.path.join(self.files, "kwin_wayland")
        shutil.copy(KWIN, self.kwin)  # the copy has no file capabilities
        self.start_kwin(SCREEN_WIDTH, SCREEN_HEIGHT)

    def start_kwin(self, width, height):
        self.server = subprocess.Popen(
            [self.kwin, "--virtual", "--no-lockscreen", "--no-global-shortcuts",
             "--no-kactivities", "--socket", SOCKET, "--width", str(width),
             "--height", str(height)],
            env=dict(self.env, KWIN_WAYLAND_NO_PERMISSION_CHECKS="1",
                     KWIN_SCREENSHOT_NO_PERMISSION_CHECKS="1",
                     # The scripts' print() reaches KWin's log only with this category on.
                     QT_LOGGING_RULES="kwin_scripting.debug=true"),
            stdin=subprocess.DEVNULL, stdout=self.log, stderr=self.log, start_new_session=True)
        wayland = os.path.join(self.runtime, SOCKET)
        if not wait_for(lambda: self.server.poll() is not None or (
                os.path.exists(wayland) and self.bus.name_has_owner("org.kde.KWin") and
                self.bus.name_has_owner("org.kde.KWin.ScreenShot2")), START_SECONDS) \
                or self.server.poll() is not None:
            raise RuntimeError("KWin did not start:\n" + self.diagnosis())
        self.keyboard = FakeInput(wayland)
        self.outputs = OutputManagement(wayland)

    def stop_kwin(self):
        """Ends KWin (it ends its clients' connections), and whatever is left of its process
        group at once."""
        for client in (self.keyboard, self.outputs):
            if client:
                client.close()
        self.keyboard = self.outputs = None
        stop(self.server)
        self.server = None

    stop_compositor = stop_kwin

    def set_resolution(self, width, height):
        """The output at width x height, at the scale it had. KWin's virtual output has the one
        size it was started with: KWin is started again, with no game running."""
        scale = self.outputs.scale
        self.stop_kwin()
        self.start_kwin(width, height)
        if scale != 1:
            self.set_scale(scale)


    # Scripts: each loaded, run and unloaded for one answer, the line it prints after MARKER.

    def script(self, source):
        marker = f"bopple-{time.monotonic_ns()}"
        path = os.path.join(self.files, marker + ".js")
        with open(path, "w") as out:
            out.write(source.replace("MARKER", marker))
        try:
            if self.call("/Scripting", "org.kde.kwin.Scripting", "loadScript", "ss",
                         path, marker) < 0:
                raise KWinRefused("loadScript", "KWin did not load the script",
                                  self.diagnosis())
            # start() runs the scripts loaded and not yet running.
            self.call("/Scripting", "org.kde.kwin.Scripting", "start", "")
            line = wait_for(lambda: self.log_line(marker + " "), ANSWER_SECONDS, step=0.01)
            self.call("/Scripting", "org.kde.kwin.Scripting", "unloadScript", "s", marker)
        except dbus.DBusException as e:
            raise KWinRefused("script", f"KWin did not answer: {e}", self.diagnosis())
        finally:
            os.unlink(path)
        if not line:
            raise KWinRefused("script", "the script printed nothing", self.diagnosis())
        return json.loads(line.split(marker + " ", 1)[1])

    def call(self, path, interface, method, signature, *args, timeout=ANSWER_SECONDS):
        """A method of KWin's, called by its exact signature (loadScript has two)."""
        return self.bus.call_blocking("org.kde.KWin", path, interface, method, signature, args,
                                      timeout=timeout)

    def log_line(self, start):
        """The first line of KWin's log, since the last one found, that holds start."""
        with open(self.log_path, "rb") as log:
            log.seek(self.log_read)
            text = log.read()
        at = text.find(start.encode())
        end = text.find(b"\n", at)
        if at < 0 or end < 0:  # not there, or not all written yet
            return None
        self.log_read += end + 1
        return text[at:end].decode(errors="replace")

    def on_window(self, window, action):
        """Runs the script's action on the window; False if the window has gone."""
        return self.script(ON_WINDOW.replace("WINDOW", window).replace("ACTION", action))

    # The windows, named by KWin's ids for them.

    def views(self):
        return [dict(v, caption=CAPTION_SUFFIX.sub("", v["caption"]))
                for v in self.script(LIST_WINDOWS)]

    def view(self, window):
        return next((v for v in self.views() if v["id"] == window), None)

    def windows(self, name):
        return [v["id"] for v in self.views() if v["caption"] == name and not v["minimized"]]

    def all_named(self, name):
        return [(v["id"], v["width"], v["height"]) for v in self.views() if v["caption"] == name]

    def geometry(self, window):
        view = self.view(window)
        if not view:
            raise KWinRefused("geometry", "no such window", self.diagnosis())
        return view["x"], view["y"], view["width"], view["height"]

    def window_name(self, window):
        return self.view(window)["caption"]

    def wm_class(self, window):
        """The app id, which KWin keeps as the window's class."""
        app_id = self.view(window)["appId"]
        return app_id, app_id

    def icons(self, window):
        return None  # natively SDL 2.26 offers none: the desktop entry's, by the app id

    def move(self, window, x, y):
        """Puts the window's top left at (x, y), in the compositor's units."""
        self.on_window(window, f"var g = c.frameGeometry; c.frameGeometry = "
                       f"{{x: {int(x)}, y: {int(y)}, width: g.width, height: g.height}};")

    def focus(self, window):
        if not self.on_window(window, "workspace.activeClient = c;"):
            raise KWinRefused("focus", "no such window", self.diagnosis())

    def request_close(self, window):
        """What the window's close button does: the toplevel's close request."""
        if not self.on_window(window, "c.closeWindow();"):
            raise KWinRefused("close", "no such window", self.diagnosis())

    def set_scale(self, scale):
        if not self.outputs.set_scale(scale):
            raise KWinRefused("scale", f"KWin did not apply the scale {scale}",
                              self.diagnosis())

    # Pixels.

    def shot(self, window, timeout=20):
        """The window as KWin captures it: at the output's scale, larger on a scaled one. KWin
        writes the raw image into a pipe, and says in its answer its size, stride and format."""
        read_end, write_end = os.pipe()
        chunks = []
        reader = threading.Thread(target=lambda: chunks.extend(
            iter(lambda: os.read(read_end, 1 << 20), b"")), daemon=True)
        reader.start()
        try:
            try:
                info = self.call("/org/kde/KWin/ScreenShot2", "org.kde.KWin.ScreenShot2",
                                 "CaptureWindow", "sa{sv}h", window,
                                 {"native-resolution": dbus.Boolean(True)},
                                 dbus.types.UnixFd(write_end), timeout=timeout)
            finally:
                os.close(write_end)  # KWin has its own copy; the reader sees the end after it
        except dbus.DBusException as e:  # a window gone among them
            raise KWinRefused("CaptureWindow", str(e), self.diagnosis())
        finally:
            reader.join(timeout)
            if not reader.is_alive():
                os.close(read_end)
        if reader.is_alive():
            raise subprocess.TimeoutExpired("CaptureWindow", timeout)
        data = b"".join(chunks)
        width, height, stride = int(info["width"]), int(info["height"]), int(info["stride"])
        # QImage's 32-bit formats (RGB32 4, ARGB32 5, ARGB32_Premultiplied 6) lie in memory as
        # B, G, R, A on a little-endian machine.
        if int(info["format"]) not in (4, 5, 6) or len(data) < stride * height:
            raise KWinRefused("CaptureWindow", f"an image not read here: {dict(info)}, "
                              f"{len(data)} bytes", self.diagnosis())
        rgb = bytearray(width * height * 3)
        for y in range(height):
            row = data[y * stride:y * stride + width * 4]
            line = slice(y * width * 3, (y + 1) * width * 3)
            rgb[line.start:line.stop:3] = row[2::4]
            rgb[line.start + 1:line.stop:3] = row[1::4]
            rgb[line.start + 2:line.stop:3] = row[0::4]
        return Picture(width, height, bytes(rgb))

    # Clicks.

    def click(self, window, x, y):
        """A left click at (x, y) in the window, in the compositor's units."""
        left, top, _, _ = self.geometry(window)
        self.keyboard.click(left + x, top + y)


def stop(process):
    """Ends a process of the session's and its process group: asked first, then at once."""
    if not process:
        return
    for sig in (signal.SIGTERM, signal.SIGKILL):
        try:
            os.killpg(process.pid, sig)
        except ProcessLookupError:
            break
        try:
            process.wait(STOP_SECONDS)
            break
        except subprocess.TimeoutExpired:
            pass
    process.wait()


class WaylandClient(VirtualInput):
    """A bare client of the compositor's globals, in the wire format of wsession.VirtualInput."""

    def __init__(self, path):  # VirtualInput's own binds what sway offers: not called
        self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.sock.connect(path)
        self.last_id, self.buffer, self.time = self.DISPLAY, b"", 0
        self.registry = self.new_id()
        self.send(self.DISPLAY, 1, self.uint(self.registry))  # get_registry
        self.globals = {}
        for sender, opcode, body in self.roundtrip():
            if sender == self.registry and opcode == 0:  # global: name, interface, version
                name, length = struct.unpack_from("=II", body)
                self.globals.setdefault(body[8:8 + length - 1].decode(), name)

    def bind_global(self, interface, version):
        return self.bind(self.registry, self.globals, interface, version)


class FakeInput(WaylandClient):
    """KWin's org_kde_kwin_fake_input: keys by their Linux input codes, and a pointer placed in
    the compositor's units."""

    LEFT_BUTTON = 0x110  # BTN_LEFT

    def __init__(self, path):
        super().__init__(path)
        self.fake = self.bind_global("org_kde_kwin_fake_input", 4)  # keyboard_key came in 4
        self.send(self.fake, 0, self.string("bopple-tests") + self.string("end-to-end tests"))
        list(self.roundtrip())

    def key(self, code, pressed):
        self.send(self.fake, 10, self.uint(code) + self.uint(int(pressed)))  # keyboard_key
        list(self.roundtrip())

    def click(self, x, y):
        self.send(self.fake, 9, self.fixed(x) + self.fixed(y))  # pointer_motion_absolute
        for pressed in (1, 0):
            self.send(self.fake, 2, self.uint(self.LEFT_BUTTON) + self.uint(pressed))  # button
            list(self.roundtrip())

    @staticmethod
    def fixed(value):
        return struct.pack("=i", round(value * 256))


class OutputManagement(WaylandClient):
    """The output's scale set over kde_output_management_v2, as the desktop's display settings
    do (kscreen-doctor's setters crash in a headless session)."""

    def __init__(self, path):
        super().__init__(path)
        self.manager = self.bind_global("kde_output_management_v2", 1)
        self.device = self.bind_global("kde_output_device_v2", 1)  # the one output
        self.scale = 1
        list(self.roundtrip())

    def set_scale(self, scale):
        """True once KWin says it applied the new scale, False if it says it failed."""
        config = self.new_id()
        self.send(self.manager, 0, self.uint(config))  # create_configuration
        self.send(config, 4, self.uint(self.device) + struct.pack("=i", round(scale * 256)))
        self.send(config, 5, b"")  # apply
        end = time.monotonic() + ANSWER_SECONDS
        while time.monotonic() < end:
            for sender, opcode, _ in self.roundtrip():
                if sender == config:  # applied (0) or failed (1)
                    self.send(config, 6, b"")  # destroy
                    if opcode == 0:
                        self.scale = scale
                    return opcode == 0
            time.sleep(0.01)
        raise RuntimeError(f"KWin said nothing of the scale {scale}")
