"""Legacy codes with any code character, ANSI and HTML output, and compacting, from Python."""
import inspect
import pathlib
import sys

import pytest

import runekit
from runekit import Runekit

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[2] / "benchmarks"))
import corpus  # noqa: E402

NAMED = runekit.named_colors()  # (name, code, rgb) in code order
FLAGS = ("bold", "italic", "underlined", "strikethrough", "obfuscated")


def color_key(color):
    """Named and RGB colours of equal channels are different colours."""
    if color is None:
        return None
    return color.name if color.is_named else color.to_hex()


def spans_of(text):
    """(text, colour, flags as their legacy letters) per span."""
    return [(s.text, color_key(s.color), "".join(code for f, code in zip(FLAGS, "lonmk") if getattr(s.style, f)))
            for s in text.spans()]


def rgb(text, hex_color, *flags):
    """A one-span text of an RGB colour."""
    b = Runekit().span(text).color(hex_color)
    for flag in flags:
        b = getattr(b, flag)()
    return b.build()


def nearest_named(r, g, b):
    """The named colour of least squared distance; ties go to the lower code."""
    return min(NAMED, key=lambda row: sum((x - y) ** 2 for x, y in zip(row[2], (r, g, b))))[0]


@pytest.fixture(scope="module")
def corpus_texts():
    c = corpus.build()
    return c["chat"] + c["motd"] + c["lore"]


# ---- Signatures and arguments ----

def test_signatures_show_keyword_only_options_and_their_defaults():
    expected = {
        Runekit.parse_legacy: "(text, *, char='§', hex=True, bedrock=False)",
        Runekit.to_legacy_with: "(self, /, *, char='§', hex=True)",
        Runekit.to_ansi: "(self, /, *, colors='truecolor')",
        Runekit.to_html: "(self, /)",
        Runekit.compact: "(self, /)",
    }
    for method, shown in expected.items():
        assert str(inspect.signature(method)) == shown
    params = inspect.signature(Runekit.parse_legacy).parameters
    assert params["char"].kind is inspect.Parameter.KEYWORD_ONLY and params["char"].default == "§"
    assert params["hex"].default is True


def test_defaults_are_the_options_left_out():
    t = Runekit.parse_legacy("§x§1§2§3§4§5§6A§lB")
    assert spans_of(t) == spans_of(Runekit.parse_legacy("§x§1§2§3§4§5§6A§lB", char="§", hex=True))
    assert spans_of(t) == [("A", "#123456", ""), ("B", "#123456", "l")]
    assert t.to_legacy_with() == t.to_legacy_with(char="§", hex=True) == "§x§1§2§3§4§5§6A§lB"
    assert t.to_ansi() == t.to_ansi(colors="truecolor")


T = Runekit.parse("§cHi")
ARGUMENT_ERRORS = [
    (lambda: Runekit.parse_legacy("x", "&"), TypeError,
     r"^Runekit\.parse_legacy\(\) takes 1 positional arguments but 2 were given$"),
    (lambda: T.to_legacy_with("&"), TypeError,
     r"^Runekit\.to_legacy_with\(\) takes 0 positional arguments but 1 was given$"),
    (lambda: T.to_ansi("16"), TypeError, r"^Runekit\.to_ansi\(\) takes 0 positional arguments but 1 was given$"),
    (lambda: T.to_html(1), TypeError, r"takes no arguments \(1 given\)"),
    (lambda: Runekit.parse_legacy(char="&"), TypeError,
     r"^Runekit\.parse_legacy\(\) missing 1 required positional argument: 'text'$"),
    (lambda: Runekit.parse_legacy("x", text="y"), TypeError,
     r"^Runekit\.parse_legacy\(\) got multiple values for argument 'text'$"),
    (lambda: Runekit.parse_legacy("x", **{"char": "&", "Char": "&"}), TypeError,
     r"^Runekit\.parse_legacy\(\) got an unexpected keyword argument 'Char'$"),
    (lambda: T.to_ansi(colours="16"), TypeError, r"^Runekit\.to_ansi\(\) got an unexpected keyword argument 'colours'$"),
    (lambda: Runekit.parse_legacy("x", char=38), TypeError,
     r"^argument 'char': 'int' object cannot be converted to 'PyString'$"),
    (lambda: T.to_legacy_with(hex=1), TypeError, r"^argument 'hex': 'int' object cannot be converted to 'PyBool'$"),
    (lambda: T.to_ansi(colors=None), TypeError,
     r"^argument 'colors': 'NoneType' object cannot be converted to 'PyString'$"),
    (lambda: Runekit.parse_legacy("x", char=""), ValueError, r"^argument 'char': expected one character$"),
    (lambda: T.to_legacy_with(char="&&"), ValueError, r"^argument 'char': expected one character$"),
    (lambda: T.to_ansi(colors="TrueColor"), ValueError,
     r"^argument 'colors': expected 'truecolor', '256', '16' or 'none'$"),
    (lambda: T.to_ansi(colors="256 "), ValueError, r"^argument 'colors': expected"),
    (lambda: Runekit.parse_legacy("x", char="\ud800"), UnicodeEncodeError, r"surrogates not allowed"),
]


