"""The tooltip frame and the background rectangle, through the module."""
import hashlib
import random

import pytest

from runekit import FontSystem, LayoutOptions, Runekit, render

FONTS = FontSystem.legacy()
BACKGROUND = (0x10, 0x00, 0x10, 0xF0)  # 0xF0100010 over nothing
CLEAR = (0, 0, 0, 0)


def pixel(image, x, y):
    i = (y * image.width + x) * 4
    return tuple(image.data()[i:i + 4])


def drawn(text, options, fonts=FONTS):
    width, height = fonts.text_size(text, options)
    return render(fonts, text, width, height, options)


def test_default_options_keep_every_pixel():
    # Recorded before tooltips and backgrounds existed: random formatted texts under random
    # combinations of the other options, sizes and images, with their text_size, must keep every byte.
    pool = "aZ09 !.,'(){}\u00e9\u00c9\u4e00\u2603\n\U0001F600" + "\u00a7" * 6 + "0123456789abcdefklmnor"
    rng = random.Random(24)
    systems = (FontSystem.legacy(), FontSystem.modern())
    digest = hashlib.sha256()
    for i in range(400):
        text = Runekit.parse("".join(rng.choice(pool) for _ in range(rng.randrange(30))))
        options = LayoutOptions(0.5 + rng.random() * 40)
        if rng.random() < 0.5:
            options = options.with_shadow(True)
        if rng.random() < 0.4:
            options = options.with_max_width(rng.random() * 200)
        if rng.random() < 0.4:
            options = options.with_line_spacing(rng.random() * 8 - 3)
        if rng.random() < 0.4:
            options = options.with_align(rng.choice(["left", "center", "right"]))
        if rng.random() < 0.4:
            options = options.with_origin(rng.random() * 20 - 5, rng.random() * 20 - 5)
        if rng.random() < 0.4:
            options = options.with_decorations(True)
        if rng.random() < 0.3:
            options = options.with_obfuscation(rng.randrange(2**64))
        fonts = systems[i % 2]
        digest.update(b"%d,%d;" % fonts.text_size(text, options))
        digest.update(render(fonts, text, 1 + rng.randrange(200), 1 + rng.randrange(60), options).data())
    # Recorded again when text_size with a seed came to size the characters the seed draws; every image
    # byte and every size without a seed are as first recorded.
    assert digest.hexdigest() == "bd7618f984a9c66a815ebadd377ddd3134825c444502fdaa719bbede618c9756"


def test_switched_off_options_are_the_defaults():
    text = Runekit.parse("§6Gold §lbold\nline two")
    for options in (LayoutOptions(16), LayoutOptions(16).with_shadow(True).with_max_width(40)):
        base = render(FONTS, text, 120, 50, options).data()
        for off in (options.with_tooltip(False), options.with_background(None),
                    options.with_background(None, padding=5), options.with_tooltip(True).with_tooltip(False)):
            assert render(FONTS, text, 120, 50, off).data() == base
            assert FONTS.text_size(text, off) == FONTS.text_size(text, options)


@pytest.mark.parametrize("p", [1, 2, 3])
def test_tooltip_frame_edges_corners_and_title_gap(p):
    text = Runekit.parse("§bA\n§7A\nA")
    image = drawn(text, LayoutOptions(12 * p).with_tooltip(True))
    w = int(FONTS.measure("A", 12 * p))
    # outer extent: the text box (one glyph wide, 30p for three lines) and 4p on every side
    assert (image.width, image.height) == (w + 8 * p, 38 * p)
    right, bottom = image.width - 1, image.height - 1
    for x, y in [(0, 0), (p - 1, p - 1), (right, 0), (right - p + 1, p - 1), (0, bottom), (right, bottom)]:
        assert pixel(image, x, y) == CLEAR, (x, y)
    for x, y in [(p, 0), (right - p, 0), (0, p), (0, bottom - p), (p, bottom), (right, p)]:
        assert pixel(image, x, y) == BACKGROUND, (x, y)  # the four strips, each as long as its side
    top_row, bottom_row = pixel(image, 2 * p, p), pixel(image, 2 * p, bottom - p)
    assert top_row != bottom_row and pixel(image, right - p, p) == top_row
    assert pixel(image, 2 * p, 2 * p - 1) == top_row and pixel(image, 2 * p, 2 * p) == BACKGROUND
    # the side columns fade from the top row's colour to the bottom row's, the same on both sides
    column = [pixel(image, p, y) for y in range(2 * p, bottom - p)]
    assert column == [pixel(image, right - p, y) for y in range(2 * p, bottom - p)]
    assert column == sorted(column, key=lambda c: -c[2]) and column[0] != column[-1]
    # ink rows inside the text box: glyph and shadow take 8p of each cell; 2p more under the title
    box = range(4 * p, 4 * p + 30 * p)
    ink = [y for y in box if any(pixel(image, x, y) != BACKGROUND for x in range(4 * p, 4 * p + w))]
    expected = [*range(4 * p, 12 * p), *range(16 * p, 24 * p), *range(26 * p, 34 * p)]
    assert ink == expected


