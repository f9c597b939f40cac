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


def open_page(path):
    options = webdriver.ChromeOptions()
    options.binary_location = CHROMIUM
    for flag in ("--headless=new", "--disable-gpu", "--no-first-run", "--disable-sync",
                 "--disable-background-networking", "--disable-component-update",
                 "--window-size=800,600"):
        options.add_argument(flag)
    if os.geteuid() == 0:  # Chromium will not start as root with its sandbox
        options.add_argument("--no-sandbox")
    driver = webdriver.Chrome(service=Service(CHROMEDRIVER), options=options)
    driver.get("file://" + os.path.abspath(path))
    time.sleep(1.0)  # past start-up, and the spare renderer settled
    return driver, renderers(driver)


def keys(driver, *names, down=True):
    actions = ActionChains(driver)
    for name in names:
        (actions.key_down if down else actions.key_up)(name)
    actions.perform()


def page_run(page, seconds):
    """CPU of the page in a rally, with a paddle moving all the time, and in a goal pause."""
    results = {}
    driver, pids = open_page(page)
    results["rally"] = measure(pids, seconds)
    driver.quit()

    driver, pids = open_page(page)

    def move():
        for key in ("w", "s", "w", "s", "w", "s"):
            keys(driver, key)
            time.sleep(seconds / 6)
            keys(driver, key, down=False)
    results["moving"] = measure(pids, seconds, move)
    driver.quit()

    driver, pids = open_page(page)
    keys(driver, "w", Keys.ARROW_DOWN)
    time.sleep(1.0)
    keys(driver, "w", Keys.ARROW_DOWN, down=False)
    time.sleep(2.5)  # the miss comes within two seconds of the serve
    results["pause"] = measure(pids, seconds)
    driver.quit()
    return results


def floor_run(floor, seconds):
    driver, pids = open_page(floor)
    cpu = measure(pids, seconds)
    driver.quit()
    return cpu
