"""The page against a floor page: what bopple.html costs its player's browser.

Each scene opens the page from the file system in its own headless Chromium (Selenium), plays it
with real key events and reads the CPU time of Chromium's renderer processes from /proc: the
page's own work (script, canvas, layout), not the browser's.
"""

import os
import time

from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.keys import Keys

CHROMIUM = os.environ.get("CHROMIUM", "/usr/bin/chromium")
CHROMEDRIVER = os.environ.get("CHROMEDRIVER", "/usr/bin/chromedriver")
PAGE_LOAD_SECONDS = 10
STATUS_BOX = (64, 80, 185, 33)  # the Status label, in field units
FIELD_WIDTH = 300  # in units
# The desktop scene's keys (bench.py), each held in turn for so many seconds from the kick-off:
# 3.6 s, all of it before the first serve's flight ends in a goal.
FIRST_FLIGHT_MOVES = (("w", 1.3), ("s", 0.8), ("w", 0.7), ("s", 0.8))

# One controller connected and left alone: a stand-in for navigator.getGamepads, announced with
# gamepadconnected once the page has started.
ONE_PAD = """
  const pad = {index: 0, id: "bench pad", connected: true, mapping: "standard", timestamp: 0,
               axes: [0, 0, 0, 0],
               buttons: Array.from({length: 17}, () => ({pressed: false, touched: false, value: 0}))};
  Object.defineProperty(navigator, "getGamepads", {configurable: true, value: () => [pad]});
  window.addEventListener("load", () => setTimeout(() => {
    const event = new Event("gamepadconnected");
    event.gamepad = pad;
    window.dispatchEvent(event);
  }, 500));
"""


def children(pid):
    found = []
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open(f"/proc/{entry}/stat") as stat:
                    if int(stat.read().rsplit(")", 1)[1].split()[1]) == pid:
                        found.append(int(entry))
            except (OSError, ValueError):
                pass
    return found


def renderers(driver):
    """Chromium's renderer processes, under the browser that chromedriver started."""
    found, todo = [], children(driver.service.process.pid)
    while todo:
        pid = todo.pop()
        todo += children(pid)
        try:
            with open(f"/proc/{pid}/cmdline", "rb") as cmdline:
                if b"--type=renderer" in cmdline.read():
                    found.append(pid)
        except OSError:
            pass
    return found


def cpu_ns(pids):
    total = 0
    for pid in pids:
        try:
            with open(f"/proc/{pid}/schedstat") as f:
                total += int(f.read().split()[0])
        except OSError:
            pass
    return total


def measure(pids, seconds, during=None):
    """The renderers' CPU in % of a core over `seconds` (while `during` plays, if given)."""
    before, start = cpu_ns(pids), time.monotonic()
    if during:
        during()
    time.sleep(max(0.0, seconds - (time.monotonic() - start)))
    return (cpu_ns(pids) - before) / 1e9 / (time.monotonic() - start) * 100


def open_page(path, preload=None):
    options = webdriver.ChromeOptions()
    options.binary_location = CHROMIUM
    for flag in ("--headless=new", "--disable-gpu", "--no-first-run", "--disable-sync",
                 "--disable-background-networking", "--disable-component-update",
                 "--window-size=800,600"):
        options.add_argument(flag)
    if os.geteuid() == 0:  # Chromium will not start as root with its sandbox
        options.add_argument("--no-sandbox")
    driver = webdriver.Chrome(service=Service(CHROMEDRIVER), options=options)
    if preload:
        driver.execute_cdp_cmd("Page.addScriptToEvaluateOnNewDocument", {"source": preload})
    driver.get("file://" + os.path.abspath(path))
    time.sleep(1.0)  # past start-up, and the spare renderer settled
    return driver, renderers(driver)


def keys(driver, *names, down=True):
    actions = ActionChains(driver)
    for name in names:
        (actions.key_down if down else actions.key_up)(name)
    actions.perform()


def goal_shown(driver):
    """Whether the Status label shows text (a goal's message): yellow pixels in its box."""
    return driver.execute_script("""
        const canvas = document.getElementById('field');
        const k = canvas.width / arguments[1];  // device pixels a unit
        const [x, y, w, h] = arguments[0].map(v => v * k);
        const pixels = canvas.getContext('2d').getImageData(x, y, w, h).data;
        for (let i = 0; i < pixels.length; i += 4)
          if (pixels[i] === 255 && pixels[i + 1] === 255 && pixels[i + 2] === 0) return true;
        return false;""", list(STATUS_BOX), FIELD_WIDTH)


