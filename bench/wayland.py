"""The game in a headless sway (tests/e2e/wsession.py): start-up to first frame natively on SDL's
Wayland driver and through Xwayland, and the CPU and memory of a rally, as medians. Not a test.

Usage: wayland.py GAME [RUNS]
"""

import os
import statistics
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests", "e2e"))
from window_test import kickoff_painted  # noqa: E402
from wsession import Session  # noqa: E402
from xsession import wait_for  # noqa: E402

RALLY_SECONDS = 5
START_TIMEOUT = 10


def first_frame(session, game):
    """Starts the game; returns it and the seconds from exec to its first frame on the output
    (to within one screenshot, some 10 ms)."""
    command = session.wrap([game])
    start = time.monotonic()
    program = subprocess.Popen(command, env=session.env, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)

    def painted():
        for window in session.windows("Bopple"):
            try:
                if kickoff_painted(session.shot(window)):
                    return True
            except subprocess.CalledProcessError:
                pass
        return False

    if not wait_for(painted, START_TIMEOUT, step=0.001):
        raise RuntimeError("no first frame")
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


def main():
    game = os.path.abspath(sys.argv[1])
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    print(f"medians of {runs} runs in headless sway (pixman), {RALLY_SECONDS} s rallies")
    print("session   first frame (ms)  CPU, rally (% of a core)  peak resident (MB)")
    for native in (True, False):
        starts, loads, peaks = [], [], []
        for _ in range(runs):
            session = Session(native=native)
            try:
                program, seconds = first_frame(session, game)
                load, peak = rally(program)
                program.kill()
                program.wait()
            finally:
                session.kill()
            starts.append(seconds * 1000)
            loads.append(load)
            peaks.append(peak)
        name = "wayland" if native else "xwayland"
        print(f"{name:<9} {statistics.median(starts):<17.0f} {statistics.median(loads):<25.2f} "
              f"{statistics.median(peaks):.1f}")


if __name__ == "__main__":
    main()
