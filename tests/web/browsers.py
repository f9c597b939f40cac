"""The browsers that play the page in its tests, behind one small driver each.

A driver offers only what the page's tests do with a browser: open an address at a viewport and
devicePixelRatio (and change them live), on a screen with a mouse or a touch screen (pointer:
coarse), run a script, hold and release keys, put fingers on the page and lift them or have the
system take them all (touchcancel), click, take the viewport's picture, open and close a second tab, and
run a script of the test's in each page before the page's own.

Chromium goes through Selenium and chromedriver (python3-selenium, chromium-driver), touch
through the DevTools protocol's Input.dispatchTouchEvent. Firefox ESR speaks WebDriver BiDi
itself (--remote-debugging-port): a few lines over python3-websockets, no driver program.
Keys are WebDriver's key values: a character, or one of KEYS below.
"""

import asyncio
import base64
import itertools
import json
import os
import re
import shutil
import subprocess
import tempfile
import threading
import time

CHROMIUM = os.environ.get("CHROMIUM", "/usr/bin/chromium")
CHROMEDRIVER = os.environ.get("CHROMEDRIVER", "/usr/bin/chromedriver")
FIREFOX = os.environ.get("FIREFOX", "/usr/bin/firefox-esr")
START_SECONDS = 60  # a browser's start on a loaded machine
COMMAND_SECONDS = 60

# WebDriver's key values for the keys the tests press beyond letters: the game's, and Tab.
KEYS = {"up": "\ue013", "down": "\ue015", "enter": "\ue007", "escape": "\ue00c", "tab": "\ue004"}
UP, DOWN, ENTER, ESCAPE = KEYS["up"], KEYS["down"], KEYS["enter"], KEYS["escape"]
TAB = KEYS["tab"]

# A function body, with `return`, run with JSON arguments; its value comes back through JSON.
SCRIPT = "return JSON.stringify((function() {{ {body} }}).apply(null, {args}) ?? null);"


class Browser:
    """What every driver offers. Coordinates are CSS pixels of the viewport."""

    name = None
    # Whether Enter and Space sent to a focused button press it, as a person's keys do.
    keys_press_buttons = True

    def open(self, url, width, height, ratio):
        raise NotImplementedError

    def viewport(self, width, height, ratio):
        """The viewport's size and devicePixelRatio, changed on the open page."""
        raise NotImplementedError

    def shows_pixels_as_drawn(self, ratio):
        """Whether the screen at this ratio is the page's device pixels one for one (and not
        the automation's emulation of the ratio)."""
        return True

    def run(self, body, *args):
        """Runs a function body in the page; returns its value (anything JSON carries)."""
        raise NotImplementedError

    def keys(self, *keys, down=True):
        raise NotImplementedError

    def fingers(self, points):
        """The fingers on the page from now on: {finger id: (x, y)}. A new id touches, a known
        one moves, a missing one lifts."""
        raise NotImplementedError

    def cancel_fingers(self):
        """The system takes every finger down (a gesture of its own): one touchcancel for them
        all, and none is down any more."""
        raise NotImplementedError

    def click(self, x, y):
        raise NotImplementedError

    def screenshot(self):
        """The viewport as PNG bytes, in device pixels."""
        raise NotImplementedError

    def new_tab(self):
        """Opens a blank second tab in front of the page's."""
        raise NotImplementedError

    def close_tab(self):
        """Closes the second tab; the page's comes to the front again."""
        raise NotImplementedError

    def preload(self, source):
        """Runs the script source in every page this browser opens from now on, before the
        page's own scripts."""
        raise NotImplementedError

    def quit(self):
        """Ends the browser; again, it does nothing."""
        raise NotImplementedError