@pytest.mark.parametrize(("call", "error", "message"), ARGUMENT_ERRORS)
def test_argument_errors(call, error, message):
    with pytest.raises(error, match=message):
        call()


def test_options_by_keyword_in_any_order_and_str_subclasses():
    class S(str):
        pass

    assert spans_of(Runekit.parse_legacy(S("&cX"), hex=False, char=S("&"))) == [("X", "red", "")]
    assert T.to_ansi(colors=S("none")) == "\x1b[0mHi\x1b[0m"


# ---- parse_legacy ----

PARSE_CASES = [
    ("&&cX", "&", True, [("&", None, ""), ("X", "red", "")]),
    ("&zA&", "&", True, [("&zA&", None, "")]),
    ("&xA", "&", False, [("&xA", None, "")]),
    ("§cHi&cHo", "&", False, [("§cHi", None, ""), ("Ho", "red", "")]),
    ("&CA&lB&RC", "&", True, [("A", "red", ""), ("B", "red", "l"), ("C", None, "")]),
    ("&lA&X&F&f&8&8&0&0B", "&", True, [("A", None, "l"), ("B", "#FF8800", "")]),
    ("&#FF8800Hi", "&", True, [("Hi", "#FF8800", "")]),
    ("&#ff8800Hi", "&", False, [("&#ff8800Hi", None, "")]),
    ("&x&fHi", "&", True, [("Hi", "white", "")]),
    ("&#12zA", "&", True, [("12zA", None, "")]),
    ("B&#12345", "&", True, [("B", None, ""), ("12345", None, "")]),
    ("§zA§§B", "§", True, [("A", None, ""), ("B", None, "")]),
    ("§#ff8800Hi§", "§", True, [("Hi§", "#FF8800", "")]),
    # Code characters beyond one UTF-8 byte and beyond the BMP.
    ("¶cHi¶x¶1¶2¶3¶4¶5¶6A¶", "¶", True, [("Hi", "red", ""), ("A¶", "#123456", "")]),
    ("😀c😀lX😀", "😀", True, [("X😀", "red", "l")]),
]


@pytest.mark.parametrize(("text", "char", "hex", "spans"), PARSE_CASES)
def test_parse_legacy(text, char, hex, spans):
    assert spans_of(Runekit.parse_legacy(text, char=char, hex=hex)) == spans


def test_section_sign_without_hex_is_parse(corpus_texts):
    extra = ["", "abc§", "§§c", "§x§f§f§0§0§0§0Hi", "§#ff0000Hi", "§é§😀x"]
    for s in corpus_texts + extra:
        assert spans_of(Runekit.parse_legacy(s, hex=False)) == spans_of(Runekit.parse(s)), s


# ---- to_legacy_with ----

def test_to_legacy_with_writes_only_what_changes():
    cases = [
        (Runekit.parse("§ca§lb"), True, "&ca&lb"),
        (Runekit.parse("§c§la§cb"), True, "&c&la&cb"),
        (Runekit.parse("§la§rb"), True, "&la&rb"),
        (Runekit.parse("§c§r§ca"), True, "&ca"),
        (Runekit.parse("§ca").concat(rgb("b", "#FF5555")), True, "&ca&x&f&f&5&5&5&5b"),
        (rgb("a", "#FF8800", "bold", "obfuscated", "italic"), True, "&x&f&f&8&8&0&0&l&o&ka"),
        (rgb("a", "#FF8800", "bold"), False, "&6&la"),
        (Runekit.parse("§ca").concat(rgb("b", "#FA5050")), False, "&cab"),
    ]
    for text, hex, legacy in cases:
        assert text.to_legacy_with(char="&", hex=hex) == legacy


def char_states(text):
    return [(ch, color_key(s.color), tuple(getattr(s.style, f) for f in FLAGS)) for s in text.spans() for ch in s.text]


@pytest.mark.parametrize("char", ["&", "§"])
@pytest.mark.parametrize("hex", [True, False])
def test_to_legacy_with_reads_back_every_character(corpus_texts, char, hex):
    checked = 0
    for s in corpus_texts:
        t = Runekit.parse_legacy(s)
        if char in t.plain_text():
            continue
        expected = char_states(t)
        if not hex:
            rgb_of = {s.color.to_hex(): s.color.rgb for s in t.spans() if s.color and not s.color.is_named}
            expected = [(ch, nearest_named(*rgb_of[c]) if c in rgb_of else c, f) for ch, c, f in expected]
        legacy = t.to_legacy_with(char=char, hex=hex)
        back = Runekit.parse_legacy(legacy, char=char, hex=hex)
        assert char_states(back) == expected, legacy
        assert back.to_legacy_with(char=char, hex=hex) == legacy
        checked += 1
    assert checked > 800


# ---- to_ansi ----

E = "\x1b"


