"""A real Wayland session for end-to-end tests: headless sway, the game in it, natively or through
Xwayland, its keys and its pixels. The same face as xsession.Display, so that window_test judges
the game the same way on both.

sway refuses to run as root: as root, the compositor, the game and grim run as nobody, in a
runtime folder of the session's own. Keys go through one virtual keyboard
(zwp_virtual_keyboard_v1) that stays open for the whole session, spoken to over the Wayland
socket by the small client below: a keyboard made per key (wtype) loses its first key. Clicks go
through a virtual pointer (zwlr_virtual_pointer_v1) of the same client.
"""

import array
import glob
import inspect
import json
import os
import pwd
import shutil
import signal
import socket
import struct
import subprocess
import sys
import tempfile

from xsession import SCREEN_HEIGHT, SCREEN_WIDTH, Picture, icons_of, wait_for

OUTPUT = "HEADLESS-1"
UNPRIVILEGED = "nobody"  # whom the session runs as, when the tests run as root
CONFIG = f"""output {OUTPUT} resolution {SCREEN_WIDTH}x{SCREEN_HEIGHT}
default_border none
default_floating_border none
# The game's window and its box float, as a stacking desktop shows them; tiled, the field would
# sit at the top left of a window as large as the screen.
for_window [title="^Bopple$"] floating enable
# The pointer's arrow is drawn into the output, and so into grim's shots (once the scale has
# changed, wherever the pointer rests): hidden, but for a moment after it moves.
seat * hide_cursor 100
"""
START_SECONDS = 20
STOP_SECONDS = 5
# sway's IPC (the i3 protocol): its magic, the message types the tests send, and how long they
# wait for an answer.
IPC_MAGIC = b"i3-ipc"
IPC_TYPES = {None: 0, "get_outputs": 3, "get_tree": 4}
IPC_SECONDS = 20

# The keys the tests use, by their X names, as Linux input codes.
KEY_CODES = {"w": 17, "s": 31, "Up": 103, "Down": 108, "Return": 28, "Escape": 1,
             "Shift_L": 42}
KEYMAP = b"""xkb_keymap {
  xkb_keycodes { include "evdev+aliases(qwerty)" };
  xkb_types { include "complete" };
  xkb_compat { include "complete" };
  xkb_symbols { include "pc+us+inet(evdev)" };
};
"""


def receive(connection, size):
    """Exactly size bytes from a stream socket."""
    data = b""
    while len(data) < size:
        more = connection.recv(size - len(data))
        if not more:
            raise ConnectionError("sway closed the connection")
        data += more
    return data


class SwayRefused(subprocess.CalledProcessError):
    """sway refused a command or did not answer (as swaymsg fails): for a window that has gone,
    as callers expect, or for sway itself; its message says what sway said, or what became of
    the question, and whether sway is still there, with sway's log."""

    def __init__(self, status, args, out, err, diagnosis):
        super().__init__(status, args, out, err)
        self.diagnosis = diagnosis

    def __str__(self):
        return f"{super().__str__()}: {self.stderr}{self.output}\n{self.diagnosis}"


class Compositor:
    """What every compositor's session shares: a screenshot kept as a PNG, and keys by their X
    names through the session's keyboard, whose key(code, pressed) takes a Linux input code. A
    session gives shot(window) and keyboard."""

    def save(self, window, path):
        picture = self.shot(window)
        subprocess.run(["convert", "ppm:-", path], check=True, timeout=20,
                       input=b"P6 %d %d 255\n" % (picture.width, picture.height) + picture.pixels)

    def key_down(self, *keys):
        for key in keys:
            self.keyboard.key(KEY_CODES[key], True)

    def key_up(self, *keys):
        for key in keys:
            self.keyboard.key(KEY_CODES[key], False)

    def tap(self, key):
        self.key_down(key)
        self.key_up(key)