def page_run(page, seconds):
    """CPU of the page in a rally, with a paddle moving all the time, and in a goal pause without
    and with a controller connected."""
    results = {}
    driver, pids = open_page(page)
    results["rally"] = measure(pids, seconds)
    driver.quit()

    # The left paddle moving all the time, within the first serve's flight, as the desktop's
    # scene does: a fresh kick-off in the renderer that has settled, then the same keys.
    driver, _ = open_page(page)
    driver.refresh()
    started = time.monotonic()
    while not driver.execute_script("return typeof Module === 'object' && !!Module.page"):
        if time.monotonic() - started > PAGE_LOAD_SECONDS:
            raise RuntimeError("the page did not start again")
        time.sleep(0.01)
    pids = renderers(driver)

    def move():
        for key, held in FIRST_FLIGHT_MOVES:
            keys(driver, key)
            time.sleep(held)
            keys(driver, key, down=False)
    results["moving"] = measure(pids, sum(held for _, held in FIRST_FLIGHT_MOVES), move)
    if goal_shown(driver):
        raise RuntimeError("a goal came within the moving scene: its figure would include a pause")
    driver.quit()

    for scene, preload in (("pause", None), ("pause with a pad", ONE_PAD)):
        driver, pids = open_page(page, preload)
        keys(driver, "w", Keys.ARROW_DOWN)
        time.sleep(1.0)
        keys(driver, "w", Keys.ARROW_DOWN, down=False)
        time.sleep(2.5)  # the miss comes within two seconds of the serve
        results[scene] = measure(pids, seconds)
        driver.quit()
    return results


# Watches, from the event on, every frame for the left paddle's top to change: the time from the
# event's timeStamp to the frame (its requestAnimationFrame time) that shows the paddle's first
# step. Put into the page by the benchmark; the page itself has nothing of it.
LATENCY_PROBE = """
const canvas = document.getElementById("field");
const context = canvas.getContext("2d");
window.benchLatency = null;
const paddleTop = function() {
  const unit = canvas.width / 300;
  const column = context.getImageData(Math.floor(3.5 * unit), 0, 1, canvas.height).data;
  for (let y = 0; y < canvas.height; y++) if (column[4 * y] + column[4 * y + 1] > 0) return y;
  return -1;
};
// The frames are watched from a task of the probe's own, posted from the event: a frame asked
// for within a touch event's task makes Chromium hold back the timeouts armed in it until that
// frame, so that the probe would delay the page's first tick itself.
const watch = function(event) {
  const before = paddleTop(), start = event.timeStamp;
  const frame = function(now) {
    if (paddleTop() !== before) window.benchLatency = now - start;
    else requestAnimationFrame(frame);
  };
  const later = new MessageChannel();
  later.port1.onmessage = function() { requestAnimationFrame(frame); };
  later.port2.postMessage(null);
};
window.addEventListener("keydown", watch, true);
window.addEventListener("touchstart", watch, true);
"""
LATENCY_SAMPLES = 15
LATENCY_WAIT = 1.0  # s: a step not seen by then fell into a goal pause; the sample is dropped


def latency_run(page):
    """Median ms from a key's and from a touch's timeStamp to the paddle's first step on screen."""
    driver, _ = open_page(page)
    driver.execute_script(LATENCY_PROBE)
    rect = driver.execute_script(
        "const r = document.getElementById('field').getBoundingClientRect();"
        "return [r.left, r.top, r.width, r.height];")

    def sample(press, release):
        driver.execute_script("window.benchLatency = null;")
        press()
        end = time.monotonic() + LATENCY_WAIT
        found = None
        while found is None and time.monotonic() < end:
            found = driver.execute_script("return window.benchLatency;")
            time.sleep(0.005)
        release()
        if found is None:  # a goal pause: go on with the next kick-off
            keys(driver, Keys.ENTER)
            keys(driver, Keys.ENTER, down=False)
            time.sleep(0.2)
        return found

    def touch(kind, y_units):
        x, y = rect[0] + rect[2] * 0.1, rect[1] + rect[3] * y_units / 200
        points = [] if kind == "touchEnd" else [{"x": x, "y": y, "id": 1}]
        driver.execute_cdp_cmd("Input.dispatchTouchEvent", {"type": kind, "touchPoints": points})

    found = {"key": [], "touch": []}
    for i in range(LATENCY_SAMPLES):
        key = "w" if i % 2 == 0 else "s"
        found["key"].append(sample(lambda: keys(driver, key), lambda: keys(driver, key, down=False)))
        y_units = 10 if i % 2 == 0 else 190  # above the paddle, then below it
        found["touch"].append(sample(lambda: touch("touchStart", y_units), lambda: touch("touchEnd", 0)))
    driver.quit()
    return {kind: [v for v in values if v is not None] for kind, values in found.items()}


def floor_run(floor, seconds):
    driver, pids = open_page(floor)
    cpu = measure(pids, seconds)
    driver.quit()
    return cpu