def test_ansi_modes_and_flags():
    red_bold_under = Runekit.parse("§c§l§na")
    cases = [
        (Runekit(), "truecolor", ""),
        (Runekit.parse("§c§l").concat(Runekit.parse("§c")), "truecolor", ""),
        (Runekit.parse("hi"), "truecolor", f"{E}[0mhi{E}[0m"),
        (red_bold_under.concat(Runekit.parse("§ob")), "truecolor", f"{E}[0;1;4;38;2;255;85;85ma{E}[0;3mb{E}[0m"),
        (Runekit.parse("§o§m§ka"), "none", f"{E}[0;3;9ma{E}[0m"),
        (red_bold_under, "none", f"{E}[0;1;4ma{E}[0m"),
        (red_bold_under, "256", f"{E}[0;1;4;38;5;203ma{E}[0m"),
        (rgb("a", "#FA5050"), "16", f"{E}[0;91ma{E}[0m"),
        (rgb("a", "#000055"), "16", f"{E}[0;30ma{E}[0m"),  # as near dark_blue: black has the lower code
    ]
    for text, colors, ansi in cases:
        assert text.to_ansi(colors=colors) == ansi, (text, colors)


def test_ansi_sixteen_colours_each_have_their_number():
    numbers = [30, 34, 32, 36, 31, 35, 33, 37, 90, 94, 92, 96, 91, 95, 93, 97]
    for (name, code, _), number in zip(NAMED, numbers):
        assert Runekit.parse(f"§{code}x").to_ansi(colors="16") == f"{E}[0;{number}mx{E}[0m", name


@pytest.mark.parametrize(("color", "index"), [
    ("#000000", 16), ("#FFFFFF", 231), ("#FF0000", 196), ("#5F87AF", 67), ("#808080", 244),
    ("#080808", 232), ("#EEEEEE", 255),
    ("#040404", 16),  # as near grey 232: the cube's lower number wins
    ("#730000", 52),  # halfway between cube levels 95 and 135: the lower level
    ("#737373", 243),  # the grey ramp nearer than the cube
])
def test_ansi_256_nearest_of_cube_and_grey_ramp(color, index):
    assert rgb("a", color).to_ansi(colors="256") == f"{E}[0;38;5;{index}ma{E}[0m"


def test_ansi_replaces_control_characters():
    t = Runekit().span("a\x1b[31mb\tc\nd\re\x7f\x01\x85\x9f\xa0é").build()
    assert t.to_ansi(colors="none") == f"{E}[0ma\ufffd[31mb\tc\nd\ufffde\ufffd\ufffd\ufffd\ufffd\xa0é{E}[0m"


# Every embedding, override and isolate goes (a name cannot reorder the line around it); the marks, other
# punctuation sharing their lead byte stay.
BIDI = "".join(map(chr, [*range(0x202A, 0x202F), *range(0x2066, 0x206A)]))
BIDI_CASES = [
    ("n\u202eoc.exe", "n\ufffdoc.exe"),
    (BIDI, "\ufffd" * len(BIDI)),
    ("\u200e\u200f\u2029\u202f\u2065\u206a\u2014\u20ac", "\u200e\u200f\u2029\u202f\u2065\u206a\u2014\u20ac"),
]


@pytest.mark.parametrize(("text", "shown"), BIDI_CASES)
def test_ansi_and_html_replace_bidirectional_controls(text, shown):
    t = Runekit().span(text).build()
    assert t.to_ansi(colors="none") == f"{E}[0m{shown}{E}[0m"
    assert t.to_html() == shown


# ---- to_html ----

def test_html_markup_and_escapes():
    cases = [
        (Runekit(), ""),
        (Runekit.parse("§c").concat(Runekit.parse("a<b>&\"'c")), "a&lt;b&gt;&amp;&quot;&#39;c"),
        (Runekit.parse("§kx"), '<span class="obfuscated">x</span>'),
        (Runekit.parse("§c§l§o§n§m§kx"), '<span class="obfuscated" style="color:#FF5555;font-weight:bold;'
                                         'font-style:italic;text-decoration:underline line-through">x</span>'),
        (Runekit.parse("§nu§r§ms"), '<span style="text-decoration:underline">u</span>'
                                    '<span style="text-decoration:line-through">s</span>'),
        (rgb("a", "#0102ff", "bold").concat(Runekit.parse("b")), '<span style="color:#0102FF;font-weight:bold">a</span>b'),
        (Runekit().span("a\tb\nc\rd\x1be\x7f\x80\x9f\xa0").build(), "a\tb<br>c\rd\ufffde\ufffd\ufffd\ufffd\xa0"),
    ]
    for text, html in cases:
        assert text.to_html() == html


# ---- compact ----

def test_compact_drops_empty_spans_and_merges_equal_neighbours():
    t = (Runekit().span("").color("red").then("a").color("red").then("b").color("red").then("").then("c")
         .then("d").color("red").then("e").color("#FF5555").then("f").color("#FF5555").bold()
         .then("g").color("#FF5555").bold().build())
    before = spans_of(t)
    assert spans_of(t.compact()) == [("ab", "red", ""), ("c", None, ""), ("d", "red", ""), ("e", "#FF5555", ""),
                                     ("fg", "#FF5555", "l")]
    assert spans_of(t) == before
    assert Runekit().span("").then("").build().compact().spans() == []