class Chromium(Browser):
    name = "chromium"

    def __init__(self, ratio=1, coarse=False):
        from selenium import webdriver  # python3-selenium
        from selenium.webdriver.chrome.service import Service
        options = webdriver.ChromeOptions()
        options.binary_location = CHROMIUM
        for flag in ("--headless=new", "--disable-gpu", "--no-first-run", "--disable-sync",
                     "--disable-background-networking", "--disable-component-update",
                     "--window-size=1024,1024", f"--force-device-scale-factor={ratio}"):
            options.add_argument(flag)
        if os.geteuid() == 0:  # Chromium will not start as root with its sandbox
            options.add_argument("--no-sandbox")
        self.driver = webdriver.Chrome(service=Service(CHROMEDRIVER), options=options)
        self.page_tab = self.driver.current_window_handle
        self.down = {}
        self.ratio = ratio
        if coarse:  # a touch screen as the only pointer
            self.cdp("Emulation.setTouchEmulationEnabled", enabled=True, maxTouchPoints=5)

    def cdp(self, command, **params):
        return self.driver.execute_cdp_cmd(command, params)

    def open(self, url, width, height, ratio):
        self.viewport(width, height, ratio)
        self.driver.get(url)

    def viewport(self, width, height, ratio):
        # The ratio Chromium started with is a real one (0 keeps it). Another is emulated: the
        # page then reaches the screen through a scaling of its own, not one for one, and an
        # override of the ratio alone reaches the page with no event at all (neither resize nor
        # its resolution query's change), unlike a real zoom or a move to another screen, which
        # also resize: so the size is passed through one pixel narrower first.
        scale = 0 if ratio == self.ratio else ratio
        for narrower in (1, 0):
            self.cdp("Emulation.setDeviceMetricsOverride", width=width - narrower, height=height,
                     deviceScaleFactor=scale, mobile=False)

    def shows_pixels_as_drawn(self, ratio):
        return ratio == self.ratio

    def run(self, body, *args):
        return json.loads(self.driver.execute_script(SCRIPT.format(body=body, args=json.dumps(args))))

    def keys(self, *keys, down=True):
        from selenium.webdriver.common.action_chains import ActionChains
        actions = ActionChains(self.driver)
        for key in keys:
            (actions.key_down if down else actions.key_up)(key)
        actions.perform()

    def fingers(self, points):
        points = dict(points)
        lifted = set(self.down) - set(points)
        touched = set(points) - set(self.down)
        moved = {f for f in points if f in self.down and points[f] != self.down[f]}

        def touch_points(fingers):
            return [{"x": x, "y": y, "id": f} for f, (x, y) in fingers.items()]

        # touchEnd ends the points it lists; touchStart and touchMove list every finger down, and
        # the protocol compares them with the last event's. One event of each kind covers all
        # the changes of that kind.
        if lifted:
            self.cdp("Input.dispatchTouchEvent", type="touchEnd",
                     touchPoints=touch_points({f: self.down[f] for f in lifted}))
            self.down = {f: p for f, p in self.down.items() if f not in lifted}
        if moved:
            self.down.update({f: points[f] for f in moved})
            self.cdp("Input.dispatchTouchEvent", type="touchMove", touchPoints=touch_points(self.down))
        if touched:
            self.down.update({f: points[f] for f in touched})
            self.cdp("Input.dispatchTouchEvent", type="touchStart", touchPoints=touch_points(self.down))

    def cancel_fingers(self):
        if self.down:
            self.cdp("Input.dispatchTouchEvent", type="touchCancel", touchPoints=[])  # takes all
        self.down = {}

    def click(self, x, y):
        from selenium.webdriver.common.actions.action_builder import ActionBuilder
        actions = ActionBuilder(self.driver)
        actions.pointer_action.move_to_location(int(x), int(y)).click()
        actions.perform()

    def screenshot(self):
        return base64.b64decode(self.cdp("Page.captureScreenshot", format="png")["data"])

    def new_tab(self):
        self.driver.switch_to.new_window("tab")

    def close_tab(self):
        self.driver.close()
        self.driver.switch_to.window(self.page_tab)

    def preload(self, source):
        self.cdp("Page.addScriptToEvaluateOnNewDocument", source=source)

    def quit(self):
        if self.driver:
            self.driver.quit()
            self.driver = None


