// The page's side of the web window (ui/web/web_window.cpp), linked in as an Emscripten
// library: the functions the C++ side calls by name. Every position is in field units; the page
// multiplies them by its unit, a whole number of device pixels, so that every unit is the same
// crisp block.
mergeInto(LibraryManager.library, {
  PageOpen: function(width, height, gap, trace) {
    const canvas = document.getElementById("field");
    const under = document.getElementById("under");
    const context = canvas.getContext("2d", {alpha: false});
    const page = {canvas: canvas, context: context, unit: 1, labels: []};
    page.colour = function(rgb) { return "#" + rgb.toString(16).padStart(6, "0"); };
    page.fill = function(x, y, w, h, rgb) {
      const k = page.unit;
      context.fillStyle = page.colour(rgb);
      context.fillRect(x * k, y * k, w * k, h * k);
    };
    // The field first: the largest whole unit that fits the viewport, at least 1, the field
    // centred on whole device pixels. The game redraws when the unit changes. Then the line of
    // help and controls (#under) goes where the field leaves room for it (page.placeLine).
    page.fit = function() {
      const ratio = window.devicePixelRatio || 1;
      const room = document.documentElement;
      const wide = room.clientWidth * ratio, high = room.clientHeight * ratio;
      const fits = Math.min(Math.floor(wide / width + 1e-6), Math.floor(high / height + 1e-6));
      const unit = Math.max(1, fits);
      const left = Math.max(0, Math.round((wide - width * unit) / 2));
      const top = Math.max(0, Math.round((high - height * unit) / 2));
      canvas.style.left = left / ratio + "px";
      canvas.style.top = top / ratio + "px";
      canvas.style.width = width * unit / ratio + "px";
      canvas.style.height = height * unit / ratio + "px";
      page.placeLine({left: left / ratio, top: top / ratio, right: (left + width * unit) / ratio,
                      bottom: (top + height * unit) / ratio}, room.clientWidth, room.clientHeight);
      page.placeJoin(room.clientHeight);
      lineWatch.takeRecords();  // the placing's own changes are no change of the line's
      if (unit === page.unit && canvas.width === width * unit) return;
      page.unit = unit;
      canvas.width = width * unit;  // clears the canvas: the game draws it again now
      canvas.height = height * unit;
      Module["_bopple_rescaled"]();
    };
    // The line never costs the field a unit: it goes into the field's margins, at full length
    // under the field, else in the margin beside it; then the same in its short form (each part
    // of the line has a .long and a .short text); else, where no margin holds even that, it is
    // not shown. Each place sets the line's box around the field (CSS pixels) and says whether
    // the line fits there; nothing in the line may stick out of its box sideways either. The
    // switch at the line's end goes with it, or, where the line has room for its text only, by
    // itself over the field, in the margin there (page.switchApart).
    const places = [
      function(field, roomWidth, roomHeight) {  // under the field, across the page
        under.style.left = "0px";
        under.style.width = roomWidth + "px";
        under.style.top = field.bottom + gap + "px";
        return field.bottom + gap + under.offsetHeight <= roomHeight + 1e-3;
      },
      function(field, roomWidth) {  // beside the field, on its right, centred on it
        const across = roomWidth - field.right - gap;
        if (across <= 0) return false;
        under.style.left = field.right + gap + "px";
        under.style.width = across + "px";
        const tall = under.offsetHeight;
        under.style.top = field.top + (field.bottom - field.top - tall) / 2 + "px";
        return tall <= field.bottom - field.top + 1e-3;
      },
    ];
    // The switch out of the line's flow, centred over the field.
    const computer = document.getElementById("computer");
    page.switchApart = function(field, roomWidth) {
      const wide = computer.offsetWidth, tall = computer.offsetHeight;
      const left = (field.left + field.right - wide) / 2, top = field.top - gap - tall;
      computer.style.left = left - parseFloat(under.style.left) + "px";
      computer.style.top = top - parseFloat(under.style.top) + "px";
      return left >= -1e-3 && top >= -1e-3 && left + wide <= roomWidth + 1e-3;
    };
    // On a touch screen the switch takes a finger over a larger square than it shows, which
    // must lie in the window and off the field as well.
    const reach = computer.querySelector(".reach");
    const reachClear = function(field, roomWidth, roomHeight) {
      const r = reach.getBoundingClientRect();
      if (!r.width) return true;
      const inside = r.left >= -1e-3 && r.top >= -1e-3 && r.right <= roomWidth + 1e-3 &&
                     r.bottom <= roomHeight + 1e-3;
      const off = r.bottom <= field.top + 1e-3 || r.top >= field.bottom - 1e-3 ||
                  r.right <= field.left + 1e-3 || r.left >= field.right - 1e-3;
      return inside && off;
    };
    // The ways the line may go, in the order tried: each form in each place, the switch in the
    // line or apart from it, and the switch's note that its choice waits for the next kick-off
    // shown or, where it alone does not fit, not: a flip never takes away a line that fitted.
    const ways = [];
    for (const form of ["long", "short"]) {
      for (const place of places) {
        for (const apart of ["no", "yes"]) {
          for (const note of ["yes", "no"])
            ways.push({form: form, place: place, apart: apart, note: note});
        }
      }
    }
    page.placeLine = function(field, roomWidth, roomHeight) {
      for (const way of ways) {
        under.dataset.form = way.form;
        under.dataset.apart = way.apart;
        under.dataset.note = way.note;
        computer.style.left = computer.style.top = "";  // in the line's flow
        if (way.place(field, roomWidth, roomHeight) && under.scrollWidth <= under.clientWidth &&
            (way.apart === "no" || page.switchApart(field, roomWidth)) &&
            reachClear(field, roomWidth, roomHeight))
          return;
      }
      under.dataset.form = "none";
    };
    // The join form under the line's box (or the field's, the line not shown), at the window's
    // foot where it does not fit there.
    const join = document.getElementById("join");
    page.placeJoin = function(roomHeight) {
      const shown = under.dataset.form !== "none" && getComputedStyle(under).display !== "none";
      const above = shown ? under.getBoundingClientRect() : canvas.getBoundingClientRect();
      join.style.left = shown ? under.style.left : "0px";
      join.style.width = shown ? under.style.width : "100%";
      join.style.top = Math.max(0, Math.min(above.bottom + gap,
                                            roomHeight - join.offsetHeight)) + "px";
    };
    // Served by a host, the page joins that host: its address is filled in, and the form open,
    // so that a phone has only the code to type.
    const joinHost = document.getElementById("join-host");
    if (location.protocol === "http:" && location.host) {
      joinHost.value = location.port ? location.host : location.host + ":80";
      join.open = true;
    }
    join.addEventListener("toggle", function() { page.fit(); });
    // Opening the form leaves the keyboard on the field: only its fields and button take keys.
    join.querySelector("summary").addEventListener("mousedown", function(event) {
      event.preventDefault();
    });
    document.getElementById("join-form").addEventListener("submit", function(event) {
      event.preventDefault();
      Module["_bopple_join_typed"]();
    });
    // Any change of the line's text or controls fits the page again, as its size changes with it.
    const lineWatch = new MutationObserver(function() { page.fit(); });
    lineWatch.observe(under, {subtree: true, childList: true, characterData: true, attributes: true});
    // A move to a screen of another resolution, or a zoom, changes devicePixelRatio: a query for
    // the present ratio fires once when it stops matching.
    page.watchRatio = function() {
      const query = matchMedia("(resolution: " + (window.devicePixelRatio || 1) + "dppx)");
      query.addEventListener("change", function() { page.fit(); page.watchRatio(); }, {once: true});
    };
    window.addEventListener("resize", page.fit);
    window.addEventListener("orientationchange", page.fit);
    page.watchRatio();
    Module.page = page;

    // Touch, over the whole page: each changed finger to the game with its height in field units,
    // and the half it is over (which counts only where it touches down). The browser's own
    // handling is stopped, so that Chromium does not hold back the page's timers for 100 ms while
    // it waits to see whether the touch scrolls; but not while the box is up, whose OK takes a
    // tap as a click.
    const help = document.getElementById("help");
    const box = document.getElementById("box");
    // The help names the controls last used, touch or keys (set only when it changes: each
    // change fits the page again).
    const helpFor = function(controls) {
      if (help.dataset.for !== controls) help.dataset.for = controls;
    };
    // The touches reach the game in a task of their own, posted from the touch event's: whatever
    // the game and the help do with one (a frame asked for: a tap's kick-off drawn, the help's
    // text changed), Chromium then holds back the timeouts armed in that task until the frame,
    // some 8 ms on average, where the same after a key, or outside the event, fires on time. In
    // the order they came; those still waiting are handed over before a blur or a hidden tab
    // lets go of the fingers.
    const waiting = [];
    const handOver = function() {
      if (waiting.length) helpFor("touch");
      for (const change of waiting.splice(0)) Module["_bopple_touch"](...change);
    };
    const later = new MessageChannel();
    later.port1.onmessage = handOver;
    window.addEventListener("blur", handOver, true);
    document.addEventListener("visibilitychange", handOver, true);
    const touched = function(event) {
      // The switch takes its own touches (below): they are no fingers of the game's.
      if (box.open || (event.target instanceof Node &&
                       (computer.contains(event.target) || join.contains(event.target)))) return;
      if (event.cancelable) event.preventDefault();
      const phase = {touchstart: 0, touchmove: 1, touchend: 2, touchcancel: 3}[event.type];
      const field = canvas.getBoundingClientRect();
      const perUnit = field.height / height;
      for (const touch of event.changedTouches) {
        const right = touch.clientX >= document.documentElement.clientWidth / 2 ? 1 : 0;
        waiting.push([phase, touch.identifier, right, (touch.clientY - field.top) / perUnit]);
      }
      later.port2.postMessage(null);
    };
    for (const type of ["touchstart", "touchmove", "touchend", "touchcancel"])
      window.addEventListener(type, touched, {passive: false});
    window.addEventListener("keydown", function() { helpFor("keys"); }, true);
    // The switch for the computer: a click or a tap flips it, and leaves the keyboard where it
    // was (on the field), so that the Enter after a goal is still the game's. A tap is its own
    // touch lifted on it, with no click after it: a browser makes no click of a tap while another
    // finger is down, as a player's steering one may be.
    const flip = function() { Module["_bopple_switch_flipped"](); };
    computer.addEventListener("mousedown", function(event) { event.preventDefault(); });
    computer.addEventListener("click", flip);
    const onSwitch = new Set();
    computer.addEventListener("touchstart", function(event) {
      if (event.cancelable) event.preventDefault();
      for (const touch of event.changedTouches) onSwitch.add(touch.identifier);
    }, {passive: false});
    computer.addEventListener("touchend", function(event) {
      if (event.cancelable) event.preventDefault();
      for (const touch of event.changedTouches) {
        if (!onSwitch.delete(touch.identifier)) continue;
        const at = document.elementFromPoint(touch.clientX, touch.clientY);
        if (at && computer.contains(at)) flip();
      }
    }, {passive: false});
    computer.addEventListener("touchcancel", function(event) {
      for (const touch of event.changedTouches) onSwitch.delete(touch.identifier);
    });
    if (matchMedia("(hover: none) and (pointer: coarse)").matches) helpFor("touch");

    // The page's record of every event, for its tests: kept only when the address asks for it
    // (#trace, a word of the address as the game reads it).
    window.boppleTrace = trace ? [] : null;
    box.addEventListener("close", function() { Module["_bopple_box_dismissed"](); });
    // Enter answers the box wherever its focus is, as the desktop's message box does.
    box.addEventListener("keydown", function(event) {
      if (event.key !== "Enter") return;
      event.preventDefault();
      box.close();
    });
    page.fit();
    canvas.focus();
  },

  // The address's hash, "#..." or empty, into out (size bytes, its end included) as UTF-8;
  // returns its length in bytes, which may be more than fitted.
  PageHash: function(out, size) {
    const bytes = new TextEncoder().encode(location.hash);
    const kept = Math.min(bytes.length, size - 1);
    HEAPU8.set(bytes.subarray(0, kept), out);
    HEAPU8[out + kept] = 0;
    return bytes.length;
  },

  // The address takes a new hash (none for empty), in place of the present one in the history:
  // a reload or a copied link has it, and Back does not step through each change.
  PageSetHash: function(hash) {
    history.replaceState(history.state, "", location.href.split("#")[0] + UTF8ToString(hash));
  },

  // The switch shows the choice; while it waits for the next kick-off it says so.
  PageSwitch: function(on, waiting) {
    const computer = document.getElementById("computer");
    const state = on ? "on" : "off";
    if (computer.dataset.state !== state) computer.dataset.state = state;
    if (computer.getAttribute("aria-checked") !== String(!!on))
      computer.setAttribute("aria-checked", String(!!on));
    const when = document.getElementById("computer-when");
    const said = waiting ? when.dataset.text : "";
    if (when.textContent !== said) when.textContent = said;
    const waits = waiting ? "yes" : "no";
    if (computer.dataset.waiting !== waits) computer.dataset.waiting = waits;
  },

  // Whether the switch has the keyboard.
  PageSwitchHasKeyboard: function() {
    return document.activeElement === document.getElementById("computer") ? 1 : 0;
  },

  // Who plays, for the help's text: 0 two players, 1 one against the computer, 2 nobody.
  PagePlayers: function(players) {
    const help = document.getElementById("help");
    const who = ["two", "one", "none"][players];
    if (help.dataset.players !== who) help.dataset.players = who;
  },

  PageFill: function(x, y, w, h, rgb) {
    Module.page.fill(x, y, w, h, rgb);
  },

  // A label's text is drawn once per change of its text (or of the unit), into a canvas of its
  // own (slot 0 or 1) the size of the label, which clips it; each frame then copies that canvas.
  PageLabelStart: function(slot, w, h, rgb) {
    const page = Module.page;
    const label = page.labels[slot] || (page.labels[slot] = document.createElement("canvas"));
    label.width = w * page.unit;
    label.height = h * page.unit;
    label.getContext("2d").fillStyle = page.colour(rgb);
  },

  PageLabelRun: function(slot, x, y, w) {
    const k = Module.page.unit;
    Module.page.labels[slot].getContext("2d").fillRect(x * k, y * k, w * k, k);
  },

  PageLabelDraw: function(slot, left, top) {
    const page = Module.page;
    page.context.drawImage(page.labels[slot], left * page.unit, top * page.unit);
  },

  // A label's text, as it changes, into the live region's paragraph for it (slot 0, the score;
  // 1, the status line), which a screen reader reads out.
  PageSay: function(slot, text) {
    document.getElementById(slot ? "said-status" : "said-score").textContent = UTF8ToString(text);
  },

  PageShowBox: function(title, text) {
    document.getElementById("box-title").textContent = UTF8ToString(title);
    document.getElementById("box-text").textContent = UTF8ToString(text);
    const box = document.getElementById("box");
    box.showModal();
    document.getElementById("box-ok").focus();
  },

  // The end: the match is over, or `line` (when not null) says why it could not go on.
  PageEnded: function(line) {
    if (line) {
      const said = document.getElementById("link-line");
      said.textContent = UTF8ToString(line);
      said.hidden = false;
    } else {
      document.getElementById("over").hidden = false;
    }
    document.body.classList.add("over");
    Module.page.fit();
  },

  // The join form's host (0) or code (1) as typed, into out (size bytes) as UTF-8, cut to fit;
  // its length in bytes into *length.
  PageJoinField: function(field, out, size, length) {
    const input = document.getElementById(field ? "join-code" : "join-host");
    const bytes = new TextEncoder().encode(input.value);
    const kept = Math.min(bytes.length, size);
    HEAPU8.set(bytes.subarray(0, kept), out);
    HEAP32[length >> 2] = kept;
  },

  // The address names a host but no code: the form opens with the host filled in.
  PageJoinPrefill: function(host) {
    document.getElementById("join-host").value = UTF8ToString(host);
    document.getElementById("join").open = true;
  },

  PageJoinError: function(text) {
    document.getElementById("join-error").textContent = UTF8ToString(text);
  },

  // Whether the join form's fields or button have the keyboard: what is typed there is not the
  // game's.
  PageTyping: function() {
    const at = document.activeElement;
    const typing = at && (at.tagName === "INPUT" || at.tagName === "BUTTON");
    return typing && document.getElementById("join").contains(at) ? 1 : 0;
  },

  // The page has become a guest: no join form and no computer switch, the keys on the field.
  PageLinked: function() {
    document.body.classList.add("linked");
    document.getElementById("field").focus();
    Module.page.fit();
  },

  // The link to the host, on the browser's WebSocket. Its events wait in a queue for the game,
  // which takes them all at each wake (bopple_link_heard, called once per event); nothing comes
  // from the link once the game has closed it. A binary message, which no host sends, is
  // handed on as a byte that no message has, for the game to refuse. A host that sends more
  // than the queue holds while the game takes nothing is cut off, its end the last event.
  PageLinkOpen: function(url) {
    const address = UTF8ToString(url);
    const queueMost = 256;
    const link = {queue: [], socket: null, opened: false, closed: false};
    Module.link = link;
    const heard = function(kind, text) {
      if (link.closed) return;
      if (link.queue.length >= queueMost - 1) {
        link.closed = true;
        link.queue.push([3, "the host sends more than the page takes"]);
        if (link.socket) link.socket.close();
      } else {
        link.queue.push([kind, text]);
      }
      Module["_bopple_link_heard"]();
    };
    try {
      link.socket = new WebSocket(address);
    } catch (error) {
      setTimeout(function() { heard(3, String(error && error.message || error)); }, 0);
      return;
    }
    link.socket.binaryType = "arraybuffer";
    link.socket.onopen = function() { link.opened = true; heard(1, ""); };
    link.socket.onmessage = function(event) {
      heard(2, typeof event.data === "string" ? event.data : "\u0001");
    };
    link.socket.onclose = function(event) {
      heard(3, event.reason || (link.opened ? "the connection closed" : "no answer at " + address));
    };
  },

  PageLinkSend: function(text) {
    const link = Module.link;
    if (link && link.socket && link.socket.readyState === WebSocket.OPEN)
      link.socket.send(UTF8ToString(text));
  },

  PageLinkClose: function() {
    const link = Module.link;
    if (!link || link.closed) return;
    link.closed = true;
    link.queue.length = 0;
    if (link.socket) link.socket.close();
  },

  // The link's oldest event not yet taken: its kind (0 none left, 1 open, 2 a message, 3 the
  // end) as the result, its text into out (size bytes, cut to fit) and its length in bytes into
  // *length.
  PageLinkTake: function(out, size, length) {
    const link = Module.link;
    if (!link || !link.queue.length) return 0;
    const [kind, text] = link.queue.shift();
    const bytes = new TextEncoder().encode(text);
    const kept = Math.min(bytes.length, size);
    HEAPU8.set(bytes.subarray(0, kept), out);
    HEAP32[length >> 2] = kept;
    return kind;
  },

  // The Gamepad API's arrivals and departures, each a look at the pads.
  PageWatchPads: function() {
    const changed = function() { Module["_bopple_pads_changed"](); };
    window.addEventListener("gamepadconnected", changed);
    window.addEventListener("gamepaddisconnected", changed);
  },

  // The pads at indices 0 to count - 1, read in one call: states[i] is a PadBit mask (0: none
  // there), sticks[i] the left stick's vertical travel. The "standard" mapping's places: south 0,
  // Start 9, D-pad up 12 and down 13, the left stick's axis 1.
  PageReadPads: function(count, states, sticks) {
    const pads = navigator.getGamepads ? navigator.getGamepads() : [];
    const pressed = function(pad, i) { return pad.buttons[i] && pad.buttons[i].pressed; };
    for (let i = 0; i < count; i++) {
      const pad = pads[i];
      let bits = 0;
      if (pad && pad.connected) {
        bits = 1 | (pressed(pad, 12) ? 2 : 0) | (pressed(pad, 13) ? 4 : 0) |
               (pressed(pad, 0) ? 8 : 0) | (pressed(pad, 9) ? 16 : 0);
      }
      HEAP32[(states >> 2) + i] = bits;
      HEAPF64[(sticks >> 3) + i] = pad && pad.axes.length > 1 ? pad.axes[1] : 0;
    }
  },

  PageCloseBox: function() {
    document.getElementById("box").close();
  },

  // The record: the game's start, each key it got and each wake-up of the timeout, with the
  // page's clock in whole milliseconds, and each tick with where the ball went.
  PageTraceStart: function(time) {
    if (window.boppleTrace) window.boppleTrace.push(["start", time]);
  },

  PageTraceKey: function(down, code, time) {
    if (window.boppleTrace) window.boppleTrace.push([down ? "down" : "up", code, time]);
  },

  PageTraceWake: function(time) {
    if (window.boppleTrace) window.boppleTrace.push(["wake", time]);
  },

  PageTraceTick: function(timer, left, top) {
    if (window.boppleTrace) window.boppleTrace.push(["tick", timer, left, top]);
  },
});
