"""The game in a headless sway (tests/e2e/wsession.py) against the floor program (bench/floor.cpp)
on the game's own path there: natively on SDL's Wayland driver, where both draw on an accelerated
surface (bench_floor 10 accelerated), and through Xwayland, where both draw on the X11 driver's
own framebuffer (bench_floor 10). Start-up to first frame, and the CPU and memory of a rally (the
floor at the rally's 10 frames a second), as medians; with SCALE, on an output of that scale
(on an output of 1200 x 900 pixels, whole in the compositor's units at 1.25, 1.5 and 2). Not a
test.

Usage: wayland.py GAME FLOOR [RUNS [SCALE]]
"""

import os
import statistics
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests", "e2e"))
from window_test import ORANGE, kickoff_painted  # noqa: E402
from wsession import Session  # noqa: E402
from xsession import wait_for  # noqa: E402

RALLY_SECONDS = 5
START_TIMEOUT = 10


def floor_painted(shot):
    """Whether the floor's first frame is there: its left paddle."""
    return bool(shot.where(ORANGE, (0, 0, 8, 200)))


def first_frame(session, command, title, painted):
    """Starts the program; returns it and the seconds from exec to its first frame on the output
    (to within one screenshot, some 10 ms)."""
    command = session.wrap(command)
    start = time.monotonic()
    program = subprocess.Popen(command, env=session.env, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)

    def shown():
        for window in session.windows(title):
            try:
                if painted(session.shot(window)):
                    return True
            except subprocess.CalledProcessError:
                pass
        return False

    if not wait_for(shown, START_TIMEOUT, step=0.001):
        raise RuntimeError(f"no first frame of {title}")
    return program, time.monotonic() - start


def rally(program):
    """CPU (% of a core) and peak resident MB over a rally with nobody at the keys."""
    def cpu():
        # Every thread's: on an accelerated surface Mesa's software OpenGL draws on threads of
        # its own. In nanoseconds, where /proc/PID/stat counts in 10 ms ticks.
        total = 0
        for task in os.listdir(f"/proc/{program.pid}/task"):
            try:
                with open(f"/proc/{program.pid}/task/{task}/schedstat") as stat:
                    total += int(stat.read().split()[0])
            except OSError:  # a thread that has just ended
                pass
        return total / 1e9

    before, start = cpu(), time.monotonic()
    time.sleep(RALLY_SECONDS)
    load = (cpu() - before) / (time.monotonic() - start) * 100
    with open(f"/proc/{program.pid}/status") as status:
        peak = next(int(line.split()[1]) for line in status if line.startswith("VmHWM"))
    return load, peak / 1024


def run(native, command, title, painted, scale):
    """The program in a session of its own: its first frame, then its rally."""
    session = Session(native=native)
    try:
        if scale != 1:
            session.set_resolution(1200, 900)
            session.set_scale(scale)
        # The floor's window floats, as the game's does (wsession's configuration), at its own
        # size rather than tiled over the whole output.
        session.msg("for_window", '[title="^Floor$"]', "floating", "enable")
        program, seconds = first_frame(session, command, title, painted)
        load, peak = rally(program)
        program.kill()
        program.wait()
    finally:
        session.kill()
    return seconds * 1000, load, peak


def main():
    game, floor = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    runs = int(sys.argv[3]) if len(sys.argv) > 3 else 5
    scale = float(sys.argv[4]) if len(sys.argv) > 4 else 1
    # Scaled, the window's first frame may be stretched until the compositor has told it the
    # scale: its paddles will do.
    painted = kickoff_painted if scale == 1 else floor_painted
    rows = []
    for native in (True, False):
        floor_command = [floor, "10", "accelerated"] if native else [floor, "10"]
        games, floors = [], []
        for _ in range(runs):  # the game and the floor in turns, so both meet the same machine
            games.append(run(native, [game], "Bopple", painted, scale))
            floors.append(run(native, floor_command, "Floor", floor_painted, scale))
        name = "wayland" if native else "xwayland"
        for i, measure in enumerate(("first frame (ms)", "CPU, rally (% of a core)",
                                     "peak resident (MB)")):
            g = statistics.median(r[i] for r in games)
            f = statistics.median(r[i] for r in floors)
            rows.append((f"{name}: {measure}", f"{g:.2f}", f"{f:.2f}", f"{g / f:.2f}"))

    header = ("measure", "Bopple", "floor", "ratio")
    widths = [max(len(r[i]) for r in rows + [header]) for i in range(4)]
    print(f"medians of {runs} runs in headless sway (pixman), {RALLY_SECONDS} s rallies, "
          "the floor at 10 frames a second" + (f", the output at {scale}" if scale != 1 else ""))
    for r in [header] + rows:
        print("  ".join(c.ljust(w) for c, w in zip(r, widths)).rstrip())


if __name__ == "__main__":
    main()
