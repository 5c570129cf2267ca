"""Pixel glyphs: the project's own designs and GNU Unifont's bitmaps, read into one form.

A glyph is a `Pixels` record: rows of pixels from the bottom up, each row an int whose
bit i is column i (column 0 is the glyph's left edge), the baseline position of the
bottom row, the size of one pixel in font units and the advance in font units.
"""

import os
import re
from dataclasses import dataclass

DESIGN_UNIT = 100  # one font pixel: the designed glyphs and both alphabets
UNIFONT_UNIT = 50  # one Unifont pixel is half a font pixel

UNIFONT_HEX = "/usr/share/unifont/unifont.hex"
UNIFONT_UPPER = "/usr/share/fonts/opentype/unifont/unifont_upper.otf"


@dataclass(frozen=True)
class Pixels:
    rows: tuple  # bottom row first; bit i of a row is column i
    bottom: int  # baseline row of rows[0] (-1: one row below the baseline)
    unit: int  # font units per pixel
    advance: int  # font units

    def emboldened(self):
        """OR the pixels with a copy one pixel to the right, and widen the advance by that pixel."""
        return Pixels(tuple(r | (r << 1) for r in self.rows), self.bottom, self.unit, self.advance + self.unit)


def is_control(cp):
    return cp < 0x20 or 0x7F <= cp <= 0x9F


def box(width, height):
    """The hollow box drawn for unmapped characters: one-pixel lines, standing on the baseline."""
    full = (1 << width) - 1
    side = 1 | (1 << (width - 1))
    rows = (full,) + (side,) * (height - 2) + (full,)
    return Pixels(rows, 0, DESIGN_UNIT, (width + 1) * DESIGN_UNIT)


# ---------------------------------------------------------------- designs

_HEADER = re.compile(r"^((?:U\+[0-9A-F]{4,6}\s+)+)(\d+)\b")


def read_design(path):
    """Read a design file into {code point: Pixels}.

    A block is a header "U+XXXX [U+YYYY ...] advance [label]" followed by the glyph's rows
    from top to bottom; its last row lies just below the baseline. Lines starting with ';'
    are comments, a blank line ends a block.
    """
    glyphs = {}
    with open(path, encoding="utf-8") as f:
        lines = f.read().split("\n")
    i = 0
    while i < len(lines):
        line = lines[i].rstrip()
        i += 1
        if not line or line.startswith(";"):
            continue
        m = _HEADER.match(line)
        if not m:
            raise ValueError(f"{path}:{i}: expected a glyph header, got {line!r}")
        cps = [int(t[2:], 16) for t in m.group(1).split()]
        advance = int(m.group(2))
        grid = []
        while i < len(lines) and lines[i].strip():
            row = lines[i].strip()
            i += 1
            if set(row) - set("#."):
                raise ValueError(f"{path}:{i}: a row holds only '#' and '.': {row!r}")
            grid.append(row)
        if len({len(r) for r in grid}) > 1:
            raise ValueError(f"{path}: rows of U+{cps[0]:04X} differ in width")
        if grid and len(grid[0]) >= advance:
            raise ValueError(f"{path}: U+{cps[0]:04X} leaves no spacing column in its advance")
        rows = tuple(sum(1 << x for x, c in enumerate(r) if c == "#") for r in reversed(grid))
        pixels = Pixels(rows, -1, DESIGN_UNIT, advance * DESIGN_UNIT)
        for cp in cps:
            if cp in glyphs:
                raise ValueError(f"{path}: U+{cp:04X} is drawn twice")
            glyphs[cp] = pixels
    return glyphs


def designs(*names):
    """The union of several design files under fonts/designs, later files overriding earlier ones."""
    base = os.path.join(os.path.dirname(__file__), "..", "..", "fonts", "designs")
    glyphs = {}
    for name in names:
        glyphs.update(read_design(os.path.join(base, name)))
    return glyphs


# ---------------------------------------------------------------- Unifont

