"""Font systems and font families from Python: measuring, the enumeration protocol, argument rules."""
import math
import operator

import pytest

from runekit import FontFamily, FontSystem, Runekit

SETS = [FontSystem.legacy, FontSystem.modern]


class Index:
    def __init__(self, value):
        self.value = value

    def __index__(self):
        return self.value


# ---- FontFamily ----


def test_family_members():
    members = [FontFamily.Minecraft, FontFamily.Enchanting, FontFamily.Illager]
    assert [name for name in vars(FontFamily) if not name.startswith("__")] == ["Minecraft", "Enchanting", "Illager"]
    assert [int(m) for m in members] == [0, 1, 2]
    assert [repr(m) for m in members] == [str(m) for m in members] == [
        "FontFamily.Minecraft", "FontFamily.Enchanting", "FontFamily.Illager"]
    assert FontFamily.Minecraft is FontFamily.Minecraft
    assert all(type(m) is FontFamily for m in members)


@pytest.mark.parametrize(
    "change",
    ["FontFamily.Minecraft = 5", "FontFamily.Other = FontFamily.Illager", "del FontFamily.Illager",
     "FontFamily.__new__ = lambda cls: FontFamily.Minecraft", "FontFamily.__repr__ = lambda self: 'x'"],
)
def test_family_class_cannot_be_changed(change):
    with pytest.raises(TypeError):
        exec(change)
    assert [name for name in vars(FontFamily) if not name.startswith("__")] == ["Minecraft", "Enchanting", "Illager"]
    assert int(FontFamily.Minecraft) == 0 and repr(FontFamily.Minecraft) == "FontFamily.Minecraft"


@pytest.mark.parametrize(
    "left, right, equal",
    [
        (FontFamily.Minecraft, FontFamily.Minecraft, True),
        (FontFamily.Illager, FontFamily.Illager, True),
        (FontFamily.Minecraft, FontFamily.Illager, False),
        (FontFamily.Enchanting, 1, True),
        (FontFamily.Enchanting, True, True),
        (FontFamily.Minecraft, False, True),
        (FontFamily.Illager, Index(2), True),
        (FontFamily.Illager, 3, False),
        (FontFamily.Minecraft, -(2**63), False),
        (FontFamily.Enchanting, 1.0, False),
        (FontFamily.Enchanting, "1", False),
        (FontFamily.Minecraft, 2**64, False),  # beyond 64 bits: left to the interpreter, identity
        (FontFamily.Minecraft, None, False),
    ],
)
def test_family_equality(left, right, equal):
    assert (left == right) is equal
    assert (left != right) is (not equal)
    assert (right == left) is equal  # the reflected comparison reaches the same slot


def test_family_refuses_ordering_hashing_and_indexing():
    for op in (operator.lt, operator.le, operator.gt, operator.ge):
        with pytest.raises(TypeError):
            op(FontFamily.Minecraft, FontFamily.Illager)
        with pytest.raises(TypeError):
            op(FontFamily.Minecraft, 1)
    with pytest.raises(TypeError):
        hash(FontFamily.Minecraft)
    with pytest.raises(TypeError):
        {FontFamily.Minecraft: 1}
    with pytest.raises(TypeError):
        [0, 1, 2][FontFamily.Illager]
    with pytest.raises(TypeError):
        operator.index(FontFamily.Enchanting)


def test_family_comparison_swallows_conversion_errors():
    class Broken:
        def __index__(self):
            raise ValueError("no index")

    assert (FontFamily.Minecraft == Broken()) is False
    assert (FontFamily.Minecraft != Broken()) is True


# ---- FontSystem ----


def test_font_system_members():
    assert [name for name in vars(FontSystem) if not name.startswith("__")] == [
        "modern", "legacy", "measure", "measure_family", "ascent_ratio", "text_size", "render_many"]
    assert FontSystem.modern.__text_signature__ == "()"
    assert FontSystem.measure.__text_signature__ == "($self, text, size)"
    assert FontSystem.measure_family.__text_signature__ == "($self, text, size, family)"
    assert FontSystem.ascent_ratio.__text_signature__ == "($self)"
    fonts = FontSystem.legacy()
    assert type(fonts.modern()) is FontSystem and fonts.legacy() is not fonts
    with pytest.raises(TypeError):
        FontSystem.legacy(1)
    with pytest.raises(TypeError):
        fonts.ascent_ratio(1)