class Firefox(Browser):
    """Firefox ESR over WebDriver BiDi, in a profile of its own that is removed at the end."""

    name = "firefox"
    # Its automation's keys reach the page's handlers, but press no button (Firefox ESR 128).
    keys_press_buttons = False

    # Quiet start: no first-run pages, no network, no updates.
    PREFS = {
        "browser.shell.checkDefaultBrowser": False,
        "browser.startup.homepage_override.mstone": "ignore",
        "browser.aboutwelcome.enabled": False,
        "datareporting.policy.dataSubmissionEnabled": False,
        "datareporting.healthreport.uploadEnabled": False,
        "toolkit.telemetry.reportingpolicy.firstRun": False,
        "app.update.disabledForTesting": True,
        "network.connectivity-service.enabled": False,
        "network.captive-portal-service.enabled": False,
        "services.settings.server": "data:,",
        "extensions.getAddons.cache.enabled": False,
        "browser.safebrowsing.update.enabled": False,
        "dom.disable_open_during_load": False,
        "focusmanager.testmode": True,  # a headless window has the focus as a window in front
    }

    # Firefox's automation has no touchcancel: the touches down are followed in each page, so
    # that cancel_fingers can send the page a stand-in event naming them. Its listeners run
    # first, on the window in the capture phase.
    TOUCHES_DOWN = """
        const down = window.boppleTouchesDown = new Map();
        const follow = function(event) {
          for (const touch of event.changedTouches) {
            if (event.type === "touchstart" || event.type === "touchmove")
              down.set(touch.identifier, {identifier: touch.identifier, target: touch.target,
                                          clientX: touch.clientX, clientY: touch.clientY});
            else
              down.delete(touch.identifier);
          }
        };
        for (const type of ["touchstart", "touchmove", "touchend", "touchcancel"])
          window.addEventListener(type, follow, true);"""

    def __init__(self, ratio=1, coarse=False):  # the ratio is the viewport's, set with it
        self.profile = tempfile.mkdtemp(prefix="bopple-firefox-")
        chosen = dict(self.PREFS)
        if coarse:
            chosen["ui.primaryPointerCapabilities"] = 1  # a coarse pointer, and no hover
        with open(os.path.join(self.profile, "user.js"), "w") as prefs:
            for name, value in chosen.items():
                prefs.write(f"user_pref({json.dumps(name)}, {json.dumps(value)});\n")
        self.process = subprocess.Popen(
            [FIREFOX, "--headless", "--no-remote", "--remote-debugging-port=0",
             "--profile", self.profile, "about:blank"],
            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        self.loop = asyncio.new_event_loop()
        asyncio.set_event_loop(self.loop)  # websockets 10 (Debian 12) takes the current loop
        self.ids = itertools.count(1)
        self.down = {}
        self.socket = None
        try:
            address = self._address()
            import websockets  # python3-websockets
            self.socket = self._wait(websockets.connect(address + "/session", max_size=None))
            self.command("session.new", capabilities={})
            self.page_tab = self.command("browsingContext.getTree")["contexts"][0]["context"]
            self.context = self.page_tab
            self.preload(self.TOUCHES_DOWN)
        except BaseException:
            self.quit()
            raise

    def _address(self):
        """Firefox names its BiDi address on stderr once it listens; the rest of stderr is
        drained so that the browser never blocks on it."""
        deadline = time.monotonic() + START_SECONDS
        for line in self.process.stderr:
            found = re.search(r"WebDriver BiDi listening on (ws://\S+)", line)
            if found:
                self.drain = threading.Thread(target=self.process.stderr.read, daemon=True)
                self.drain.start()
                return found.group(1)
            if time.monotonic() > deadline:
                break
        raise RuntimeError("Firefox did not open its WebDriver BiDi port")

    def _wait(self, coroutine):
        return self.loop.run_until_complete(asyncio.wait_for(coroutine, COMMAND_SECONDS))

    def command(self, method, **params):
        number = next(self.ids)

        async def exchange():
            await self.socket.send(json.dumps({"id": number, "method": method, "params": params}))
            while True:
                message = json.loads(await self.socket.recv())
                if message.get("id") == number:
                    return message
        answer = self._wait(exchange())
        if answer.get("type") == "error":
            raise RuntimeError(f"{method}: {answer.get('error')}: {answer.get('message')}")
        return answer["result"]

    def open(self, url, width, height, ratio):
        self.viewport(width, height, ratio)
        self.command("browsingContext.navigate", context=self.context, url=url, wait="complete")
        self.command("browsingContext.activate", context=self.context)

    def viewport(self, width, height, ratio):
        self.command("browsingContext.setViewport", context=self.context,
                     viewport={"width": width, "height": height}, devicePixelRatio=ratio)

    def run(self, body, *args):
        result = self.command("script.evaluate", target={"context": self.context},
                              expression="(function() {" + SCRIPT.format(body=body, args=json.dumps(args)) + "})()",
                              awaitPromise=False, resultOwnership="none")
        if result.get("type") == "exception":
            raise RuntimeError(result["exceptionDetails"].get("text"))
        return json.loads(result["result"]["value"])

    def actions(self, *sources):
        self.command("input.performActions", context=self.context, actions=list(sources))

    def keys(self, *keys, down=True):
        kind = "keyDown" if down else "keyUp"
        self.actions({"type": "key", "id": "keyboard",
                      "actions": [{"type": kind, "value": key} for key in keys]})

    def fingers(self, points):
        # One pointer source per finger: sources act side by side, so the fingers change at once.
        sources = []
        for finger in sorted(set(points) | set(self.down)):
            steps = []
            if finger in points:
                if self.down.get(finger) == points[finger]:
                    continue  # stays where it is (maybe outside a viewport turned since)
                x, y = points[finger]
                steps.append({"type": "pointerMove", "x": int(x), "y": int(y), "duration": 0})
                if finger not in self.down:
                    steps.append({"type": "pointerDown", "button": 0})
            else:
                steps.append({"type": "pointerUp", "button": 0})
            sources.append({"type": "pointer", "id": f"finger{finger}",
                            "parameters": {"pointerType": "touch"}, "actions": steps})
        if sources:
            self.actions(*sources)
        self.down = dict(points)

    def cancel_fingers(self):
        # The stand-in carries what the page reads of a TouchEvent (Firefox here has no Touch
        # constructor). The pointers are then lifted: their touchend names fingers already gone.
        self.run("""
            const down = window.boppleTouchesDown;
            const event = new Event("touchcancel", {cancelable: true});
            Object.defineProperty(event, "changedTouches", {value: [...down.values()]});
            down.clear();
            window.dispatchEvent(event);
            return true;""")
        self.fingers({})

    def click(self, x, y):
        self.actions({"type": "pointer", "id": "mouse", "parameters": {"pointerType": "mouse"},
                      "actions": [{"type": "pointerMove", "x": int(x), "y": int(y)},
                                  {"type": "pointerDown", "button": 0},
                                  {"type": "pointerUp", "button": 0}]})

    def screenshot(self):
        return base64.b64decode(
            self.command("browsingContext.captureScreenshot", context=self.context)["data"])

    def new_tab(self):
        self.context = self.command("browsingContext.create", type="tab")["context"]
        self.command("browsingContext.activate", context=self.context)

    def close_tab(self):
        self.command("browsingContext.close", context=self.context)
        self.context = self.page_tab
        self.command("browsingContext.activate", context=self.context)

    def preload(self, source):
        self.command("script.addPreloadScript", functionDeclaration="() => {" + source + "}")

    def quit(self):
        if self.loop.is_closed():
            return
        try:
            if self.socket is not None:
                try:
                    self.command("browser.close")
                except Exception:  # it closes as it answers, or is gone already
                    pass
                self._wait(self.socket.close())
        except Exception:
            pass
        finally:
            try:
                self.process.wait(timeout=START_SECONDS if self.socket else 0)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
            self.loop.close()
            self.process.stderr.close()
            shutil.rmtree(self.profile, ignore_errors=True)


BROWSERS = {browser.name: browser for browser in (Chromium, Firefox)}