def _unifont_glyph(rows, width, legacy):
    """Trim blank columns and give the advance the game gives a Unifont glyph."""
    used_mask = 0
    for r in rows:
        used_mask |= r
    if not used_mask:
        return Pixels((), -2, UNIFONT_UNIT, width * UNIFONT_UNIT)
    left = (used_mask & -used_mask).bit_length() - 1
    used = used_mask.bit_length() - left
    advance = (used // 2 + 1) * DESIGN_UNIT if legacy else used * UNIFONT_UNIT + DESIGN_UNIT
    lo = 0
    while not rows[lo]:
        lo += 1
    hi = len(rows)
    while not rows[hi - 1]:
        hi -= 1
    trimmed = tuple(r >> left for r in rows[lo:hi])
    return Pixels(trimmed, -2 + lo, UNIFONT_UNIT, advance)


_REVERSED_BYTE = [int(f"{b:08b}"[::-1], 2) for b in range(256)]
_SOLID_ROW = b"\x7f\xfe"


def _is_placeholder(raw):
    """Unifont's drawing for an unassigned code point: an inverted box with its hex digits.

    Recognised by its frame (blank first and last rows, solid rows 1, 7, 8 and 14) with
    digits in between, so that a solid square such as U+2B1B stays.
    """
    if len(raw) != 32:
        return False
    rows = [raw[i : i + 2] for i in range(0, 32, 2)]
    return (
        rows[0] == rows[15] == b"\0\0"
        and rows[1] == rows[7] == rows[8] == rows[14] == _SOLID_ROW
        and any(r != _SOLID_ROW for r in rows[2:14])
    )


def is_noncharacter(cp):
    return 0xFDD0 <= cp <= 0xFDEF or cp & 0xFFFE == 0xFFFE


def read_unifont_hex(path=UNIFONT_HEX, legacy=False):
    """Unifont's Basic Multilingual Plane: {code point: Pixels}.

    Control characters, noncharacters and the placeholders Unifont draws for unassigned
    code points are left out: they are drawn as glyph 0 like any other unmapped character.
    """
    glyphs = {}
    with open(path, encoding="ascii") as f:
        for line in f:
            cp_text, _, data = line.strip().partition(":")
            cp = int(cp_text, 16)
            if is_control(cp) or is_noncharacter(cp) or 0xD800 <= cp <= 0xDFFF:
                continue
            raw = bytes.fromhex(data)
            if _is_placeholder(raw):
                continue
            per_row = len(raw) // 16
            rows = []
            for y in range(15, -1, -1):  # hex rows run top to bottom
                row = 0
                for k in range(per_row):
                    row |= _REVERSED_BYTE[raw[y * per_row + k]] << (8 * k)
                rows.append(row)
            glyphs[cp] = _unifont_glyph(rows, per_row * 8, legacy)
    return glyphs


def read_unifont_upper(first, last, path=UNIFONT_UPPER, legacy=False):
    """Unifont's supplementary glyphs from first to last, read back from its square-pixel outlines."""
    from fontTools.pens.basePen import BasePen
    from fontTools.ttLib import TTFont

    font = TTFont(path)
    scale = font["head"].unitsPerEm // 16  # font units per Unifont pixel
    bottom = font["hhea"].descent // scale  # -2: the baseline sits two rows above the bottom row
    glyph_set = font.getGlyphSet()
    hmtx = font["hmtx"].metrics

    class EdgePen(BasePen):
        """Collects the vertical edges of a rectilinear outline as winding steps per pixel row."""

        def __init__(self):
            super().__init__(None)
            self.steps = []  # (row, column, +1/-1)

        def _moveTo(self, pt):
            self.start = self.last = pt

        def _lineTo(self, pt):
            (x0, y0), (x1, y1) = self.last, pt
            if x0 == x1 and y0 != y1:
                step = 1 if y1 > y0 else -1
                for y in range(min(y0, y1), max(y0, y1), scale):
                    self.steps.append((y // scale - bottom, x0 // scale, step))
            self.last = pt

        def _closePath(self):
            if self.last != self.start:
                self._lineTo(self.start)

        _endPath = _closePath

    glyphs = {}
    for cp, name in sorted(font.getBestCmap().items()):
        if not first <= cp <= last:
            continue
        pen = EdgePen()
        glyph_set[name].draw(pen)
        width = hmtx[name][0] // scale
        rows = [0] * 16
        if pen.steps:
            x_min = min(c for _, c, _ in pen.steps)  # marks may lie left of the origin
            per_row = {}
            for row, col, step in pen.steps:
                per_row.setdefault(row, []).append((col - x_min, step))
            for row, edges in per_row.items():
                winding, mask, cols = 0, 0, sorted(edges)
                # a pixel is inked where the winding number left of its right edge is non-zero
                for j, (col, step) in enumerate(cols):
                    winding += step
                    if winding and j + 1 < len(cols):
                        nxt = cols[j + 1][0]
                        mask |= ((1 << (nxt - col)) - 1) << col
                rows[row] = mask
        glyphs[cp] = _unifont_glyph(rows, width, legacy)
    return glyphs