class Session(Compositor):
    """Its own headless sway with one 1024 x 768 output. With native True the game is told to use
    SDL's Wayland driver and has no X display; else it has Xwayland's, as SDL prefers X11."""

    def __init__(self, native=True):
        self.native = native
        self.user = None if os.getuid() else pwd.getpwnam(UNPRIVILEGED)
        # Two folders: the session's files (sway's config, the game's copy), the tests' own,
        # which its user can read and not change; and the runtime folder, its user's, where the
        # tests write nothing.
        self.files = tempfile.mkdtemp(prefix="bopple-wayland-files-")
        os.chmod(self.files, 0o755)
        config = os.path.join(self.files, "config")
        with open(config, "w") as out:
            out.write(CONFIG)
        self.runtime = tempfile.mkdtemp(prefix="bopple-wayland-")
        if self.user:
            os.chown(self.runtime, self.user.pw_uid, self.user.pw_gid)
        base = {k: v for k, v in os.environ.items()
                if k not in ("DISPLAY", "WAYLAND_DISPLAY", "SWAYSOCK", "XDG_RUNTIME_DIR")}
        base.update(XDG_RUNTIME_DIR=self.runtime, HOME=self.runtime)
        # sway's and its Xwayland's own words, kept for a failure.
        self.log = tempfile.TemporaryFile(mode="w+")
        self.server = subprocess.Popen(
            self.as_user(["sway", "-c", config]),
            env=dict(base, WLR_BACKENDS="headless", WLR_LIBINPUT_NO_DEVICES="1",
                     WLR_RENDERER="pixman"),
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=self.log,
            start_new_session=True)
        found = wait_for(lambda: self.server.poll() is not None or self.sockets(), START_SECONDS)
        if found is True or not found:
            self.kill()
            raise RuntimeError("sway did not start")
        wayland, ipc = found
        self.env = dict(base, WAYLAND_DISPLAY=wayland, SWAYSOCK=ipc)
        self.keyboard = VirtualInput(os.path.join(self.runtime, wayland))
        if native:
            self.env["SDL_VIDEODRIVER"] = "wayland"
        else:
            self.env["DISPLAY"] = self.xwayland_display()
        self.name = self.env.get("DISPLAY")

    def sockets(self):
        wayland = [os.path.basename(p) for p in glob.glob(os.path.join(self.runtime, "wayland-*"))
                   if not p.endswith(".lock")]
        ipc = glob.glob(os.path.join(self.runtime, "sway-ipc.*.sock"))
        return (wayland[0], ipc[0]) if wayland and ipc else None

    def xwayland_display(self):
        """The X display sway's Xwayland serves, as sway tells the programs it starts."""
        path = os.path.join(self.runtime, "display")
        self.msg("exec", f"echo $DISPLAY > {path}.new && mv {path}.new {path}")
        def written():
            if os.path.exists(path):
                with open(path) as name:
                    return name.read().strip()
            return None

        name = wait_for(written, START_SECONDS)
        if not name:
            raise RuntimeError("sway has no Xwayland display")
        return name

    def as_user(self, command):
        """command, run as the session's user."""
        if not self.user:
            return list(command)
        return ["setpriv", f"--reuid={self.user.pw_uid}", f"--regid={self.user.pw_gid}",
                "--clear-groups", "--", *command]

    def wrap(self, command):
        """The game's command line in this session: as its user, from a copy the user can read
        (the build tree may be closed to others)."""
        if not self.user:
            return list(command)
        exe = os.path.join(self.files, os.path.basename(command[0]))
        if not os.path.exists(exe):
            shutil.copy(command[0], exe)
            os.chmod(exe, 0o755)
        return self.as_user([exe, *command[1:]])

    def kill(self):
        if getattr(self, "keyboard", None):
            self.keyboard.close()
            self.keyboard = None
        # sway ends its Xwayland, which takes its lock file and socket with it; whatever is
        # left of the session's process group then goes at once.
        for sig in (signal.SIGTERM, signal.SIGKILL):
            try:
                os.killpg(self.server.pid, sig)
            except ProcessLookupError:
                break
            try:
                self.server.wait(STOP_SECONDS)
            except subprocess.TimeoutExpired:
                pass
        self.server.wait()
        shutil.rmtree(self.runtime, ignore_errors=True)
        shutil.rmtree(self.files, ignore_errors=True)
        self.log.close()

    def diagnosis(self):
        """The session's state and sway's log, for a test that could not reach it."""
        self.log.seek(0)
        return (f"sway status {self.server.poll()}, display {self.name}\n"
                f"sway's log:\n{self.log.read()}")

    def msg(self, *command, kind=None):
        """What swaymsg -r would print, parsed: sway's answer to a command (its words joined by
        spaces, as swaymsg joins them) or to a question of kind (get_tree, get_outputs), asked
        over sway's IPC socket by the tests themselves. swaymsg gives up after 3 s without an
        answer, which sway took once on two loaded cores; this waits IPC_SECONDS, and forks
        nothing (the tests ask the tree many times a second)."""
        payload = " ".join(command).encode()
        words = ["swaymsg", "-r"] + (["-t", kind] if kind else []) + list(command)
        try:
            with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as ipc:
                ipc.settimeout(IPC_SECONDS)
                ipc.connect(self.env["SWAYSOCK"])
                ipc.sendall(IPC_MAGIC + struct.pack("=II", len(payload), IPC_TYPES[kind])
                            + payload)
                header = receive(ipc, len(IPC_MAGIC) + 8)
                length, _ = struct.unpack("=II", header[len(IPC_MAGIC):])
                answer = receive(ipc, length).decode()
        except (OSError, ConnectionError) as e:  # socket.timeout is an OSError
            raise SwayRefused(1, words, "", f"sway did not answer: {e!r}", self.diagnosis())
        reply = json.loads(answer) if answer.strip() else None
        if kind is None and any(not result.get("success", True) for result in reply or []):
            raise SwayRefused(2, words, answer, "", self.diagnosis())
        return reply

    def set_scale(self, scale):
        self.msg("output", OUTPUT, "scale", str(scale))

    def set_resolution(self, width, height):
        self.msg("output", OUTPUT, "resolution", f"{width}x{height}")

    def move(self, window, x, y):
        """Puts the floating window's top left at (x, y), in the compositor's units."""
        self.msg(f"[con_id={window}]", "move", "position", str(x), str(y))

    # The windows: sway's views, named by their container ids.

    def views(self):
        found, todo = [], [self.msg(kind="get_tree")]
        while todo:
            node = todo.pop()
            if node.get("pid"):
                found.append(node)
            todo += node.get("nodes", []) + node.get("floating_nodes", [])
        return found

    def view(self, window):
        return next((v for v in self.views() if v["id"] == window), None)

    def windows(self, name):
        return [v["id"] for v in self.views() if v["name"] == name and v.get("visible", True)]

    def all_named(self, name):
        return [(v["id"], v["window_rect"]["width"], v["window_rect"]["height"])
                for v in self.views() if v["name"] == name]

    def geometry(self, window):
        view = self.view(window)
        if not view:
            raise subprocess.CalledProcessError(1, "get_tree", "no such window")
        outer, inner = view["rect"], view["window_rect"]
        return outer["x"] + inner["x"], outer["y"] + inner["y"], inner["width"], inner["height"]

    def window_name(self, window):
        return self.view(window)["name"]

    def wm_class(self, window):
        """The app id (native) or the X window's instance and class names (Xwayland)."""
        view = self.view(window)
        if view.get("app_id") is not None:
            return view["app_id"], view["app_id"]
        props = view.get("window_properties", {})
        return props.get("instance"), props.get("class")

    def icons(self, window):
        """The X window's icons through Xwayland; None natively, where SDL 2.26 offers none.
        Xwayland lets only its own user in: the question is asked as that user."""
        if self.native:
            return None
        script = (inspect.getsource(icons_of) + "import json, sys\n"
                  "print(json.dumps([[*size, sorted(colours)] for size, colours in "
                  "icons_of(sys.argv[1], int(sys.argv[2])).items()]))\n")
        out = subprocess.run(self.as_user([sys.executable, "-c", script, self.name,
                                           str(self.view(window)["window"])]),
                             env=self.env, check=True, capture_output=True, text=True,
                             timeout=20).stdout
        return {(width, height): {tuple(c) for c in colours}
                for width, height, colours in json.loads(out)}

    def other_window(self):
        """Somewhere else for the keyboard to go, as xsession.Display's: a second headless output,
        whose empty workspace takes the keyboard when focused while the game's stays in view on
        the first. Returns something to close, as that does, and what to pass to focus."""
        before = {o["name"] for o in self.msg(kind="get_outputs")}
        self.msg("create_output")
        added = wait_for(lambda: {o["name"] for o in self.msg(kind="get_outputs")} - before, 5)
        if not added:
            raise RuntimeError("sway made no second output")
        other = OtherOutput(added.pop())
        return other, other

    def focus(self, window):
        if isinstance(window, OtherOutput):
            self.msg("focus", "output", window.name)
        else:
            self.msg(f"[con_id={window}]", "focus")

    def request_close(self, window):
        """What sway does for its kill binding: the toplevel's close request."""
        self.msg(f"[con_id={window}]", "kill")

    def shot(self, window, timeout=20):
        """The window's pixels as grim sees the output: at its scale, larger on a scaled one."""
        x, y, width, height = self.geometry(window)
        data = subprocess.run(self.as_user(["grim", "-t", "ppm", "-g",
                                            f"{x},{y} {width}x{height}", "-"]),
                              env=self.env, check=True, capture_output=True,
                              timeout=timeout).stdout
        return Picture.from_ppm(data)

    # Clicks.

    def click(self, window, x, y):
        """A left click at (x, y) in the window, in the compositor's units."""
        left, top, _, _ = self.geometry(window)
        width, height = self.layout_size()
        self.keyboard.click(left + x, top + y, width, height)

    def layout_size(self):
        output = next(o for o in self.msg(kind="get_outputs") if o["name"] == OUTPUT)
        return output["rect"]["width"], output["rect"]["height"]


