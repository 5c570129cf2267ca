"""text_size and the origin, decoration and obfuscation options, through the module."""
import pytest

from runekit import FontSystem, LayoutOptions, Runekit, render

FONTS = FontSystem.legacy()
MOTD = Runekit.parse("§6§lA Server §b§nunder§r §c§mstruck§r §d§kmagic")


def pixels(result):
    return bytes(result.data())


@pytest.mark.parametrize("options", [
    LayoutOptions(16),
    LayoutOptions(16).with_shadow(True).with_decorations(True),
    LayoutOptions(20).with_shadow(True).with_origin(5.5, 3.0).with_max_width(120).with_align("center"),
    LayoutOptions(9.5).with_decorations(True).with_origin(-2.5, -1.0),
], ids=["plain", "shadow and lines", "origin, wrapped, centred", "small, negative origin"])
def test_text_size_is_the_crop_that_loses_nothing(options):
    """The exact-size render is the big render's top-left crop; its last row and column hold ink, and
    nothing lies beyond them."""
    width, height = FONTS.text_size(MOTD, options)
    big = render(FONTS, MOTD, width + 40, height + 40, options)
    exact = render(FONTS, MOTD, width, height, options)
    rows = pixels(big)
    assert all(rows[y * (width + 40) * 4:(y * (width + 40) + width) * 4] == pixels(exact)[y * width * 4:(y + 1) * width * 4]
               for y in range(height))
    alpha = rows[3::4]
    assert any(alpha[(height - 1) * (width + 40):(height - 1) * (width + 40) + width + 40])
    assert any(alpha[y * (width + 40) + width - 1] for y in range(height))
    assert not any(alpha[y * (width + 40) + x] for y in range(height + 40) for x in range(width, width + 40))
    assert not any(alpha[height * (width + 40):])


def test_text_size_of_nothing_and_of_impossible_geometry():
    assert FONTS.text_size(Runekit.parse("   "), LayoutOptions(16)) == (0, 0)
    assert FONTS.text_size(MOTD, LayoutOptions(float("nan"))) == (0, 0)
    assert FONTS.text_size(MOTD, LayoutOptions(16).with_origin(-1e6, 0)) == (0, 0)


TOO_FAR = "^text extent is not finite or does not fit in 2147483647 pixels$"


@pytest.mark.parametrize("text, options", [
    (MOTD, LayoutOptions(16).with_origin(3e9, 0)),
    (MOTD, LayoutOptions(16).with_origin(0, 2147483648.0)),
    (Runekit.parse("§n "), LayoutOptions(1e4).with_origin(2147480000.0, 0).with_decorations(True)),
    (Runekit.parse("A\nB"), LayoutOptions(16).with_line_spacing(float("inf"))),
    (Runekit.parse("A\nB"), LayoutOptions(16).with_line_spacing(float("nan"))),
], ids=["origin past 2^31", "origin at 2^31", "line past 2^31", "infinite spacing", "NaN spacing"])
def test_text_size_refuses_an_extent_past_31_bits_or_not_finite(text, options):
    with pytest.raises(ValueError, match=TOO_FAR):
        FONTS.text_size(text, options)
    render(FONTS, text, 4, 4, options)  # render keeps drawing what it can


@pytest.mark.parametrize("x, y", [(float("nan"), 0), (0, float("inf")), (float("-inf"), 0), (1e39, 0)])
def test_origin_must_be_finite(x, y):
    name = "x" if x != 0 else "y"
    with pytest.raises(ValueError, match=f"^argument '{name}': expected a finite number$"):
        LayoutOptions(16).with_origin(x, y)


def test_defaults_draw_as_before_and_options_only_add():
    plain = LayoutOptions(16).with_shadow(True)
    base = pixels(render(FONTS, MOTD, 300, 20, plain))
    assert pixels(render(FONTS, MOTD, 300, 20, plain.with_origin(0, 0).with_obfuscation(None))) == base
    assert pixels(render(FONTS, MOTD, 300, 20, plain.with_decorations(False))) == base
    assert pixels(render(FONTS, MOTD, 300, 20, plain.with_decorations(True))) != base
    shifted = pixels(render(FONTS, MOTD, 300, 20, plain.with_origin(3, 2)))
    assert all(shifted[((y + 2) * 300 + 3) * 4:((y + 2) * 300 + 300) * 4] == base[y * 1200:(y * 300 + 297) * 4]
               for y in range(18))


def test_obfuscation_is_fixed_by_its_seed():
    options = LayoutOptions(16).with_shadow(True)
    frames = [pixels(render(FONTS, MOTD, 300, 20, options.with_obfuscation(seed))) for seed in (0, 1, 0, 2**64 - 1)]
    assert frames[0] == frames[2] and frames[0] != frames[1] != frames[3]


def drawn_extent(fonts, text, options, room=200):
    """(width, height) of the pixels render leaves with ink, in an image with room to spare."""
    alpha = pixels(render(fonts, text, room, room, options))[3::4]
    inked = [i for i, a in enumerate(alpha) if a]
    if not inked:
        return (0, 0)
    return (max(i % room for i in inked) + 1, max(i // room for i in inked) + 1)


@pytest.mark.parametrize("make", [FontSystem.legacy, FontSystem.modern])
def test_text_size_holds_what_the_seed_draws(make):
    # An apostrophe's substitutes of the same advance reach far lower than it does.
    fonts = make()
    for seed in range(40):
        for text in (Runekit.parse("§k'"), Runekit.parse("§k'!|§r a §k.,")):
            options = LayoutOptions(16).with_obfuscation(seed)
            assert fonts.text_size(text, options) == drawn_extent(fonts, text, options), seed


class Index:
    def __index__(self):
        return 7


RANGE = "argument 'seed': expected an int from 0 to 18446744073709551615"
NOT_INT = "argument 'seed': '{}' object cannot be converted to 'PyInt'"


def test_seeds_are_any_integer_like_but_a_bool():
    np = pytest.importorskip("numpy")
    options = LayoutOptions(16).with_shadow(True)
    seven = pixels(render(FONTS, MOTD, 300, 20, options.with_obfuscation(7)))
    for seed in (np.uint64(7), np.int8(7), Index()):
        assert pixels(render(FONTS, MOTD, 300, 20, options.with_obfuscation(seed))) == seven
    for seed in (True, np.True_):
        with pytest.raises(TypeError, match=f"^{NOT_INT.format('bool')}$"):
            options.with_obfuscation(seed)
    with pytest.raises(ValueError, match=f"^{RANGE}$"):
        options.with_obfuscation(np.int64(-1))


@pytest.mark.parametrize("seed, error, message", [
    (-1, ValueError, RANGE),
    (2**64, ValueError, RANGE),
    ("1", TypeError, NOT_INT.format("str")),
    (1.0, TypeError, NOT_INT.format("float")),
])
def test_bad_seeds(seed, error, message):
    with pytest.raises(error, match=f"^{message}$"):
        LayoutOptions(16).with_obfuscation(seed)


def test_text_size_checks_its_arguments():
    with pytest.raises(TypeError):
        FONTS.text_size("text", LayoutOptions(16))
    with pytest.raises(TypeError):
        FONTS.text_size(MOTD, None)
