"""Bopple against the floor: what the game costs its player, measured in a real X display.

Usage: bench.py GAME FLOOR [RUNS [PAGE FLOOR_PAGE [PAD_GAME]]]. Each run starts a fresh program per
scene in
its own Xvfb, plays the scene with XTEST key events (python3-xlib) and reads the screen through
the X connection; with PAGE, the web page's scenes too, against FLOOR_PAGE, in headless Chromium
(bench/web.py); with PAD_GAME (bench/pad_game.cpp: the game with a virtual controller attached),
the goal pause with a pad connected. The goal pause is also played against the computer (GAME
--computer). Prints one table of medians over the runs: game, floor and their ratio.
"""

import os
import queue
import re
import socket
import statistics
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests", "e2e"))
from xsession import Display  # noqa: E402

from Xlib import X, XK, display as xdisplay  # noqa: E402
from Xlib.ext import xtest  # noqa: E402

ORANGE = (255, 128, 0)
YELLOW = (255, 255, 0)  # the labels' text
STATUS_BOX = (64, 80, 185, 33)  # the Status label, which shows the goal message
SCENE_SECONDS = 5.0
LINK_PORT = 47691  # the host's port in the network scene, away from the game's own
LINK_DELAYS = (0, 0.05, 0.15)  # seconds each way between the guest and the host
RIGHT_PADDLE_COLUMN = 295  # inside the right paddle's outline, as x=3 is in the left's
STARTS = 10  # start-ups of each program per run, taken in turns so both meet the same machine


class Screen:
    """Fast reads of the game's pixels and precise key events, straight over X."""

    def __init__(self, name):
        self.d = xdisplay.Display(name)
        self.root = self.d.screen().root

    def find(self, title, timeout=10):
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            for child in self.root.query_tree().children:
                try:
                    if child.get_wm_name() == title and \
                            child.get_attributes().map_state == X.IsViewable:
                        return child
                except Exception:
                    pass
            time.sleep(0.001)
        raise RuntimeError(f"no window {title}")

    def column(self, window, x, top=0, height=200):
        """The colours of one pixel column of the window."""
        image = window.get_image(x, top, 1, height, X.ZPixmap, 0xFFFFFFFF)
        data = image.data
        return [(data[i + 2], data[i + 1], data[i]) for i in range(0, len(data), 4)]

    def paddle_top(self, window, x=3):
        """The top of the orange fill in a paddle's column, less its outline."""
        column = self.column(window, x)
        for y, colour in enumerate(column):
            if colour == ORANGE:
                return y - 1
        return None

    def status_shown(self, window):
        """Whether the Status label shows text: a goal pause."""
        left, top, width, height = STATUS_BOX
        data = window.get_image(left, top, width, height, X.ZPixmap, 0xFFFFFFFF).data
        return any((data[i + 2], data[i + 1], data[i]) == YELLOW for i in range(0, len(data), 4))

    def key(self, name, down):
        code = self.d.keysym_to_keycode(XK.string_to_keysym(name))
        xtest.fake_input(self.d, X.KeyPress if down else X.KeyRelease, code)
        self.d.sync()


class Probe:
    """CPU time and wake-ups of a process, from /proc."""

    def __init__(self, pid):
        self.pid = pid

    def cpu_ns(self):
        with open(f"/proc/{self.pid}/schedstat") as f:
            return int(f.read().split()[0])

    def field(self, name):
        with open(f"/proc/{self.pid}/status") as f:
            for line in f:
                if line.startswith(name + ":"):
                    return int(line.split()[1])
        return 0

    def measure(self, seconds):
        """CPU in % of a core and voluntary wake-ups per second over `seconds`."""
        cpu, wakes, start = self.cpu_ns(), self.field("voluntary_ctxt_switches"), time.monotonic()
        time.sleep(seconds)
        elapsed = time.monotonic() - start
        return ((self.cpu_ns() - cpu) / 1e9 / elapsed * 100,
                (self.field("voluntary_ctxt_switches") - wakes) / elapsed)


