"""A headless GNOME Shell session for end-to-end tests, with the game in it natively (SDL's
Wayland driver): the same face as wsession.Session, so that window_test judges the game the same
way.

GNOME Shell (mutter inside) and the game run as the tests do (root in CI), on a D-Bus bus of the
session's own that activates no services and stands for the system bus too (the shell asks
there for logind and the like, and does without), in a runtime folder and a home of its own that
only their user can write to, its settings read from a key file there (GSETTINGS_BACKEND=keyfile),
never from the machine's user. The shell opens its D-Bus interfaces to tests only in its unsafe
mode, which a small extension of the session's own turns on: windows are then listed, moved,
focused and closed through org.gnome.Shell.Eval, and pixels come from org.gnome.Shell.Screenshot
(a PNG of an area of the screen, as shown: a window is captured with whatever covers it). Keys go
through a session of mutter's org.gnome.Mutter.RemoteDesktop, and the output's scale is set
through org.gnome.Mutter.DisplayConfig.
"""

import json
import os
import subprocess
import sys
import tempfile

import dbus  # python3-dbus

from ksession import BusCompositor, Refused, stop
from wsession import KEY_CODES, START_SECONDS
from xsession import SCREEN_HEIGHT, SCREEN_WIDTH, Picture, wait_for

SOCKET = "wayland-0"
MONITOR = "Meta-0"  # the connector of the shell's virtual monitor
# The shell's answers: an Eval, a screenshot, a monitor configuration.
ANSWER_SECONDS = 20
SHELL_TRIES = 2  # starts of a shell that crashes on its way up
SHELL, MUTTER = "org.gnome.Shell", "org.gnome.Mutter"
REMOTE_DESKTOP, DISPLAY_CONFIG = MUTTER + ".RemoteDesktop", MUTTER + ".DisplayConfig"
EXTENSION = "tests@bopple.org"
# The extension: the shell in its unsafe mode (its D-Bus interfaces open to any caller), and no
# overview at the start, where a session's first start shows it over the desktop. The shell
# tells of the unsafe mode in a banner at the top of the screen: banners are kept back.
EXTENSION_FILES = {
    "metadata.json": json.dumps({"uuid": EXTENSION, "name": "Bopple's tests",
                                 "description": "Lets the tests ask the shell",
                                 "shell-version": ["43"]}),
    "extension.js": """const Main = imports.ui.main;

function init() {}

function enable() {
    Main.messageTray.bannerBlocked = true;
    global.context.unsafe_mode = true;
    if (Main.layoutManager._startingUp) {
        Main.sessionMode.hasOverview = false;
        Main.layoutManager.connect('startup-complete', () => {
            Main.sessionMode.hasOverview = true;
        });
    }
}

function disable() {}
""",
}
# The shell's settings: the extension on, no welcome tour, new windows centred as on KWin's
# session (mutter places them near the top left by default), and no animations: a shot of the
# screen could catch a window as it grows in.
SETTINGS = f"""[org/gnome/shell]
enabled-extensions=['{EXTENSION}']
welcome-dialog-last-shown-version='999'

[org/gnome/mutter]
center-new-windows=true

[org/gnome/desktop/interface]
enable-animations=false
"""
# The shell's scale, in Eval's JavaScript: its stage's pixels to a unit of the compositor's.
SCALE = "imports.gi.St.ThemeContext.get_for_stage(global.stage).scale_factor"
# The windows as Eval gives them, each one object. The shell's units are device pixels here
# (mutter's layout by whole scales, GNOME 43's default); the tests' are the compositor's, those
# of the clients' surfaces, as on sway and KWin: the stage divided by the shell's scale. buffer
# is the main surface, the client area without the title bar that libdecor draws beside it.
LIST_WINDOWS = """(() => {
    const Meta = imports.gi.Meta;
    const scale = SCALE;
    const area = Main.layoutManager.getWorkAreaForMonitor(0);
    const units = r => [r.x / scale, r.y / scale, r.width / scale, r.height / scale];
    return {scale: scale, area: units(area), windows: global.get_window_actors().map(a => {
        const w = a.meta_window;
        return {id: String(w.get_id()), title: w.get_title(), appId: w.get_wm_class(),
                buffer: units(w.get_buffer_rect()), frame: units(w.get_frame_rect()),
                minimized: w.minimized,
                normal: [Meta.WindowType.NORMAL, Meta.WindowType.DIALOG,
                         Meta.WindowType.MODAL_DIALOG].includes(w.window_type)};
    })};
})()""".replace("SCALE", SCALE)
# One window's action: "w" is the window of the id WINDOW; false if it has gone.
ON_WINDOW = """(() => {
    const scale = SCALE;
    const actor = global.get_window_actors().find(a => String(a.meta_window.get_id()) == "WINDOW");
    if (!actor) return false;
    const w = actor.meta_window;
    ACTION;
    return true;
})()""".replace("SCALE", SCALE)
# Every window mutter knows, shown or not, for a diagnosis: a window made but never mapped has no
# actor, and so is not among the views. Its buffer's, its frame's and its actor's sizes in device
# pixels tell a window whose client drew it small from one whose size mutter holds wrong.
ALL_WINDOWS = """global.display.list_all_windows().map(w => { const a = w.get_compositor_private();
    return [String(w.get_id()), w.get_title(), w.window_type, w.showing_on_its_workspace(),
    a != null, w.minimized, [w.get_buffer_rect().width, w.get_buffer_rect().height],
    [w.get_frame_rect().width, w.get_frame_rect().height], a ? [a.width, a.height] : null]; })"""
