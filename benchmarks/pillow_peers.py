"""Pillow as the peer for measuring and drawing, with the project's own legacy regular face inflated to
a temporary file, so both sides draw the same outlines."""

import tempfile
import zlib
from pathlib import Path

from PIL import Image, ImageDraw, ImageFont

ROOT = Path(__file__).resolve().parent.parent
FONT_SIZE = 16.0
SHADOW = (63, 63, 63, 255)
WHITE = (255, 255, 255, 255)

_font_path = None
_fonts = {}


def font_path():
    global _font_path
    if _font_path is None:
        data = zlib.decompress((ROOT / "fonts" / "text-regular.ttc.z").read_bytes())
        handle = tempfile.NamedTemporaryFile(prefix="runekit-bench-", suffix=".ttc", delete=False)
        handle.write(data)
        handle.close()
        _font_path = handle.name
    return _font_path


def font(size=int(FONT_SIZE)):
    # Basic layout: no shaping, like runekit's measuring, so the peer does no extra work.
    if size not in _fonts:
        # the legacy regular face is the first of its collection
        _fonts[size] = ImageFont.truetype(font_path(), size, index=0, layout_engine=ImageFont.Layout.BASIC)
    return _fonts[size]


def wrap(text, max_width):
    """The lines runekit's layout makes of text (greedy, unhinted advances, spaces 0.4 em), so that
    Pillow is handed the same lines, broken outside its timing."""
    em = 1200  # one pixel per font unit: Pillow's hinting cannot round these advances
    big = font(em)
    space = 0.4 * FONT_SIZE
    lines, current, width = [], "", 0.0
    for word in text.split(" "):
        w = big.getlength(word) * FONT_SIZE / em
        if current and width + space + w > max_width:
            lines.append(current)
            current, width = word, w
        elif current:
            current, width = f"{current} {word}", width + space + w
        else:
            current, width = word, w
    lines.append(current)
    return lines


def draw_text_twice(lines, width, height):
    """ImageDraw.text for the shadow, then for the text: Pillow rasterises every glyph on every call."""
    face = font()
    spacing = (FONT_SIZE - 1.0) - face.getbbox("A")[3]  # runekit's default line spacing of -1
    drawn = "\n".join(lines)
    offset = FONT_SIZE / 12.0

    def render():
        image = Image.new("RGBA", (width, height))
        draw = ImageDraw.Draw(image)
        draw.text((offset, offset), drawn, font=face, fill=SHADOW, spacing=spacing)
        draw.text((0, 0), drawn, font=face, fill=WHITE, spacing=spacing)
        return image
    return render


class CachedMasks:
    """Pillow with each character's mask rasterised once: a render makes the image, places the glyphs
    by cached advances and pastes each mask in colour, every shadow first."""

    def __init__(self, size=int(FONT_SIZE)):
        self.face = font(size)
        self.glyphs = {}
        self.offset = round(size / 12.0)

    def glyph(self, ch):
        found = self.glyphs.get(ch)
        if found is None:
            mask, (dx, dy) = self.face.getmask2(ch, mode="L")
            image = Image.Image()._new(mask) if mask.size[0] and mask.size[1] else None
            found = self.glyphs[ch] = (image, dx, dy, self.face.getlength(ch))
        return found

    def render(self, text, width, height):
        image = Image.new("RGBA", (width, height))
        placed, x = [], 0.0
        glyphs = self.glyphs
        for ch in text:
            mask, dx, dy, advance = glyphs.get(ch) or self.glyph(ch)
            if mask is not None:
                placed.append((mask, int(x) + dx, dy))
            x += advance
        o = self.offset
        paste = image.paste
        for mask, px, py in placed:
            paste(SHADOW, (px + o, py + o), mask)
        for mask, px, py in placed:
            paste(WHITE, (px, py), mask)
        return image


TOOLTIP_BACKGROUND = (0x10, 0x00, 0x10, 0xF0)
BORDER_TOP = (0x50, 0x00, 0xFF, 0x50)
BORDER_BOTTOM = (0x28, 0x00, 0x7F, 0x50)


class CachedTooltip(CachedMasks):
    """An item tooltip drawn with Pillow as bots draw one: the background as rectangles, the border on
    a layer of its own composited over it (so its alpha blends), then each line's cached glyph masks
    pasted, shadow first, lines 10p apart with 2p more under the title (p = size / 12, whole here)."""

    def __init__(self, size):
        super().__init__(size)
        self.p = self.offset

    def render(self, lines, width, height):
        """lines: (text, (r, g, b)) pairs; width and height: the tooltip's outer size."""
        p = self.p
        image = Image.new("RGBA", (width, height))
        draw = ImageDraw.Draw(image)
        for box in ((p, 0, width - p - 1, height - 1), (0, p, width - 1, height - p - 1)):
            draw.rectangle(box, fill=TOOLTIP_BACKGROUND)
        lw, lh = width - 2 * p, height - 2 * p
        layer = Image.new("RGBA", (lw, lh))
        border = ImageDraw.Draw(layer)
        border.rectangle((0, 0, lw - 1, p - 1), fill=BORDER_TOP)
        border.rectangle((0, lh - p, lw - 1, lh - 1), fill=BORDER_BOTTOM)
        n = lh - 2 * p
        for k in range(n):
            color = tuple(int(t + (b - t) * (k + 0.5) / n + 0.5) for t, b in zip(BORDER_TOP, BORDER_BOTTOM))
            border.rectangle((0, p + k, p - 1, p + k), fill=color)
            border.rectangle((lw - p, p + k, lw - 1, p + k), fill=color)
        image.alpha_composite(layer, (p, p))
        glyphs, paste, o = self.glyphs, image.paste, self.offset
        for i, (text, rgb) in enumerate(lines):
            # Pillow places a line by its ascender, 9p above the baseline; the cell top is 7p above it.
            top = 4 * p + (12 * p + 10 * p * (i - 1) if i else 0) - 2 * p
            placed, x = [], 4 * p
            for ch in text:
                mask, dx, dy, advance = glyphs.get(ch) or self.glyph(ch)
                if mask is not None:
                    placed.append((mask, int(x) + dx, top + dy))
                x += advance
            shadow = tuple(c // 4 for c in rgb) + (255,)
            for mask, px, py in placed:
                paste(shadow, (px + o, py + o), mask)
            for mask, px, py in placed:
                paste(rgb + (255,), (px, py), mask)
        return image
