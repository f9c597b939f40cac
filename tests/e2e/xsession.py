"""A real X display for end-to-end tests: Xvfb, the game in it, its keys and its pixels.

Xvfb, xdotool and ImageMagick's import do the work; python3-xlib only sends the close request
that a window manager would send when the player clicks a window's close button.
"""

import collections
import os
import socket
import struct
import subprocess
import tempfile
import time

SCREEN_WIDTH, SCREEN_HEIGHT = 1024, 768
# A 16-bit display's 5-6-5 pixels, and one step of its coarsest channel in 8-bit values.
SHALLOW_DEPTH, SHALLOW_STEP = 16, 9
OTHER_SIZE = 100  # the second window's side, in the screen's top left corner, clear of the game's


class Display:
    """Its own Xvfb server, on the first free display number. With core_fonts False it has only
    the server's built-in fonts, as on a fresh system without the X font packages. At a depth
    below 24 its screenshots are read in the server's own pixel format, and each pixel within
    one step of that format from a colour of palette is taken as that colour."""

    def __init__(self, core_fonts=True, depth=24, palette=()):
        read, write = os.pipe()
        fonts = [] if core_fonts else ["-fp", "built-ins"]
        self.depth, self.palette = depth, palette
        # The server's own words (with every connection it takes or refuses) kept for a failure.
        self.log = tempfile.TemporaryFile(mode="w+")
        # -noreset: by default an X server resets when its last client leaves, and a reset ends
        # every connection that has not finished its setup yet. A test's xdotool leaving just as
        # the game connects would then take the game's connection with it.
        self.server = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write), "-screen", "0",
             f"{SCREEN_WIDTH}x{SCREEN_HEIGHT}x{depth}", "-nolisten", "tcp", "-noreset",
             "-audit", "2", *fonts],
            pass_fds=(write,), stdout=subprocess.DEVNULL, stderr=self.log)
        os.close(write)
        with os.fdopen(read) as numbers:
            number = numbers.readline().strip()
        if not number:
            raise RuntimeError("Xvfb did not start: " + self.server_log())
        self.name = ":" + number
        self.env = dict(os.environ, DISPLAY=self.name)
        self.window_manager = None

    def server_log(self):
        self.log.seek(0)
        return self.log.read()

    def diagnosis(self):
        """What the display looks like from here, for a test that could not reach it: the
        server's state and log, and what its sockets answer."""
        number = self.name.lstrip(":")
        lines = [f"display {self.name}, server status {self.server.poll()}"]
        for label, address in (("abstract", "\0/tmp/.X11-unix/X" + number),
                               ("path", "/tmp/.X11-unix/X" + number)):
            probe = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
            try:
                probe.connect(address)
                lines.append(f"{label} socket: connects")
            except OSError as error:
                lines.append(f"{label} socket: {error}")
            finally:
                probe.close()
        from Xlib import display, error  # python3-xlib
        try:
            display.Display(self.name).close()
            lines.append("an X client: connects")
        except (error.DisplayError, error.ConnectionClosedError, OSError) as problem:
            lines.append(f"an X client: {problem}")
        try:
            lines.append("socket folder: " + " ".join(
                f"{entry.name}:{entry.inode()}" for entry in os.scandir("/tmp/.X11-unix")))
            with open("/proc/net/unix") as table:
                lines += [line.strip() for line in table if "X11-unix" in line]
        except OSError as error:
            lines.append(str(error))
        lines.append("server log:\n" + self.server_log())
        return "\n".join(lines)

    def wrap(self, command):
        """The game's command line on this display: as it is."""
        return list(command)

    def start_window_manager(self):
        """Starts openbox on this display and waits until it manages the screen (it has put
        _NET_SUPPORTING_WM_CHECK on the root window); it ends with the display."""
        self.window_manager_log = tempfile.TemporaryFile(mode="w+")
        self.window_manager = subprocess.Popen(
            ["openbox", "--sm-disable"], env=self.env, stdin=subprocess.DEVNULL,
            stdout=subprocess.DEVNULL, stderr=self.window_manager_log)
        if not wait_for(lambda: self.window_manager.poll() is not None or "window id" in self.run(
                "xprop", "-root", "_NET_SUPPORTING_WM_CHECK", check=False), 20) or \
                self.window_manager.poll() is not None:
            self.window_manager_log.seek(0)
            raise RuntimeError("openbox did not take the screen (status "
                               f"{self.window_manager.poll()}): {self.window_manager_log.read()}")

    def crash(self):
        """The server dies at once, as a crashed one does."""
        self.server.kill()
        self.server.wait()

    def kill(self):
        """Ends the window manager, if one was started, and the server: SIGTERM, so that it
        takes its socket with it, and SIGKILL if it lingers."""
        if self.window_manager:
            if self.window_manager.poll() is None:
                self.window_manager.kill()
                self.window_manager.wait()
            self.window_manager_log.close()
        if self.server.poll() is None:
            self.server.terminate()
            try:
                self.server.wait(5)
            except subprocess.TimeoutExpired:
                self.server.kill()
                self.server.wait()
        self.log.close()

    def run(self, *args, check=True):
        return subprocess.run(args, env=self.env, check=check, capture_output=True,
                              text=True, timeout=20).stdout

    def windows(self, name):
        out = self.run("xdotool", "search", "--onlyvisible", "--name", f"^{name}$", check=False)
        return [int(w) for w in out.split()]

    def all_named(self, name):
        """Every top-level window with this name, mapped or not, with its size: xdotool does not
        see SDL's message box."""
        out = self.run("xwininfo", "-root", "-children", check=False)
        found = []
        for line in out.splitlines():
            words = line.split()
            if words and words[0].startswith("0x") and f'"{name}":' in line:
                size = next(w for w in words if "x" in w and "+" in w).split("+")[0]
                width, height = size.split("x")
                found.append((int(words[0], 16), int(width), int(height)))
        return found

    def client_pid(self, window):
        """The process id of the X client that made window, as the X server knows it (the
        X-Resource extension): not what the window says of itself."""
        from Xlib import display  # python3-xlib
        from Xlib.ext import res
        d = display.Display(self.name)
        try:
            ids = d.res_query_client_ids([{"client": window, "mask": res.LocalClientPIDMask}]).ids
        finally:
            d.close()
        return ids[0].value[0] if ids and ids[0].value else None

    def merge_resources(self, text):
        """Merges X resources into the server's, as a desktop session does (xrdb -merge). They
        last only while some client is connected."""
        subprocess.run(["xrdb", "-nocpp", "-merge"], input=text, env=self.env, check=True,
                       capture_output=True, text=True, timeout=20)

    def key_down(self, *keys):
        self.run("xdotool", "keydown", *keys)

    def key_up(self, *keys):
        self.run("xdotool", "keyup", *keys)

    def tap(self, key):
        self.run("xdotool", "key", key)

    def geometry(self, window):
        out = self.run("xdotool", "getwindowgeometry", "--shell", str(window))
        values = dict(line.split("=", 1) for line in out.split())
        return int(values["X"]), int(values["Y"]), int(values["WIDTH"]), int(values["HEIGHT"])

    def window_name(self, window):
        return self.run("xdotool", "getwindowname", str(window)).strip()

    def shot(self, window, timeout=20):
        """The window's pixels, as a Picture. import can hang on a window that is going away."""
        if self.depth == SHALLOW_DEPTH:
            return self.shallow_shot(window)
        data = subprocess.run(["import", "-window", str(window), "-depth", "8", "ppm:-"],
                              env=self.env, check=True, capture_output=True,
                              timeout=timeout).stdout
        return Picture.from_ppm(data)

    def shallow_shot(self, window):
        """import reads a 16-bit window through SDL's DirectColor ramp (black as (8, 0, 8)): the
        server's 5-6-5 pixels are read here instead."""
        from Xlib import X, display  # python3-xlib
        d = display.Display(self.name)
        try:
            target = d.create_resource_object("window", window)
            size = target.get_geometry()
            image = target.get_image(0, 0, size.width, size.height, X.ZPixmap, 0xffffffff)
        finally:
            d.close()
        pixels = bytearray()
        for (value,) in struct.iter_unpack("<H", image.data[:size.width * size.height * 2]):
            pixels += bytes(((value >> 11) * 255 // 31, (value >> 5 & 63) * 255 // 63,
                             (value & 31) * 255 // 31))
        return Picture(size.width, size.height, bytes(pixels)).snapped(self.palette, SHALLOW_STEP)

    def save(self, window, path):
        if self.depth == SHALLOW_DEPTH:
            picture = self.shot(window)
            subprocess.run(["convert", "ppm:-", path], check=True, timeout=20,
                           input=b"P6 %d %d 255\n" % (picture.width, picture.height) +
                           picture.pixels)
            return
        subprocess.run(["import", "-window", str(window), path], env=self.env, check=True,
                       timeout=20)

    def focus(self, window):
        self.run("xdotool", "windowfocus", "--sync", str(window))

    def click(self, window, x, y):
        self.run("xdotool", "mousemove", "--window", str(window), str(x), str(y), "click", "1")

    def icons(self, window):
        return icons_of(self.name, window)

    def wm_class(self, window):
        """The window's WM_CLASS: its instance and class names."""
        from Xlib import display  # python3-xlib
        d = display.Display(self.name)
        try:
            return d.create_resource_object("window", window).get_wm_class()
        finally:
            d.close()

    def other_window(self):
        """A second plain top-level window, beside where the game's goes, as another program's
        would be; it lives as long as the connection returned with it (close it)."""
        from Xlib import X, display  # python3-xlib
        d = display.Display(self.name)
        screen = d.screen()
        window = screen.root.create_window(0, 0, OTHER_SIZE, OTHER_SIZE, 0, screen.root_depth,
                                           X.InputOutput, X.CopyFromParent,
                                           background_pixel=screen.white_pixel,
                                           event_mask=X.KeyPressMask | X.KeyReleaseMask)
        window.set_wm_name("Other")
        window.map()
        d.sync()
        return d, window.id

    def focus(self, window):
        """Gives window the keyboard, as a window manager does for a click on it or Alt+Tab: the
        input focus, and WM_TAKE_FOCUS for a window that asks for it (wine activates a window
        only then)."""
        self.run("xdotool", "windowfocus", "--sync", str(window))
        from Xlib import X, display, protocol  # python3-xlib
        d = display.Display(self.name)
        try:
            target = d.create_resource_object("window", window)
            take_focus = d.intern_atom("WM_TAKE_FOCUS")
            if take_focus in (target.get_wm_protocols() or []):
                event = protocol.event.ClientMessage(
                    window=target, client_type=d.intern_atom("WM_PROTOCOLS"),
                    data=(32, [take_focus, X.CurrentTime, 0, 0, 0]))
                target.send_event(event, event_mask=X.NoEventMask)
                d.sync()
        finally:
            d.close()

    def request_close(self, window):
        """What a window manager sends for a click on the close button."""
        from Xlib import X, display, protocol  # python3-xlib
        d = display.Display(self.name)
        target = d.create_resource_object("window", window)
        protocols = d.intern_atom("WM_PROTOCOLS")
        delete = d.intern_atom("WM_DELETE_WINDOW")
        event = protocol.event.ClientMessage(window=target, client_type=protocols,
                                             data=(32, [delete, X.CurrentTime, 0, 0, 0]))
        target.send_event(event, event_mask=X.NoEventMask)
        d.sync()
        d.close()

    def answers_ping(self, window, timeout):
        """Whether the client of window answers a window manager's _NET_WM_PING within timeout
        seconds: what mutter, KWin and xfwm4 send before they call a window "not responding". The
        answer goes to the root window, where it is watched for here."""
        from Xlib import X, display, protocol  # python3-xlib
        d = display.Display(self.name)
        try:
            root = d.screen().root
            root.change_attributes(event_mask=X.SubstructureNotifyMask)
            target = d.create_resource_object("window", window)
            protocols = d.intern_atom("WM_PROTOCOLS")
            ping = d.intern_atom("_NET_WM_PING")
            stamp = int(time.monotonic() * 1000) & 0xFFFFFFFF or 1
            event = protocol.event.ClientMessage(window=target, client_type=protocols,
                                                 data=(32, [ping, stamp, window, 0, 0]))
            target.send_event(event, event_mask=X.NoEventMask)
            d.flush()
            deadline = time.monotonic() + timeout
            while time.monotonic() < deadline:
                while d.pending_events():
                    answer = d.next_event()
                    if (answer.type == X.ClientMessage and answer.client_type == protocols
                            and list(answer.data[1][:2]) == [ping, stamp]):
                        return True
                time.sleep(0.02)
            return False
        finally:
            d.close()


def icons_of(name, window):
    """The icons a window on X display name offers the window manager (_NET_WM_ICON): for each
    size, the colours of its opaque pixels."""
    from Xlib import X, display  # python3-xlib
    d = display.Display(name)
    try:
        target = d.create_resource_object("window", window)
        prop = target.get_full_property(d.intern_atom("_NET_WM_ICON"), X.AnyPropertyType)
    finally:
        d.close()
    data, icons, i = list(prop.value) if prop else [], {}, 0
    while i + 2 <= len(data):  # width, height, then ARGB pixels
        width, height = data[i], data[i + 1]
        icons[(width, height)] = {((argb >> 16) & 255, (argb >> 8) & 255, argb & 255)
                                  for argb in data[i + 2:i + 2 + width * height]
                                  if argb >> 24 == 255}
        i += 2 + width * height
    return icons


class Picture:
    def __init__(self, width, height, pixels):
        self.width, self.height, self.pixels = width, height, pixels

    @classmethod
    def from_ppm(cls, data):
        fields, at = [], 0
        while len(fields) < 4:  # P6, width, height, maximum, separated by white space
            while data[at:at + 1].isspace():
                at += 1
            start = at
            while not data[at:at + 1].isspace():
                at += 1
            fields.append(data[start:at])
        width, height = int(fields[1]), int(fields[2])
        if fields[0] != b"P6" or fields[3] != b"255":
            raise ValueError("not an 8-bit PPM picture")
        return cls(width, height, data[at + 1:at + 1 + width * height * 3])

    def at(self, x, y):
        i = (y * self.width + x) * 3
        return tuple(self.pixels[i:i + 3])

    def where(self, colour, box=None):
        """The pixels of one colour, within box (left, top, width, height) if given."""
        left, top, w, h = box or (0, 0, self.width, self.height)
        return [(x, y) for y in range(top, min(top + h, self.height))
                for x in range(left, min(left + w, self.width)) if self.at(x, y) == colour]

    def shrunk(self, scale):
        """Every scale-th pixel of every scale-th row: the picture at 1 x, if it was drawn in
        scale x scale blocks."""
        if scale == 1:
            return self
        pixels = bytearray()
        for y in range(0, self.height - scale + 1, scale):
            row = self.pixels[y * self.width * 3:(y + 1) * self.width * 3]
            for x in range(0, self.width - scale + 1, scale):
                pixels += row[x * 3:x * 3 + 3]
        return Picture(self.width // scale, self.height // scale, bytes(pixels))

    def in_blocks(self, scale, besides=None):
        """Whether every scale x scale block, from the top left, is of one colour (but for those
        in the box besides, left, top, width, height in pixels, if given)."""
        left, top, width, height = besides or (0, 0, 0, 0)
        return all(self.at(x, y) == self.at(x - x % scale, y - y % scale)
                   for y in range(self.height) for x in range(self.width)
                   if not (left <= x < left + width and top <= y < top + height))

    def snapped(self, palette, step):
        """Each pixel within step of a colour of palette, in every channel, as that colour (the
        nearest, if more are)."""
        if not palette:
            return self
        cache = {}

        def snap(colour):
            if colour not in cache:
                near = [(sum((a - b) ** 2 for a, b in zip(colour, p)), p) for p in palette
                        if all(abs(a - b) <= step for a, b in zip(colour, p))]
                cache[colour] = min(near)[1] if near else colour
            return cache[colour]

        pixels = bytearray()
        for i in range(0, len(self.pixels), 3):
            pixels += bytes(snap(tuple(self.pixels[i:i + 3])))
        return Picture(self.width, self.height, bytes(pixels))

    def crop(self, box):
        left, top, w, h = box
        return [self.at(x, y) for y in range(top, top + h) for x in range(left, left + w)]


def wait_for(condition, timeout, step=0.05):
    """Polls condition until it gives something true; returns that, or None after timeout."""
    end = time.monotonic() + timeout
    while True:
        value = condition()
        if value or time.monotonic() > end:
            return value or None
        time.sleep(step)


OCR_SCALE = 4  # tesseract reads an 8 x 16 bitmap font well at four times its size


def read_box(picture):
    """A message box's words, read by tesseract, and where its OK button is: the label is the
    pixels of the text's colour below the text."""
    with tempfile.TemporaryDirectory() as folder:
        ppm = os.path.join(folder, "box.ppm")
        with open(ppm, "wb") as out:
            out.write(b"P6 %d %d 255\n" % (picture.width, picture.height) + picture.pixels)
        png = os.path.join(folder, "box.png")
        subprocess.run(["convert", ppm, "-scale", f"{OCR_SCALE * 100}%", png], check=True,
                       timeout=20)
        # One thread: OpenMP's threads spin while they wait, and several tesseracts at once,
        # as when match tests run side by side, spun for a minute on five busy cores; alone,
        # a box takes a fifth of the time with one.
        tsv = subprocess.run(["tesseract", png, "-", "--psm", "6", "tsv"], check=True,
                             env=dict(os.environ, OMP_THREAD_LIMIT="1"), capture_output=True,
                             text=True, timeout=60).stdout
    words = []
    for row in tsv.splitlines()[1:]:
        fields = row.split("\t")
        if len(fields) == 12 and fields[11].strip() and float(fields[10]) >= 0:
            left, top, width, height = (int(v) // OCR_SCALE for v in fields[6:10])
            width = min(width + 1, picture.width - left)
            height = min(height + 1, picture.height - top)
            words.append((fields[11].strip(), (left, top, width, height)))
    if not words:
        return [], None
    everywhere = collections.Counter(picture.crop((0, 0, picture.width, picture.height)))
    background = everywhere.most_common(1)[0][0]
    in_words = collections.Counter(c for _, box in words for c in picture.crop(box)
                                   if c != background)
    if not in_words:
        return [w for w, _ in words], None
    ink = in_words.most_common(1)[0][0]
    below = max(top + height for _, (_, top, _, height) in words)
    label = picture.where(ink, (0, below + 2, picture.width, picture.height))
    ok = None
    if label:
        xs, ys = [x for x, _ in label], [y for _, y in label]
        ok = ((min(xs) + max(xs)) // 2, (min(ys) + max(ys)) // 2)
    return [w for w, _ in words], ok
