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

    def __init__(self):
        self.face = font()
        self.glyphs = {}
        self.offset = round(FONT_SIZE / 12.0)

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