class OtherOutput:
    """A second output of the session, by its name; it lasts as long as the session."""

    def __init__(self, name):
        self.name = name

    def close(self):
        pass


class VirtualInput:
    """One zwp_virtual_keyboard_v1 and one zwlr_virtual_pointer_v1 on the compositor's seat, in
    Wayland's wire format: a message is the object's id, its size and opcode, then its arguments
    in 32-bit words."""

    DISPLAY = 1  # wl_display's id
    XKB_V1 = 1
    LEFT_BUTTON = 0x110  # BTN_LEFT

    def __init__(self, path):
        self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.sock.connect(path)
        self.last_id, self.buffer, self.time = self.DISPLAY, b"", 0
        registry = self.new_id()
        self.send(self.DISPLAY, 1, self.uint(registry))  # get_registry
        globals_ = {}
        for sender, opcode, body in self.roundtrip():
            if sender == registry and opcode == 0:  # global: name, interface, version
                name, = struct.unpack_from("=I", body)
                length, = struct.unpack_from("=I", body, 4)
                globals_[body[8:8 + length - 1].decode()] = name
        seat = self.bind(registry, globals_, "wl_seat", 1)
        manager = self.bind(registry, globals_, "zwp_virtual_keyboard_manager_v1", 1)
        self.keyboard = self.new_id()
        self.send(manager, 0, self.uint(seat) + self.uint(self.keyboard))  # create_virtual_keyboard
        manager = self.bind(registry, globals_, "zwlr_virtual_pointer_manager_v1", 1)
        self.pointer = self.new_id()
        self.send(manager, 0, self.uint(seat) + self.uint(self.pointer))  # create_virtual_pointer
        keymap = os.memfd_create("keymap")
        os.write(keymap, KEYMAP + b"\0")
        self.send(self.keyboard, 0, self.uint(self.XKB_V1) + self.uint(len(KEYMAP) + 1),
                  fds=[keymap])
        os.close(keymap)
        list(self.roundtrip())
        # The seat takes the new keyboard's keymap at its first key: a harmless one goes first.
        self.key(KEY_CODES["Shift_L"], True)
        self.key(KEY_CODES["Shift_L"], False)
        # Once there is a pointer sway draws its cursor on the output, and so into screenshots:
        # it waits in the bottom right corner, drawn off the output.
        self.move(1, 1, 1, 1)

    def new_id(self):
        self.last_id += 1
        return self.last_id

    @staticmethod
    def uint(value):
        return struct.pack("=I", value)

    @staticmethod
    def string(text):
        data = text.encode() + b"\0"
        return struct.pack("=I", len(data)) + data + b"\0" * (-len(data) % 4)

    def bind(self, registry, globals_, interface, version):
        if interface not in globals_:
            raise RuntimeError(f"the compositor offers no {interface}")
        new = self.new_id()
        self.send(registry, 0, self.uint(globals_[interface]) + self.string(interface) +
                  self.uint(version) + self.uint(new))
        return new

    def send(self, target, opcode, body, fds=()):
        message = struct.pack("=II", target, (8 + len(body)) << 16 | opcode) + body
        ancillary = [(socket.SOL_SOCKET, socket.SCM_RIGHTS, array.array("i", fds))] if fds else []
        self.sock.sendmsg([message], ancillary)

    def roundtrip(self):
        """The events that come until the compositor has handled all sent so far."""
        callback = self.new_id()
        self.send(self.DISPLAY, 0, self.uint(callback))  # sync
        self.sock.settimeout(START_SECONDS)
        while True:
            while len(self.buffer) < 8 or len(self.buffer) < self.size():
                data = self.sock.recv(65536)
                if not data:
                    raise RuntimeError("the compositor closed the connection")
                self.buffer += data
            sender, word = struct.unpack_from("=II", self.buffer)
            body, self.buffer = self.buffer[8:word >> 16], self.buffer[word >> 16:]
            if sender == self.DISPLAY and word & 0xffff == 0:  # error
                raise RuntimeError(f"Wayland protocol error: {body!r}")
            if sender == callback:
                return
            yield sender, word & 0xffff, body

    def size(self):
        return struct.unpack_from("=II", self.buffer)[1] >> 16

    def key(self, code, pressed):
        self.time += 1
        self.send(self.keyboard, 1,
                  self.uint(self.time) + self.uint(code) + self.uint(int(pressed)))
        list(self.roundtrip())

    def click(self, x, y, width, height):
        """Moves the pointer to (x, y) of a layout width x height, then presses and releases the
        left button there."""
        self.move(x, y, width, height)
        for pressed in (1, 0):
            self.time += 1
            self.send(self.pointer, 2, b"".join(self.uint(v) for v in (self.time, self.LEFT_BUTTON,
                                                                        pressed)))
            self.send(self.pointer, 4, b"")
            list(self.roundtrip())

    def move(self, x, y, width, height):
        """Moves the pointer to (x, y) of a layout width x height."""
        self.time += 1
        self.send(self.pointer, 1, b"".join(self.uint(v) for v in (self.time, x, y, width, height)))
        self.send(self.pointer, 4, b"")  # frame
        list(self.roundtrip())

    def close(self):
        self.sock.close()