def launch(command, title):
    """Starts a program in a display of its own; returns it once its first frame is on screen."""
    xvfb = Display()
    screen = Screen(xvfb.name)
    start = time.monotonic()
    program = subprocess.Popen(command, env=xvfb.env, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
    window = screen.find(title)
    while screen.paddle_top(window) is None:  # the first frame shows the paddles
        time.sleep(0.0005)
    return xvfb, screen, program, window, time.monotonic() - start


def stop(xvfb, program):
    program.kill()
    program.wait()
    xvfb.kill()


def game_run(game):
    """One run of every scene on the game."""
    results = {}

    # A rally with nobody at the keys: the ball crosses to and fro, the paddles rest.
    xvfb, screen, program, window, _ = launch([game], "Bopple")
    probe = Probe(program.pid)
    time.sleep(0.3)
    results["rally"] = probe.measure(SCENE_SECONDS)
    results["ball ticks"] = ball_tick_rate(screen, window)
    results["rss"] = probe.field("VmHWM")
    stop(xvfb, program)

    # A paddle moving all the time: the left one, while the first serve (to the right) is away.
    xvfb, screen, program, window, _ = launch([game], "Bopple")
    probe = Probe(program.pid)
    time.sleep(0.05)
    screen.key("w", True)
    before, t0 = screen.paddle_top(window), time.monotonic()
    cpu, wakes, start = probe.cpu_ns(), probe.field("voluntary_ctxt_switches"), time.monotonic()
    time.sleep(0.6)
    after, t1 = screen.paddle_top(window), time.monotonic()
    results["paddle speed"] = (before - after) / (t1 - t0)
    for key in ("w", "s", "w", "s"):
        screen.key(key, True)
        time.sleep(0.8 if key == "s" else 0.7)
        screen.key(key, False)
    elapsed = time.monotonic() - start
    results["moving"] = ((probe.cpu_ns() - cpu) / 1e9 / elapsed * 100,
                         (probe.field("voluntary_ctxt_switches") - wakes) / elapsed)
    results["rss"] = max(results["rss"], probe.field("VmHWM"))
    stop(xvfb, program)

    # Key to screen, then a goal pause: both paddles out of the ball's rows.
    xvfb, screen, program, window, _ = launch([game], "Bopple")
    probe = Probe(program.pid)
    results["latency"] = key_latency(screen, window)
    results["pause"] = goal_pause(screen, probe)
    results["rss"] = max(results["rss"], probe.field("VmHWM"))
    stop(xvfb, program)
    return results


def goal_pause(screen, probe):
    """Both paddles out of the ball's rows, the miss, then the pause measured."""
    screen.key("w", True)
    screen.key("Down", True)
    time.sleep(1.0)
    screen.key("w", False)
    screen.key("Down", False)
    time.sleep(2.5)  # the miss comes within two seconds of the serve
    return probe.measure(SCENE_SECONDS)


def computer_pause_run(game):
    """A goal pause with the computer playing the right paddle (bopple --computer): the player's
    paddle held at one wall, then at the other, until a goal comes, the computer's or a miss of
    its own; then the pause measured, the keys let go of."""
    xvfb, screen, program, window, _ = launch([game, "--computer"], "Bopple")
    probe = Probe(program.pid)
    for key in ("w", "s") * 6:
        screen.key(key, True)
        end = time.monotonic() + 10
        while not screen.status_shown(window) and time.monotonic() < end:
            time.sleep(0.05)
        screen.key(key, False)
        if screen.status_shown(window):
            break
    else:
        raise RuntimeError("no goal against the computer in two minutes")
    time.sleep(0.5)
    result = probe.measure(SCENE_SECONDS)
    stop(xvfb, program)
    return result


def pad_pause_run(pad_game):
    """The goal pause of the game with a controller connected."""
    xvfb, screen, program, window, _ = launch([pad_game], "Bopple")
    result = goal_pause(screen, Probe(program.pid))
    stop(xvfb, program)
    return result


def ball_tick_rate(screen, window, seconds=3.0):
    """Ball ticks per second, counted as moves of the ball across the field's middle rows."""
    def ball_x():
        image = window.get_image(0, 96, 300, 8, X.ZPixmap, 0xFFFFFFFF).data
        for i in range(0, len(image), 4):
            if (image[i + 2], image[i + 1], image[i]) == (0, 0, 255):
                return (i // 4) % 300
        return None

    moves, last, start = 0, ball_x(), time.monotonic()
    while time.monotonic() - start < seconds:
        x = ball_x()
        if x != last:
            moves += 1
            last = x
        time.sleep(0.002)
    return moves / (time.monotonic() - start)


def key_latency(screen, window, samples=10, keys=("s", "w"), column=3):
    """Milliseconds from a movement key's press to the paddle's move on screen (median): the
    paddle in that column, moved down and up by keys."""
    found = []
    for i in range(samples):
        key = keys[i % 2]
        top = screen.paddle_top(window, column)
        pressed = time.monotonic()
        screen.key(key, True)
        while screen.paddle_top(window, column) == top and time.monotonic() - pressed < 1:
            pass
        found.append((time.monotonic() - pressed) * 1000)
        screen.key(key, False)
        time.sleep(0.037 + 0.013 * i % 0.05)  # land the presses at varied points of the phase
    return statistics.median(found)


class DelayLine:
    """A TCP proxy of the benchmark's own on the loopback, to the host at `port`: every byte goes
    on `delay` seconds late, each way, in order, as over a long network path."""

    def __init__(self, port, delay):
        self.port_to, self.delay = port, delay
        self.listener = socket.create_server(("127.0.0.1", 0))
        self.port = self.listener.getsockname()[1]
        self.sockets = [self.listener]
        threading.Thread(target=self.accept, daemon=True).start()

    def accept(self):
        while True:
            try:
                near, _ = self.listener.accept()
            except OSError:
                return
            far = socket.create_connection(("127.0.0.1", self.port_to))
            for s in (near, far):
                s.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
            self.sockets += [near, far]
            for source, sink in ((near, far), (far, near)):
                line = queue.Queue()
                threading.Thread(target=self.read, args=(source, line), daemon=True).start()
                threading.Thread(target=self.write, args=(sink, line), daemon=True).start()

    def read(self, source, line):
        while True:
            try:
                data = source.recv(65536)
            except OSError:
                data = b""
            line.put((time.monotonic() + self.delay, data))
            if not data:
                return

    @staticmethod
    def write(sink, line):
        while True:
            due, data = line.get()
            time.sleep(max(0.0, due - time.monotonic()))
            try:
                if not data:
                    sink.shutdown(socket.SHUT_WR)
                    return
                sink.sendall(data)
            except OSError:
                return

    def close(self):
        for s in self.sockets:
            s.close()


def jumps(screen, window, column, seconds=4.0):
    """Moves of more than 2 units at once of the paddle in `column` while it is pressed and let
    go by turns: the places that the host's picture set right (but for a goal's, where the host's
    paddles stopped before the guest could know)."""
    count, last, start, i = 0, screen.paddle_top(window, column), time.monotonic(), 0
    while time.monotonic() - start < seconds:
        key = ("Down", "Up")[i % 2]
        screen.key(key, True)
        for held, down in ((0.15 + 0.05 * (i % 3), True), (0.4, False)):
            until = time.monotonic() + held
            while time.monotonic() < until:
                top = screen.paddle_top(window, column)
                if screen.status_shown(window):
                    top = None
                elif top is not None and last is not None and abs(top - last) > 2:
                    count += 1
                last = top
            if down:
                screen.key(key, False)
        i += 1
    return count


def link_run(game):
    """A match over the loopback, host and guest each in a display of its own: the guest's key to
    its own screen, straight and through a delay line 50 and 150 ms each way, and its paddle's
    corrections; then a goal pause with the guest connected, each window's wake-ups (the
    heartbeats')."""
    host_display = Display()
    host = subprocess.Popen([game, f"--host={LINK_PORT}"], env=host_display.env,
                            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    code = None
    for line in host.stdout:  # one line per address, each with the code
        found = re.search(r"with code (\d{6})", line)
        if found:
            code = found.group(1)
            break
    if not code:
        raise RuntimeError("the host said no join code")
    results = {}
    for delay in LINK_DELAYS:
        line = DelayLine(LINK_PORT, delay)
        guest_display, screen, guest, window, _ = launch(
            [game, f"--join=127.0.0.1:{line.port}", f"--code={code}"], "Bopple")
        time.sleep(0.5 + 4 * delay)  # the host's first picture there
        if screen.status_shown(window):  # a goal came while no guest played: the kick-off
            screen.key("Return", True)
            screen.key("Return", False)
            time.sleep(0.5 + 2 * delay)
        results[f"latency {delay}"] = key_latency(screen, window, keys=("Down", "Up"),
                                                  column=RIGHT_PADDLE_COLUMN)
        results[f"jumps {delay}"] = jumps(screen, window, RIGHT_PADDLE_COLUMN)
        stop(guest_display, guest)
        line.close()
        time.sleep(3.5)  # the host lets the guest go: the next comes back with the code
    guest_display, screen, guest, window, _ = launch(
        [game, f"--join=127.0.0.1:{LINK_PORT}", f"--code={code}"], "Bopple")
    host_screen = Screen(host_display.name)
    host_probe, guest_probe = Probe(host.pid), Probe(guest.pid)
    host_screen.key("w", True)  # the left paddle out of the ball's rows on the host, the right
    screen.key("Down", True)    # one on the guest
    time.sleep(1.0)
    host_screen.key("w", False)
    screen.key("Down", False)
    time.sleep(2.5)  # the miss comes within two seconds of the serve
    cpu, wakes, start = host_probe.cpu_ns(), host_probe.field("voluntary_ctxt_switches"), \
        time.monotonic()
    results["guest pause"] = guest_probe.measure(SCENE_SECONDS)
    elapsed = time.monotonic() - start
    results["host pause"] = ((host_probe.cpu_ns() - cpu) / 1e9 / elapsed * 100,
                             (host_probe.field("voluntary_ctxt_switches") - wakes) / elapsed)
    stop(guest_display, guest)
    stop(host_display, host)
    return results


def floor_run(floor):
    results = {}
    for fps, every in ((10, "10"), (100, "1")):
        xvfb, screen, program, window, _ = launch([floor, every], "Floor")
        probe = Probe(program.pid)
        time.sleep(0.3)
        results[fps] = probe.measure(SCENE_SECONDS)
        results["rss"] = max(results.get("rss", 0), probe.field("VmHWM"))
        stop(xvfb, program)
    return results


def startups(game, floor):
    """Exec to first frame, the game and the floor in turns (which goes first alternates)."""
    times = {game: [], floor: []}
    for i in range(STARTS):
        for program in ((game, floor) if i % 2 == 0 else (floor, game)):
            command = [program] if program == game else [program, "10"]
            xvfb, _, process, _, startup = launch(command, "Bopple" if program == game else "Floor")
            stop(xvfb, process)
            times[program].append(startup)
    return statistics.median(times[game]), statistics.median(times[floor])


def main():
    game, floor = sys.argv[1], sys.argv[2]
    runs = int(sys.argv[3]) if len(sys.argv) > 3 else 3
    games = [game_run(game) for _ in range(runs)]
    floors = [floor_run(floor) for _ in range(runs)]
    starts = [startups(game, floor) for _ in range(runs)]
    web_pages = sys.argv[4:6] if len(sys.argv) > 5 else None
    pad_game = sys.argv[6] if len(sys.argv) > 6 else None
    pad_pauses = [pad_pause_run(pad_game) for _ in range(runs)] if pad_game else None
    computer_pauses = [computer_pause_run(game) for _ in range(runs)]
    links = [link_run(game) for _ in range(runs)]
    if web_pages:
        import web  # bench/web.py: Selenium, only for the page's rows
        pages = [web.page_run(web_pages[0], SCENE_SECONDS) for _ in range(runs)]
        page_floors = [web.floor_run(web_pages[1], SCENE_SECONDS) for _ in range(runs)]
        latencies = [web.latency_run(web_pages[0]) for _ in range(runs)]

    def med(values):
        return statistics.median(values)

    rows = []

    def row(name, g, f, target, unit=""):
        ratio = f"{g / f:.2f}" if f else "-"
        fs = f"{f:.2f}{unit}" if f is not None else "-"
        rows.append((name, f"{g:.2f}{unit}", fs, ratio, target))

    for scene, fps, target in (("rally", 10, "< 0.5 x floor at 10 fps"),
                               ("moving", 100, "<= 1.3 x floor at 100 fps"),
                               ("pause", 10, "no wake-ups")):
        row(f"CPU, {scene} (% of a core)", med(g[scene][0] for g in games),
            med(f[fps][0] for f in floors), target)
        row(f"wake-ups/s, {scene}", med(g[scene][1] for g in games),
            med(f[fps][1] for f in floors), "")
    if pad_pauses:  # the pads are read every 10 ms while one is connected
        row("CPU, pause with a pad (% of a core)", med(p[0] for p in pad_pauses),
            med(f[100][0] for f in floors), "")
        row("wake-ups/s, pause with a pad", med(p[1] for p in pad_pauses),
            med(f[100][1] for f in floors), "<= 100")
    # The computer thinks on the ticks there are: in a goal pause, none.
    row("CPU, pause with the computer (% of a core)", med(c[0] for c in computer_pauses),
        med(f[10][0] for f in floors), "")
    row("wake-ups/s, pause with the computer", med(c[1] for c in computer_pauses),
        med(f[10][1] for f in floors), "no wake-ups")
    # Over the network a window wakes for the other side's heartbeat, once a second, and for its
    # own.
    for side in ("host", "guest"):
        row(f"wake-ups/s, pause over the network ({side})", med(k[f"{side} pause"][1] for k in links),
            med(f[10][1] for f in floors), "heartbeats only")
    row("peak resident (MB)", med(g["rss"] for g in games) / 1024,
        med(f["rss"] for f in floors) / 1024, "<= floor + 6 MB")
    row("start-up to first frame (ms)", med(g for g, _ in starts) * 1000,
        med(f for _, f in starts) * 1000, "<= 1.5 x floor")
    row("paddle speed, key held (units/s)", med(g["paddle speed"] for g in games), None,
        "100 within 2 %")
    row("ball ticks/s", med(g["ball ticks"] for g in games), None, "10 within 2 %")
    row("key to screen (ms)", med(g["latency"] for g in games), None,
        "<= 10 + one frame")
    for delay in LINK_DELAYS:  # the guest's own paddle moves at its key, whatever the delay
        each_way = f"{delay * 1000:.0f} ms each way"
        row(f"key to screen over the network, guest, {each_way} (ms)",
            med(k[f"latency {delay}"] for k in links), None, "<= host's key + 5")
        row(f"corrections > 2 units, guest, {each_way}", med(k[f"jumps {delay}"] for k in links),
            None, "0")
    if web_pages:  # the page's renderer against a page drawing every 10 ms
        for scene in ("rally", "moving", "pause", "pause with a pad"):
            row(f"web: CPU, {scene} (% of a core)", med(p[scene] for p in pages),
                med(page_floors), "")
        for kind in ("key", "touch"):  # every sample of every run
            row(f"web: {kind} to screen (ms)", med(v for run in latencies for v in run[kind]),
                None, "")

    widths = [max(len(r[i]) for r in rows + [("measure", "Bopple", "floor", "ratio", "target")])
              for i in range(5)]
    header = ("measure", "Bopple", "floor", "ratio", "target")
    print(f"medians of {runs} runs, {SCENE_SECONDS:.0f} s a scene, {STARTS} start-ups of each a run")
    for r in [header] + rows:
        print("  ".join(c.ljust(w) for c, w in zip(r, widths)))


if __name__ == "__main__":
    main()
