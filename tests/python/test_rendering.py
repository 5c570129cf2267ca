"""Rendering from Python: layout options, images, render and render_family, and their bad input."""
import hashlib
import random

import pytest

import runekit
from runekit import FontFamily, FontSystem, LayoutOptions, RenderResult, Runekit, render, render_family

# At size 12 one font pixel is one image pixel and the baseline lies at 9, so glyphs land on whole pixels.
# "!" is one column wide with an advance of 2: ink in rows 2 to 6 and 8 (a dot standing on the baseline).
BANG_ROWS = (2, 3, 4, 5, 6, 8)
WHITE, RED = (255, 255, 255, 255), (255, 85, 85, 255)


@pytest.fixture(scope="module")
def fonts():
    return FontSystem.legacy()


def ink(image):
    """The image's non-transparent pixels as {(x, y): (r, g, b, a)}."""
    data, width = image.data(), image.width
    return {
        (i // 4 % width, i // 4 // width): tuple(data[i:i + 4])
        for i in range(0, len(data), 4)
        if data[i:i + 4] != b"\0\0\0\0"
    }


def bang(x, top, color=WHITE):
    """The ink of one "!" drawn with its pen at x on the line whose first ink row is top."""
    return {(x, top - 2 + row): color for row in BANG_ROWS}


def draw(fonts, legacy_text, options, width=24, height=40):
    return ink(render(fonts, Runekit.parse(legacy_text), width, height, options))


# ---- LayoutOptions ----


def test_layout_options_signatures():
    assert LayoutOptions.__text_signature__ == "(size)"
    assert LayoutOptions.with_align.__text_signature__ == "($self, align)"
    assert LayoutOptions.with_shadow.__text_signature__ == "($self, shadow)"
    assert LayoutOptions.with_max_width.__text_signature__ == "($self, width)"
    assert LayoutOptions.with_line_spacing.__text_signature__ == "($self, spacing)"
    # every parameter also goes by keyword
    options = LayoutOptions(size=12).with_align(align="x").with_shadow(shadow=True)
    assert type(options.with_max_width(width=1).with_line_spacing(spacing=2)) is LayoutOptions


def test_defaults_left_aligned_unwrapped_unshadowed_lines_one_pixel_closer(fonts):
    # "!!!" on the first line, one "!" on the second: the baseline moves by size + (-1)
    expected = bang(0, 2) | bang(2, 2) | bang(4, 2) | bang(0, 13)
    assert draw(fonts, "!!!\n!", LayoutOptions(12)) == expected
    explicit = LayoutOptions(12).with_align("left").with_line_spacing(-1.0).with_shadow(False)
    assert draw(fonts, "!!!\n!", explicit) == expected
    assert draw(fonts, "!!!\n!", LayoutOptions(12).with_line_spacing(0)) == bang(0, 2) | bang(2, 2) | bang(4, 2) | bang(0, 14)


def test_max_width_wraps_and_stays_set(fonts):
    wrapped = LayoutOptions(12).with_max_width(3)
    assert draw(fonts, "!!!", wrapped) == bang(0, 2) | bang(0, 13) | bang(0, 24)
    # a later setter keeps the width; only a new LayoutOptions forgets it
    assert draw(fonts, "!!!", wrapped.with_align("right").with_shadow(False)) == draw(fonts, "!!!", wrapped)
    assert draw(fonts, "!!!", LayoutOptions(12)) == bang(0, 2) | bang(2, 2) | bang(4, 2)


@pytest.mark.parametrize(
    "align, second_line_x",
    [
        ("left", 0),
        ("center", 2),  # relative to the widest line (6 pixels), not to the image
        ("right", 4),
        ("Center", 0),
        ("RIGHT", 0),
        ("middle", 0),
        ("", 0),
        (" right", 0),
        ("right ", 0),
        ("right\0", 0),
        ("cent\u00e9r", 0),
    ],
)
def test_align_is_matched_byte_for_byte(fonts, align, second_line_x):
    image = draw(fonts, "!!!\n!", LayoutOptions(12).with_align(align), width=64)
    assert image == bang(0, 2) | bang(2, 2) | bang(4, 2) | bang(second_line_x, 13)


def test_setters_leave_the_receiver_unchanged(fonts):
    base = LayoutOptions(12)
    changed = [base.with_align("center"), base.with_shadow(True), base.with_max_width(3), base.with_line_spacing(5)]
    assert all(type(o) is LayoutOptions and o is not base for o in changed)
    assert draw(fonts, "!!!\n!", base) == bang(0, 2) | bang(2, 2) | bang(4, 2) | bang(0, 13)
    assert all(draw(fonts, "!!!\n!", o) != draw(fonts, "!!!\n!", base) for o in changed)


def test_shadow_is_drawn_before_its_glyph_one_twelfth_down_and_right(fonts):
    plain = draw(fonts, "§cHi!", LayoutOptions(12))
    # every channel of the shadow is the colour's channel divided by 4; the glyph covers its own shadow
    expected = {(x + 1, y + 1): (63, 21, 21, 255) for x, y in plain} | plain
    assert draw(fonts, "§cHi!", LayoutOptions(12).with_shadow(True)) == expected
    assert draw(fonts, "!", LayoutOptions(12).with_shadow(True)) == bang(0, 2) | bang(1, 3, (63, 63, 63, 255))


def test_layout_options_state_is_not_visible():
    options = LayoutOptions(12)
    with pytest.raises(AttributeError):
        options.size = 3
    with pytest.raises(AttributeError):
        options.align  # noqa: B018
    assert LayoutOptions(12) != LayoutOptions(12)  # identity


# ---- RenderResult ----


def test_render_result(fonts):
    image = render(fonts, Runekit.parse("§aHi"), 7, 5, LayoutOptions(16))
    assert type(image) is RenderResult and (image.width, image.height) == (7, 5)
    data = image.data()
    assert type(data) is bytes and len(data) == 7 * 5 * 4
    assert image.to_bytes() == data and image.data() is not data and image.to_bytes() is not data
    assert any(data)
    with pytest.raises(AttributeError):
        image.width = 3
    assert RenderResult.data.__text_signature__ == "($self)"
    assert RenderResult.to_bytes.__text_signature__ == "($self)"


@pytest.mark.parametrize("width, height", [(0, 0), (0, 5), (5, 0)])
def test_empty_images(fonts, width, height):
    for image in (render(fonts, Runekit.parse("Hi"), width, height, LayoutOptions(16)),
                  render_family(fonts, "Hi", width, height, 16, FontFamily.Illager)):
        assert (image.width, image.height) == (width, height)
        assert image.data() == image.to_bytes() == b""


# ---- render ----


def test_render_colours_and_keywords(fonts):
    image = render(font_system=fonts, text=Runekit.parse("§c!§r!"), width=8, height=12, options=LayoutOptions(12))
    assert ink(image) == bang(0, 2, RED) | bang(2, 2)
    assert render.__text_signature__ == "(font_system, text, width, height, options)"
    assert render_family.__text_signature__ == "(font_system, text, width, height, size, family)"
    assert render.__module__ == render_family.__module__ == "runekit"


def test_render_clips_at_the_edges(fonts):
    # only rows 0 to 4 and columns 0 to 2 exist
    assert ink(render(fonts, Runekit.parse("!!"), 3, 5, LayoutOptions(12))) == {
        (x, y): WHITE for x in (0, 2) for y in (2, 3, 4)}


def test_sets_draw_their_own_glyphs():
    legacy, modern = FontSystem.legacy(), FontSystem.modern()
    # "(" is one pixel wider in the legacy set, which moves the "!" after it
    assert (0 + 5, 3) in draw(legacy, "(!", LayoutOptions(12))
    assert (0 + 4, 3) in draw(modern, "(!", LayoutOptions(12))
    assert draw(legacy, "Hi!", LayoutOptions(12)) == draw(modern, "Hi!", LayoutOptions(12))


# ---- render_family ----


def test_render_family_figures(fonts):
    assert ink(render_family(fonts, "!", 4, 12, 12, FontFamily.Minecraft)) == bang(0, 2)
    # U+000A and the other control characters neither draw nor advance: one line
    assert ink(render_family(fonts, "!\n\t\x85!", 8, 24, 12, FontFamily.Minecraft)) == bang(0, 2) | bang(2, 2)
    # the section sign is drawn (6 pixels wide), and the letter after it in white too
    with_code = ink(render_family(fonts, "§c", 16, 12, 12, FontFamily.Minecraft))
    letter = ink(render_family(fonts, "c", 16, 12, 12, FontFamily.Minecraft))
    assert {(x - 6, y): p for (x, y), p in with_code.items() if x >= 6} == letter
    assert any(x < 6 for x, _ in with_code) and set(with_code.values()) == {WHITE}


def test_render_family_minecraft_is_the_font_systems_regular_face():
    legacy, modern = FontSystem.legacy(), FontSystem.modern()
    for fonts in (legacy, modern):
        # white on transparent: the layout path and the single-face path agree pixel for pixel here
        assert ink(render_family(fonts, "(Hi)", 40, 12, 12, FontFamily.Minecraft)) == draw(
            fonts, "(Hi)", LayoutOptions(12), 40, 12)
    assert ink(render_family(legacy, "(!", 8, 12, 12, FontFamily.Minecraft)) != ink(
        render_family(modern, "(!", 8, 12, 12, FontFamily.Minecraft))


def test_render_family_unmapped_characters_are_the_hollow_box(fonts):
    box = {(x, y): WHITE for x in range(5) for y in range(1, 9) if x in (0, 4) or y in (1, 8)}
    for text in ("1", "7", "\u4e00"):
        assert ink(render_family(fonts, text, 12, 12, 12, FontFamily.Enchanting)) == box
    assert ink(render_family(fonts, "a", 12, 12, 12, FontFamily.Enchanting)) != box
    assert ink(render_family(fonts, "1", 12, 12, 12, FontFamily.Minecraft)) != box


@pytest.mark.parametrize("family", [FontFamily.Minecraft, FontFamily.Enchanting, FontFamily.Illager])
@pytest.mark.parametrize("size", [7.3, 16, 23.9])
def test_render_family_writes_white_coverage_only(fonts, family, size):
    image = render_family(fonts, "Hello, wörld §a123 {}", 200, 30, size, family)
    pixels = ink(image).values()
    assert pixels and all(p[:3] == (255, 255, 255) and p[3] > 0 for p in pixels)
    assert any(p[3] < 255 for p in pixels) or size == 16


def test_render_family_images_are_those_of_its_own_single_line_renderer():
    # Recorded from render_family before it became a caller of the layout and the renderer of render:
    # random texts (spaces, newlines, section signs, glyphs no face maps), sizes and image sizes, in
    # every family of both sets, must keep every pixel.
    pool = "aZ09 !.,'(){}\u00a7\u00e9\u00c9\u4e00\uac00\u2603\n\t\U0001F600\u200c"
    rng = random.Random(21)
    systems = (FontSystem.legacy(), FontSystem.modern())
    families = (FontFamily.Minecraft, FontFamily.Enchanting, FontFamily.Illager)
    digest = hashlib.sha256()
    for i in range(600):
        text = "".join(pool[int(rng.random() * len(pool))] for _ in range(int(rng.random() * 12)))
        size = 0.5 + rng.random() * 40
        width, height = 1 + int(rng.random() * 160), 1 + int(rng.random() * 50)
        digest.update(render_family(systems[i % 2], text, width, height, size, families[i % 3]).data())
    assert digest.hexdigest() == "c5010b6ff0f0c36267d7d933683dd92e94c626b452e0aeef38387feebbcbdec0"


def test_italic_text_keeps_the_pixels_of_the_stored_italic_faces():
    # Recorded when the italic faces were stored sheared; now the font system slants the upright ones.
    cps = [c for c in range(0x21, 0x10000, 37) if not 0xD800 <= c < 0xE000 and c != 0xA7] + list(range(0x1F600, 0x1F650))
    digest = hashlib.sha256()
    for fonts in (FontSystem.legacy(), FontSystem.modern()):
        for code in ("\u00a7o", "\u00a7l\u00a7o"):
            for size in (9, 16, 27.5):
                for i in range(0, len(cps), 48):
                    text = Runekit.parse(code + "".join(chr(c) for c in cps[i:i + 48]))
                    options = LayoutOptions(size).with_shadow(True)
                    digest.update(render(fonts, text, int(size * 30), int(size * 1.5), options).data())
    assert digest.hexdigest() == "fa221c5f6993c039fb898851b0078a7b645bc074f38d7fb9729743ad634fd433"


# ---- argument errors ----

def good_render_args():
    return [FontSystem.legacy(), Runekit.parse("x"), 4, 4, LayoutOptions(12)]


def good_family_args():
    return [FontSystem.legacy(), "x", 4, 4, 12.0, FontFamily.Illager]


@pytest.mark.parametrize(
    "function, good, index, bad, error, message",
    [
        (render, good_render_args, 0, Runekit(), TypeError,
         "argument 'font_system': 'Runekit' object cannot be converted to 'FontSystem'"),
        (render, good_render_args, 1, "x", TypeError, "argument 'text': 'str' object cannot be converted to 'Runekit'"),
        (render, good_render_args, 2, 1.5, TypeError, "argument 'width': 'float' object cannot be interpreted as an integer"),
        (render, good_render_args, 3, -1, OverflowError, "out of range integral type conversion attempted"),
        (render, good_render_args, 4, 12, TypeError, "argument 'options': 'int' object cannot be converted to 'LayoutOptions'"),
        (render_family, good_family_args, 0, None, TypeError,
         "argument 'font_system': 'NoneType' object cannot be converted to 'FontSystem'"),
        (render_family, good_family_args, 1, Runekit(), TypeError,
         "argument 'text': 'Runekit' object cannot be converted to 'PyString'"),
        (render_family, good_family_args, 2, 2**32, OverflowError, "out of range integral type conversion attempted"),
        (render_family, good_family_args, 3, "4", TypeError, "argument 'height': 'str' object cannot be interpreted as an integer"),
        (render_family, good_family_args, 4, "12", TypeError, "argument 'size': must be real number, not str"),
        (render_family, good_family_args, 5, 2, TypeError, "argument 'family': 'int' object cannot be converted to 'FontFamily'"),
    ],
)
def test_argument_errors(function, good, index, bad, error, message):
    args = good()
    args[index] = bad
    with pytest.raises(error) as info:
        function(*args)
    assert type(info.value) is error and str(info.value) == message
    # the first failing argument in parameter order is the one reported
    args[index + 1:] = [object()] * (len(args) - index - 1)
    with pytest.raises(error) as info:
        function(*args)
    assert str(info.value) == message


@pytest.mark.parametrize(
    "call, message",
    [
        (lambda: LayoutOptions(12).with_align(None), "argument 'align': 'NoneType' object cannot be converted to 'PyString'"),
        (lambda: LayoutOptions(12).with_max_width("3"), "argument 'width': must be real number, not str"),
        (lambda: LayoutOptions(12).with_line_spacing(None), "argument 'spacing': must be real number, not NoneType"),
        (lambda: LayoutOptions(12).with_shadow(), "LayoutOptions.with_shadow() missing 1 required positional argument: 'shadow'"),
        (lambda: LayoutOptions(12).with_align("a", "b"), "LayoutOptions.with_align() takes 1 positional arguments but 2 were given"),
        (lambda: LayoutOptions(size=12, align="left"), "LayoutOptions.__new__() got an unexpected keyword argument 'align'"),
        (lambda: render_family(None, "x", 1, 1, 1), "render_family() missing 1 required positional argument: 'family'"),
        (lambda: RenderResult(), "No constructor defined for RenderResult"),
    ],
)
def test_option_and_call_errors(call, message):
    with pytest.raises(TypeError) as info:
        call()
    assert str(info.value) == message


# ---- bad input: sizes, NaN, huge images ----

NAN, INF = float("nan"), float("inf")


@pytest.mark.parametrize(
    "options",
    [
        LayoutOptions(1e6),
        LayoutOptions(1e30),
        LayoutOptions(INF),
        LayoutOptions(-INF),
        LayoutOptions(NAN),
        LayoutOptions(-16),
        LayoutOptions(16).with_max_width(NAN),
        LayoutOptions(16).with_max_width(-1).with_align("center"),
        LayoutOptions(16).with_line_spacing(NAN).with_shadow(True),
        LayoutOptions(16).with_line_spacing(-INF).with_align("right"),
        LayoutOptions(1e6).with_shadow(True).with_max_width(10).with_align("center"),
    ],
)
def test_any_options_give_a_defined_image(fonts, options):
    text = Runekit.parse("§lBig §otext\nline " + "W" * 200)
    image = render(fonts, text, 64, 48, options)
    assert len(image.data()) == 64 * 48 * 4
    assert render(fonts, text, 64, 48, options).data() == image.data()  # deterministic


@pytest.mark.parametrize("size", [1e6, 1e30, INF, -INF, NAN, -16, 0])
@pytest.mark.parametrize("family", [FontFamily.Minecraft, FontFamily.Enchanting, FontFamily.Illager])
def test_any_size_gives_a_defined_family_image(fonts, size, family):
    image = render_family(fonts, "Wide text", 64, 48, size, family)
    assert len(image.data()) == 64 * 48 * 4
    assert all(p[:3] == (255, 255, 255) for p in ink(image).values())


def test_huge_text_is_drawn_only_where_it_shows(fonts):
    text = "W" * 200_000
    image = render(fonts, Runekit.parse(text), 32, 16, LayoutOptions(16).with_shadow(True))
    assert ink(image)
    assert ink(render_family(fonts, text, 32, 16, 16, FontFamily.Minecraft))


def test_capacity_overflow_in_render_family(fonts):
    with pytest.raises(BaseException) as info:
        render_family(fonts, "x", 4294967295, 4294967295, 16, FontFamily.Minecraft)
    assert not isinstance(info.value, Exception) and str(info.value) == "capacity overflow"


@pytest.mark.parametrize("path", ["render", "render_family"])
def test_an_image_that_cannot_be_allocated_raises_memory_error(fonts, path):
    width, height = 4294967295, 500_000_000  # 8.6e18 bytes: a valid size, but no machine has it
    with pytest.raises(MemoryError):
        if path == "render":
            render(fonts, Runekit.parse("x"), width, height, LayoutOptions(16))
        else:
            render_family(fonts, "x", width, height, 16, FontFamily.Minecraft)
    assert ink(render_family(fonts, "!", 4, 12, 12, FontFamily.Minecraft)) == bang(0, 2)  # still usable
    assert runekit.strip_codes("§ax") == "x"