# Where the pointer waits: in a corner of the work area, away from the windows (and from the
# shell's hot corner, at the top left).
POINTER_PARKED = (20, SCREEN_HEIGHT - 20)
# Ready: started up, and no overview over the desktop.
READY = "!Main.layoutManager._startingUp && !Main.overview.visible"


class ShellRefused(Refused):
    NAME = "GNOME Shell"


class Session(BusCompositor):
    """Its own headless GNOME Shell with one 1024 x 768 virtual monitor; the game is told to use
    SDL's Wayland driver and has no X display."""

    NAME = "GNOME Shell"

    def __init__(self, native=True):
        if not native:
            raise ValueError("the GNOME session runs the game natively only")
        self.native = True
        self.name = None
        self.server = self.bus_daemon = self.bus = self.keyboard = None
        self.size = (SCREEN_WIDTH, SCREEN_HEIGHT)
        # The session's files (the bus's configuration, screenshots) and its runtime folder and
        # home: both root's own, made here, written by no one else.
        self.files = tempfile.mkdtemp(prefix="bopple-gnome-files-")
        self.runtime = tempfile.mkdtemp(prefix="bopple-gnome-")
        self.log_path = os.path.join(self.files, "shell.log")
        self.log = open(self.log_path, "a")
        try:
            self.start()
        except BaseException:
            self.kill()
            raise

    def start(self):
        config = os.path.join(self.runtime, "config")
        data = os.path.join(self.runtime, "data")
        settings = os.path.join(config, "glib-2.0", "settings")
        extension = os.path.join(data, "gnome-shell", "extensions", EXTENSION)
        os.makedirs(settings)
        os.makedirs(extension)
        with open(os.path.join(settings, "keyfile"), "w") as out:
            out.write(SETTINGS)
        for name, text in EXTENSION_FILES.items():
            with open(os.path.join(extension, name), "w") as out:
                out.write(text)
        bus_path = os.path.join(self.runtime, "bus")
        address = f"unix:path={bus_path}"
        base = {k: v for k, v in os.environ.items()
                if k not in ("DISPLAY", "WAYLAND_DISPLAY", "SWAYSOCK", "DBUS_SESSION_BUS_ADDRESS",
                             "DBUS_SYSTEM_BUS_ADDRESS") and not k.startswith("XDG_")}
        base.update(XDG_RUNTIME_DIR=self.runtime, HOME=self.runtime, XDG_CONFIG_HOME=config,
                    XDG_DATA_HOME=data, XDG_CACHE_HOME=os.path.join(self.runtime, "cache"),
                    DBUS_SESSION_BUS_ADDRESS=address)
        self.start_bus(bus_path)
        self.env = dict(base, WAYLAND_DISPLAY=SOCKET, SDL_VIDEODRIVER="wayland")
        self.shell_env = dict(base, DBUS_SYSTEM_BUS_ADDRESS=address, GSETTINGS_BACKEND="keyfile",
                              NO_AT_BRIDGE="1")
        self.start_shell()

    def start_shell(self, tries=SHELL_TRIES):
        """Starts the shell and waits until it is ready. A shell that crashes on its way up (it
        did once in some hundreds of starts, on two loaded cores) is started again; one that
        ends otherwise, or never gets ready, is a failure."""
        width, height = self.size
        self.server = subprocess.Popen(
            ["gnome-shell", "--headless", "--wayland", "--no-x11", "--virtual-monitor",
             f"{width}x{height}"],
            env=self.shell_env, stdin=subprocess.DEVNULL, stdout=self.log, stderr=self.log,
            start_new_session=True)
        wayland = os.path.join(self.runtime, SOCKET)

        def ready():
            if self.server.poll() is not None:
                return True
            if not (os.path.exists(wayland) and self.bus.name_has_owner(SHELL)
                    and self.bus.name_has_owner(REMOTE_DESKTOP)):
                return False
            try:
                return self.eval(READY)
            except ShellRefused:
                return False  # the shell's interface not there yet, or not yet open

        if not wait_for(ready, START_SECONDS) or self.server.poll() is not None:
            if (self.server.poll() or 0) < 0 and tries > 1:
                print(f"GNOME Shell crashed at its start (signal {-self.server.returncode}): "
                      "started again", file=sys.stderr)
                return self.start_shell(tries - 1)
            raise RuntimeError("GNOME Shell did not start:\n" + self.diagnosis())
        self.keyboard = RemoteKeyboard(self.bus)
        # The pointer starts in the middle of the screen, where the game's window will be.
        self.point_at(*POINTER_PARKED)

    def stop_shell(self):
        """Ends the shell (it ends its clients' connections): its remote desktop session first,
        as mutter does not end on SIGTERM while one runs."""
        if self.keyboard:
            self.keyboard.close()
            self.keyboard = None
        stop(self.server)
        self.server = None

    stop_compositor = stop_shell

    # The shell's answers.

    def call(self, name, path, interface, method, signature, *args, timeout=ANSWER_SECONDS):
        try:
            return self.bus.call_blocking(name, path, interface, method, signature, args,
                                          timeout=timeout)
        except dbus.DBusException as e:
            raise ShellRefused(method, str(e), self.diagnosis())

    def diagnosis(self):
        told = super().diagnosis()
        try:  # not through call(), whose refusal asks for a diagnosis
            done, answer = self.bus.call_blocking(SHELL, "/org/gnome/Shell", SHELL, "Eval", "s",
                                                  (ALL_WINDOWS,), timeout=ANSWER_SECONDS)
            windows = answer if done else f"not told ({answer})"
            done, pointer = self.bus.call_blocking(SHELL, "/org/gnome/Shell", SHELL, "Eval", "s",
                                                   ("global.get_pointer()",),
                                                   timeout=ANSWER_SECONDS)
            windows += f"; the pointer (x, y, modifiers) at {pointer}"
            done, scales = self.bus.call_blocking(
                SHELL, "/org/gnome/Shell", SHELL, "Eval", "s",
                (f"[global.display.get_monitor_scale(0), {SCALE}]",), timeout=ANSWER_SECONDS)
            windows += f"; the monitor's scale and the shell's {scales}"
        except (AttributeError, dbus.DBusException) as e:  # no bus yet, or no shell on it
            windows = f"not told ({e})"
        return (f"{told}\nits windows (id, title, type, showing, with an actor, minimized, size, "
                f"its frame's size, its actor's size): {windows}")

    def eval(self, code):
        """What the JavaScript expression code gives, inside the shell."""
        done, answer = self.call(SHELL, "/org/gnome/Shell", SHELL, "Eval", "s", code)
        if not done:
            raise ShellRefused("Eval", answer or "not in its unsafe mode", self.diagnosis())
        return json.loads(answer) if answer else None

    def on_window(self, window, action):
        """Runs the action on the window; False if the window has gone."""
        return self.eval(ON_WINDOW.replace("WINDOW", window).replace("ACTION", action))

    # The windows, named by mutter's ids for them.

    def state(self):
        return self.eval(LIST_WINDOWS)

    def views(self):
        """The windows shown: mutter lists a window before its first frame, 0 x 0."""
        return [v for v in self.state()["windows"] if v["normal"] and v["buffer"][2]]

    def view(self, window):
        return next((v for v in self.views() if v["id"] == window), None)

    def windows(self, name):
        return [v["id"] for v in self.views() if v["title"] == name and not v["minimized"]]

    def all_named(self, name):
        return [(v["id"], v["buffer"][2], v["buffer"][3]) for v in self.views()
                if v["title"] == name]

    def geometry(self, window):
        view = self.view(window)
        if not view:
            raise ShellRefused("geometry", "no such window", self.diagnosis())
        return tuple(view["buffer"])

    def centred(self, window):
        """Where the window's client area is with its frame (title bar and all) centred in the
        work area, the screen below the shell's top bar."""
        state = self.state()
        view = next(v for v in state["windows"] if v["id"] == window)
        left, top, width, height = state["area"]
        x, y, frame_width, frame_height = view["frame"]
        return (left + (width - frame_width) // 2 + view["buffer"][0] - x,
                top + (height - frame_height) // 2 + view["buffer"][1] - y)

    def window_name(self, window):
        return self.view(window)["title"]

    def wm_class(self, window):
        """The app id, which mutter keeps as the window's class."""
        app_id = self.view(window)["appId"]
        return app_id, app_id

    def icons(self, window):
        return None  # natively SDL 2.26 offers none: the desktop entry's, by the app id

    def move(self, window, x, y):
        """Puts the window's client area at (x, y) of the work area, in the compositor's units:
        below the top bar, which a shot of the screen would show over the window."""
        view = self.view(window)
        if not view:
            raise ShellRefused("move", "no such window", self.diagnosis())
        area = self.state()["area"]
        frame_x = area[0] + x - (view["buffer"][0] - view["frame"][0])
        frame_y = area[1] + y - (view["buffer"][1] - view["frame"][1])
        self.on_window(window, f"w.move_frame(true, {frame_x} * scale, {frame_y} * scale)")

    def focus(self, window):
        if not self.on_window(window, "w.activate(global.get_current_time())"):
            raise ShellRefused("focus", "no such window", self.diagnosis())

    def request_close(self, window):
        """What the window's close button does: the toplevel's close request."""
        if not self.on_window(window, "w.delete(global.get_current_time())"):
            raise ShellRefused("close", "no such window", self.diagnosis())

    # The output.

    def unfocus(self):
        """No window has the keyboard, as when the player clicks the desktop."""
        self.eval("(global.display.unset_input_focus(global.get_current_time()), true)")

    def set_scale(self, scale):
        """The monitor's scale, as the display settings set it, while the game runs. mutter
        offers a scale only where the monitor at that scale is large enough (2 not at 1024 x
        768): then the shell is started again, with no game running, on a monitor of scale
        times the size."""
        if not self.apply_scale(scale):
            self.size = (SCREEN_WIDTH * int(scale), SCREEN_HEIGHT * int(scale))
            self.restart_shell()
            if not self.apply_scale(scale):
                raise ShellRefused("scale", f"mutter offers no scale {scale} at {self.size}",
                                   self.diagnosis())

    def set_resolution(self, width, height):
        """The monitor at width x height: the shell started again at that size, with no game
        running (the virtual monitor has the one size it was started with)."""
        self.size = (width, height)
        self.restart_shell()

    def restart_shell(self):
        self.stop_shell()
        self.start_shell()

    def apply_scale(self, scale):
        """The scale applied, if mutter offers it on the monitor's mode; False if not."""
        serial, monitors, _, _ = self.call(MUTTER + ".DisplayConfig",
                                           "/org/gnome/Mutter/DisplayConfig", DISPLAY_CONFIG,
                                           "GetCurrentState", "")
        _, modes, _ = next(m for m in monitors if m[0][0] == MONITOR)
        mode = next(m for m in modes if m[6].get("is-current"))
        offered = [s for s in mode[5] if abs(s - scale) < 0.01]
        if not offered:
            return False
        self.call(MUTTER + ".DisplayConfig", "/org/gnome/Mutter/DisplayConfig", DISPLAY_CONFIG,
                  "ApplyMonitorsConfig", "uua(iiduba(ssa{sv}))a{sv}", serial, 1,  # temporary
                  [(0, 0, dbus.Double(offered[0]), 0, True, [(MONITOR, mode[0], {})])],
                  dbus.Dictionary({}, signature="sv"))
        return bool(wait_for(lambda: self.eval(SCALE) == round(scale), ANSWER_SECONDS))

    # Pixels.

    def shot(self, window, timeout=20):
        """The window's client area as the screen shows it, at the monitor's device pixels:
        larger on a scaled one."""
        x, y, width, height = self.geometry(window)
        path = os.path.join(self.files, "shot.png")
        done, _ = self.call(SHELL + ".Screenshot", "/org/gnome/Shell/Screenshot",
                            SHELL + ".Screenshot", "ScreenshotArea", "iiiibs", int(x), int(y),
                            int(width), int(height), False, path, timeout=timeout)
        if not done:
            raise ShellRefused("ScreenshotArea", "no screenshot", self.diagnosis())
        data = subprocess.run(["convert", path, "ppm:-"], check=True, capture_output=True,
                              timeout=timeout).stdout
        return Picture.from_ppm(data)

    # Clicks.

    def click(self, window, x, y):
        """A left click at (x, y) in the window, in the compositor's units: the pointer put there
        by the shell (RemoteDesktop places it only on a screencast stream), the button pressed
        and released through RemoteDesktop."""
        left, top, _, _ = self.geometry(window)
        self.point_at(left + x, top + y)
        self.keyboard.click()

    def point_at(self, x, y):
        """The pointer put at (x, y), in the compositor's units."""
        place = f"[Math.trunc({x} * {SCALE}), Math.trunc({y} * {SCALE})]"  # the warp's ints
        self.eval(f"imports.gi.Clutter.get_default_backend().get_default_seat().warp_pointer("
                  f"...{place})")
        # The warp is done on the shell's input thread: the step that gives the pointer its
        # focus there would otherwise be made from where the pointer was.
        there = f"(p => p[0] == {place}[0] && p[1] == {place}[1])(global.get_pointer())"
        if not wait_for(lambda: self.eval(there), ANSWER_SECONDS):
            raise ShellRefused("warp_pointer", f"the pointer not at ({x}, {y})", self.diagnosis())
        self.keyboard.step()  # the pointer's focus follows a motion, not a warp


class RemoteKeyboard:
    """A session of mutter's RemoteDesktop: keys by their Linux input codes, and the pointer's
    left button."""

    LEFT_BUTTON = 0x110  # BTN_LEFT

    def __init__(self, bus):
        self.bus = bus
        self.path = self.call("/org/gnome/Mutter/RemoteDesktop", REMOTE_DESKTOP, "CreateSession",
                              "")
        self.call(self.path, REMOTE_DESKTOP + ".Session", "Start", "")
        # The session's keyboard and pointer each join the seat at their first event, which is
        # lost: until then the seat offers the game no keyboard (a key went missing) or no
        # pointer (a click's press went missing, its release came). A harmless key and a step
        # there and back go first.
        self.key(KEY_CODES["Shift_L"], True)
        self.key(KEY_CODES["Shift_L"], False)
        self.step()

    def call(self, path, interface, method, signature, *args):
        return self.bus.call_blocking(REMOTE_DESKTOP, path, interface, method, signature, args,
                                      timeout=ANSWER_SECONDS)

    def key(self, code, pressed):
        self.call(self.path, REMOTE_DESKTOP + ".Session", "NotifyKeyboardKeycode", "ub", code,
                  pressed)

    def step(self):
        """The pointer a pixel across and back."""
        for dx in (1, -1):
            self.call(self.path, REMOTE_DESKTOP + ".Session", "NotifyPointerMotionRelative",
                      "dd", float(dx), 0.0)

    def click(self):
        for pressed in (True, False):
            self.call(self.path, REMOTE_DESKTOP + ".Session", "NotifyPointerButton", "ib",
                      self.LEFT_BUTTON, pressed)

    def close(self):
        try:
            self.call(self.path, REMOTE_DESKTOP + ".Session", "Stop", "")
        except dbus.DBusException:
            pass  # ended with the shell