@pytest.mark.parametrize("make", SETS)
@pytest.mark.parametrize(
    "text, size, width",
    [
        ("Hello", 16, 32.0),
        ("Hello world", 16, 74.4000015258789),
        (" ", 16, 6.400000095367432),
        ("", 16, 0.0),
        ("§lBold", 16, 28.0),  # the code is skipped and the regular face measures
        ("Bold", 16, 28.0),
        ("A", 0, 0.0),
        ("A", -16, -8.0),
        ("A", True, 0.5),
        ("A", 20, 10.000000953674316),  # (size / units per em) first, in single precision
        ("a\tb\nc\x85", 12, 18.0),  # control characters take no width
    ],
)
def test_measure(make, text, size, width):
    assert make().measure(text, size) == width


@pytest.mark.parametrize("make", SETS)
def test_measure_keeps_special_values(make):
    fonts = make()
    assert math.isnan(fonts.measure("A", float("nan")))
    assert fonts.measure("A", float("inf")) == float("inf")
    assert fonts.measure("A", 1e39) == float("inf")  # beyond single precision
    assert math.isnan(fonts.measure_family("A", float("nan"), FontFamily.Illager))


def test_sets_differ_only_where_their_designs_do():
    legacy, modern = FontSystem.legacy(), FontSystem.modern()
    assert legacy.measure("()", 12) == 10.0 and modern.measure("()", 12) == 8.0
    assert legacy.measure_family("()", 12, FontFamily.Minecraft) == 10.0
    assert modern.measure_family("()", 12, FontFamily.Minecraft) == 8.0
    # the alphabets belong to the process, not to a set
    for family in (FontFamily.Enchanting, FontFamily.Illager):
        assert legacy.measure_family("()abc", 12, family) == modern.measure_family("()abc", 12, family)


@pytest.mark.parametrize("make", SETS)
@pytest.mark.parametrize(
    "text, family, width",
    [
        ("abc", FontFamily.Minecraft, 24.0),
        ("abc", FontFamily.Enchanting, 20.0),
        ("abc", FontFamily.Illager, 24.0),
        ("Hello", FontFamily.Enchanting, 33.333335876464844),
        ("Hello", FontFamily.Illager, 40.0),
        ("123", FontFamily.Enchanting, 24.0),  # unmapped: the face's hollow box
        ("§l", FontFamily.Minecraft, 12.0),  # section signs are measured, not interpreted
    ],
)
def test_measure_family(make, text, family, width):
    assert make().measure_family(text, 16, family) == width
    assert make().measure_family(text=text, size=16, family=family) == width


@pytest.mark.parametrize("make", SETS)
def test_ascent_ratio(make):
    assert make().ascent_ratio() == 0.75


@pytest.mark.parametrize(
    "call, message",
    [
        (lambda f: f.measure(Runekit.parse("x"), 16), "argument 'text': 'Runekit' object cannot be converted to 'PyString'"),
        (lambda f: f.measure(None, "16"), "argument 'text': 'NoneType' object cannot be converted to 'PyString'"),
        (lambda f: f.measure_family("x", 16, 1), "argument 'family': 'int' object cannot be converted to 'FontFamily'"),
        (lambda f: f.measure_family("x", None, 1), "argument 'size': must be real number, not NoneType"),
        (lambda f: f.measure_family(1, None, 1), "argument 'text': 'int' object cannot be converted to 'PyString'"),
        (lambda f: f.measure_family("x", 16, FontSystem),
         "argument 'family': 'type' object cannot be converted to 'FontFamily'"),
        (lambda f: f.measure_family("x", 16, famliy=FontFamily.Illager),
         "FontSystem.measure_family() got an unexpected keyword argument 'famliy'"),
    ],
)
def test_argument_errors(call, message):
    with pytest.raises(TypeError) as info:
        call(FontSystem.modern())
    assert str(info.value) == message


def test_size_goes_through_float_conversion():
    fonts = FontSystem.legacy()

    class Floaty:
        def __float__(self):
            return 16.0

    assert fonts.measure("Hello", Floaty()) == fonts.measure("Hello", Index(16)) == 32.0
