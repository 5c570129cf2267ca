"""Pixels to TrueType outlines: contour tracing and glyf encoding."""

import struct

# Directions in clockwise order (y grows upwards): right, down, left, up.
_STEP = ((1, 0), (0, -1), (-1, 0), (0, 1))
_KEY_STRIDE = 256  # vertex key = y * stride + x; glyphs are far narrower


def _bits(mask):
    while mask:
        low = mask & -mask
        yield low.bit_length() - 1
        mask ^= low


def trace(rows):
    """Trace pixel rows (bottom up, bit i = column i) into closed contours of corner points.

    Each contour keeps the ink on its right, so outer boundaries run clockwise and holes
    counter-clockwise, as TrueType wants. Pixels that touch only at a corner are joined: the
    contour turns left there and touches itself at that point without crossing. Unifont's
    one-pixel diagonal strokes then take one contour instead of one per pixel, which makes
    the faces about a tenth smaller.
    """
    S = _KEY_STRIDE
    out = {}  # vertex key -> outgoing directions

    def add(x, y, d):
        out.setdefault(y * S + x, []).append(d)

    height = len(rows)
    for y in range(height + 1):
        below = rows[y - 1] if y else 0
        above = rows[y] if y < height else 0
        for x in _bits(below & ~above):  # top edges, left to right
            add(x, y, 0)
        for x in _bits(above & ~below):  # bottom edges, right to left
            add(x + 1, y, 2)
        if y < height:
            for x in _bits(above & ~(above << 1)):  # left edges, upwards
                add(x, y, 3)
            for x in _bits(above & ~(above >> 1)):  # right edges, downwards
                add(x + 1, y + 1, 1)

    contours = []
    while out:
        start = next(iter(out))
        first = out[start].pop(0)
        if not out[start]:
            del out[start]
        key, d = start, first
        points = []
        while True:
            dx, dy = _STEP[d]
            key += dy * S + dx
            if key == start and (start not in out or (d + 3) % 4 == first):
                if d != first:
                    points.append(start)
                break
            choices = out[key]
            if len(choices) == 1:
                nd = choices[0]
                del out[key]
            else:  # a corner shared by two diagonal pixels: turn left, on to the other pixel
                nd = (d + 3) % 4
                choices.remove(nd)
            if nd != d:
                points.append(key)
            d = nd
        contours.append([(k % S, k // S) for k in points])
    return contours


def place(contours, unit, bottom, dx=0):
    """Scale traced contours into font units: x from the glyph's left edge, y from the baseline."""
    return [[(x * unit + dx, (y + bottom) * unit) for x, y in c] for c in contours]


def _delta(d, short, same_or_positive, out):
    """Appends one coordinate delta in glyf's compact form; returns its flag bits."""
    if d == 0:
        return same_or_positive
    if -256 < d < 256:
        out.append(abs(d))
        return short | (same_or_positive if d > 0 else 0)
    out += struct.pack(">h", d)
    return 0


def encode(contours):
    """A simple glyf glyph without instructions, and its bounding box.

    Returns (data, (x_min, y_min, x_max, y_max), number of points); an empty outline is b"".
    """
    if not contours:
        return b"", (0, 0, 0, 0), 0
    xs = [x for c in contours for x, _ in c]
    ys = [y for c in contours for _, y in c]
    bbox = (min(xs), min(ys), max(xs), max(ys))
    flags, xb, yb, ends = [], bytearray(), bytearray(), []
    px = py = 0
    for c in contours:
        for x, y in c:
            f = 1 | _delta(x - px, 0x02, 0x10, xb) | _delta(y - py, 0x04, 0x20, yb)  # 1: on-curve
            px, py = x, y
            flags.append(f)
        ends.append(len(flags) - 1)
    packed = bytearray()
    i, n = 0, len(flags)
    while i < n:
        f, j = flags[i], i + 1
        while j < n and flags[j] == f and j - i < 256:
            j += 1
        if j - i > 1:
            packed += bytes((f | 0x08, j - i - 1))
        else:
            packed.append(f)
        i = j
    head = struct.pack(">h4h", len(contours), *bbox) + struct.pack(f">{len(ends)}H", *ends)
    data = head + b"\0\0" + packed + xb + yb  # no instructions
    return bytes(data), bbox, len(flags)
