"""Draws Bopple's icon: a ball between two paddles on the black field, in the game's colours.

Writes packaging/icons/bopple.svg and the PNG sizes and the Windows .ico drawn from the same
shapes, and ui/sdl/window_icon.inc, the icons the Linux window offers the window manager
(Python's standard library only). Run it again after changing a shape; its output is committed,
so that building needs nothing of it.
"""

import os
import struct
import zlib

ROOT = os.path.join(os.path.dirname(__file__), "..")
OUT = os.path.join(ROOT, "packaging", "icons")
SIZES = (16, 24, 32, 48, 64, 128, 256)
WINDOW_ICON = os.path.join(ROOT, "ui", "sdl", "window_icon.inc")
WINDOW_SIZES = (16, 32, 48, 64)  # what docks, title bars and Alt+Tab pick from

# The shapes on a 64-unit square, on a 4-unit grid so that the 16-pixel icon stays sharp.
UNITS = 64
CORNER = 10  # the field's rounded corners
OUTLINE = 2.5  # in the SVG; a PNG's outlines are whole pixels, at least one
PADDLES = ((4, 16, 12, 32), (48, 16, 12, 32))  # left, top, width, height
BALL = (30, 30, 8)  # centre x, centre y, radius

BLACK = (0, 0, 0)
ORANGE, GREEN = (255, 128, 0), (0, 255, 0)  # the paddles' fill and outline
BLUE, CYAN = (0, 0, 255), (0, 255, 255)  # the ball's


def hexcolour(rgb):
    return "#%02x%02x%02x" % rgb


def svg():
    shapes = [f'<rect width="{UNITS}" height="{UNITS}" rx="{CORNER}" fill="{hexcolour(BLACK)}"/>']
    for left, top, width, height in PADDLES:
        half = OUTLINE / 2
        shapes.append(f'<rect x="{left + half}" y="{top + half}" width="{width - OUTLINE}" '
                      f'height="{height - OUTLINE}" fill="{hexcolour(ORANGE)}" '
                      f'stroke="{hexcolour(GREEN)}" stroke-width="{OUTLINE}"/>')
    x, y, r = BALL
    shapes.append(f'<circle cx="{x}" cy="{y}" r="{r - OUTLINE / 2}" fill="{hexcolour(BLUE)}" '
                  f'stroke="{hexcolour(CYAN)}" stroke-width="{OUTLINE}"/>')
    body = "\n  ".join(shapes)
    return (f'<svg xmlns="http://www.w3.org/2000/svg" width="{UNITS}" height="{UNITS}" '
            f'viewBox="0 0 {UNITS} {UNITS}">\n  {body}\n</svg>\n')


def colour_at(x, y, outline):
    """The colour at a point of the 64-unit square, or None outside the field."""
    # The field: a square with rounded corners.
    cx = min(max(x, CORNER), UNITS - CORNER)
    cy = min(max(y, CORNER), UNITS - CORNER)
    if (x - cx) ** 2 + (y - cy) ** 2 > CORNER ** 2:
        return None
    bx, by, r = BALL
    d = ((x - bx) ** 2 + (y - by) ** 2) ** 0.5
    if d <= r:
        return CYAN if d > r - outline else BLUE
    for left, top, width, height in PADDLES:
        if left <= x <= left + width and top <= y <= top + height:
            edge = min(x - left, left + width - x, y - top, top + height - y)
            return GREEN if edge < outline else ORANGE
    return BLACK


def pixels(size, samples=4):
    """RGBA rows, each pixel averaged over samples x samples points."""
    rows = []
    step = UNITS / size / samples
    outline = max(1, round(OUTLINE * size / UNITS)) * UNITS / size
    for py in range(size):
        row = bytearray()
        for px in range(size):
            r = g = b = a = 0
            for sy in range(samples):
                for sx in range(samples):
                    c = colour_at((px * samples + sx + 0.5) * step,
                                  (py * samples + sy + 0.5) * step, outline)
                    if c:
                        r, g, b, a = r + c[0], g + c[1], b + c[2], a + 1
            n = samples * samples
            row += bytes((r // a, g // a, b // a, 255 * a // n) if a else (0, 0, 0, 0))
        rows.append(bytes(row))
    return rows


def png(size):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + \
            struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
    raw = b"".join(b"\0" + row for row in pixels(size))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def ico(images):
    """An .ico holding PNG images (Windows Vista and later read them)."""
    header = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    entries, data = b"", b""
    for size, image in images:
        entries += struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, 32, len(image),
                               offset + len(data))
        data += image
    return header + entries + data


def window_icon():
    """_NET_WM_ICON's data as C++ initialisers: for each size its width, its height, then its
    pixels as 0xAARRGGBB, row by row."""
    lines = ["// The window's icons for _NET_WM_ICON, written by tools/make_icons.py: do not edit."]
    for size in WINDOW_SIZES:
        lines.append(f"{size}, {size},")
        for row in pixels(size):
            values = [(a << 24) | (r << 16) | (g << 8) | b
                      for r, g, b, a in zip(row[0::4], row[1::4], row[2::4], row[3::4])]
            for at in range(0, len(values), 8):
                lines.append(" ".join(f"0x{v:08x}," for v in values[at:at + 8]))
    return "\n".join(lines) + "\n"


def main():
    os.makedirs(OUT, exist_ok=True)
    with open(os.path.join(OUT, "bopple.svg"), "w") as f:
        f.write(svg())
    images = []
    for size in SIZES:
        image = png(size)
        images.append((size, image))
        with open(os.path.join(OUT, f"bopple-{size}.png"), "wb") as f:
            f.write(image)
    with open(os.path.join(OUT, "bopple.ico"), "wb") as f:
        f.write(ico([(s, i) for s, i in images if s in (16, 24, 32, 48, 64, 256)]))
    with open(WINDOW_ICON, "w") as f:
        f.write(window_icon())


if __name__ == "__main__":
    main()