@pytest.mark.parametrize("options", [
    LayoutOptions(24).with_tooltip(True),
    LayoutOptions(16).with_tooltip(True).with_origin(3.5, 2.25).with_align("center").with_decorations(True),
    LayoutOptions(20).with_tooltip(True).with_max_width(70).with_line_spacing(30),
    LayoutOptions(16).with_background(0xC0204060),
    LayoutOptions(16).with_background(0x80FFFFFF, padding=3.5).with_origin(2, 6).with_shadow(True),
    LayoutOptions(18).with_background(0xFF000000, padding=40).with_origin(-10, -10),
], ids=["tooltip", "tooltip moved, centred, lines", "tooltip wrapped", "background", "padded", "cut"])
def test_text_size_is_the_drawn_extent(options):
    text = Runekit.parse("§6§lThe Title\n§5§oA lore line that is long\n§9§nEnchanted §kword")
    width, height = FONTS.text_size(text, options)
    big = render(FONTS, text, width + 30, height + 30, options).data()
    exact = render(FONTS, text, width, height, options).data()
    stride = (width + 30) * 4
    assert all(big[y * stride:y * stride + width * 4] == exact[y * width * 4:(y + 1) * width * 4] for y in range(height))
    alpha = big[3::4]
    assert any(alpha[(height - 1) * (width + 30):height * (width + 30)])
    assert any(alpha[y * (width + 30) + width - 1] for y in range(height))
    assert not any(alpha[y * (width + 30) + x] for y in range(height) for x in range(width, width + 30))
    assert not any(alpha[height * (width + 30):])


def test_background_rectangle_is_the_cell_block_widened_by_padding():
    # Size 12: cells from 7 above the baseline to 1 below; the first baseline 9 below the origin.
    text = Runekit.parse("AA\nA")
    options = LayoutOptions(12).with_background(0xFF336699, padding=2).with_origin(5, 5)
    image = render(FONTS, text, 40, 40, options)
    fill = (0x33, 0x66, 0x99, 0xFF)
    x0, y0, x1, y1 = 3, 5, 5 + 12 + 2, 5 + 2 + 8 + 11 + 2  # line two's cell bottom: 11 lower
    assert FONTS.text_size(text, options) == (x1, y1)
    for x, y in [(x0, y0), (x1 - 1, y0), (x0, y1 - 1), (x1 - 1, y1 - 1)]:
        assert pixel(image, x, y) == fill
    for x, y in [(x0 - 1, y0), (x0, y0 - 1), (x1, y1 - 1), (x1 - 1, y1)]:
        assert pixel(image, x, y) == CLEAR
    # half-up rounding: a padding of 2.5 puts the left edge at 2.5, drawn from pixel 3
    half = render(FONTS, text, 40, 40, options.with_background(0xFF336699, padding=2.5))
    assert pixel(half, 2, 10) == CLEAR and pixel(half, 3, 10) == fill


def test_tooltip_frame_replaces_the_background():
    text = Runekit.parse("§aHi")
    tooltip = LayoutOptions(24).with_tooltip(True)
    assert drawn(text, tooltip.with_background(0xFFFF0000, padding=9)).data() == drawn(text, tooltip).data()


@pytest.mark.parametrize("text", ["", "\n\n", "\x01"])
def test_a_text_without_glyphs_is_no_frame(text):
    empty = Runekit.parse(text)
    for options in (LayoutOptions(24).with_tooltip(True), LayoutOptions(24).with_background(0xFFFFFFFF, padding=4)):
        assert FONTS.text_size(empty, options) == (0, 0)
        assert not any(render(FONTS, empty, 30, 30, options).data())


@pytest.mark.parametrize("call, error, message", [
    (lambda o: o.with_tooltip(1), TypeError, "argument 'enabled': 'int' object cannot be converted to 'PyBool'"),
    (lambda o: o.with_background(-1), ValueError, "argument 'color': expected None or an int from 0 to 0xFFFFFFFF"),
    (lambda o: o.with_background(2**32), ValueError, "argument 'color': expected None or an int from 0 to 0xFFFFFFFF"),
    (lambda o: o.with_background(2**80), ValueError, "argument 'color': expected None or an int from 0 to 0xFFFFFFFF"),
    (lambda o: o.with_background("#fff"), TypeError, "argument 'color': 'str' object cannot be converted to 'PyInt'"),
    (lambda o: o.with_background(0, padding=-0.5), ValueError, "argument 'padding': expected a finite number of at least 0"),
    (lambda o: o.with_background(0, padding=float("nan")), ValueError,
     "argument 'padding': expected a finite number of at least 0"),
    (lambda o: o.with_background(0, padding=float("-inf")), ValueError,
     "argument 'padding': expected a finite number of at least 0"),
    (lambda o: o.with_background(0, padding="1"), TypeError, "argument 'padding': must be real number, not str"),
    (lambda o: o.with_background(0, 1), TypeError,
     "LayoutOptions.with_background() takes 1 positional arguments but 2 were given"),
])
def test_argument_errors(call, error, message):
    with pytest.raises(error) as info:
        call(LayoutOptions(12))
    assert type(info.value) is error and str(info.value) == message


def test_accepted_edges():
    text = Runekit.parse("A")
    zero = LayoutOptions(12).with_background(0xFF000000)
    assert drawn(text, zero.with_background(0xFF000000, padding=-0.0)).data() == drawn(text, zero).data()
    # one cell (6 wide, rows 2 to 10) and a pixel more to the right and below
    assert FONTS.text_size(text, LayoutOptions(12).with_background(0xFFFFFFFF, padding=1)) == (7, 11)
