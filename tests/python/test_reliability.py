"""Reliability: no call leaks memory or references, inputs at the size limits complete with the right
results, threads sharing objects see what one thread sees, and the JSON test corpus is read correctly."""
import gc
import json
import math
import operator
import os
import re
import subprocess
import sys
import textwrap
import threading
from pathlib import Path

import numpy
import pytest

import runekit
from runekit import FontFamily, FontSystem, LayoutOptions, Runekit, render, render_family

CORPUS = Path(__file__).resolve().parent.parent / "data" / "jsontestsuite" / "test_parsing"
SANITIZED = "asan" in os.environ.get("LD_PRELOAD", "")

DESCRIPTIONS = [
    "EOF while parsing a list", "EOF while parsing an object", "EOF while parsing a string",
    "EOF while parsing a value", "expected `:`", "expected `,` or `]`", "expected `,` or `}`", "expected ident",
    "expected value", "invalid escape", "invalid number", "number out of range", "invalid unicode code point",
    "control character (\\u0000-\\u001F) found while parsing a string", "key must be a string",
    "lone leading surrogate in hex escape", "trailing comma", "trailing characters", "unexpected end of hex escape",
    "recursion limit exceeded",
]
JSON_ERROR = re.compile(
    r"invalid JSON: (%s) at line [1-9][0-9]* column (0|[1-9][0-9]*)" % "|".join(map(re.escape, DESCRIPTIONS))
)


def own(s):
    """An equal str that no other code holds, so that its reference count is ours alone."""
    return (s + "\0")[:-1]


# ---- memory and references over many calls -------------------------------------------------------------

def rss():
    with open("/proc/self/statm") as f:
        return int(f.read().split()[1]) * os.sysconf("SC_PAGE_SIZE")


class Floaty:
    def __float__(self):
        raise ValueError("no float here")


CLASSES = [getattr(runekit, name) for name in runekit.__all__ if isinstance(getattr(runekit, name), type)]
FS = FontSystem.legacy()
TEXT = Runekit.parse(own("§cHello §l§oWorld §r§9again"))
RGB = Runekit().span(own("x")).color(own("#FF0080")).build()
OTHER = Runekit.parse(own("§aZ"))
SPAN = TEXT.spans()[1]
STYLE = SPAN.style
NAMED = SPAN.color
RGB_COLOR = RGB.spans()[0].color
OPTIONS = LayoutOptions(12.0).with_shadow(True).with_max_width(40.0).with_align(own("center"))
IMAGE = render(FS, TEXT, 24, 16, OPTIONS)
CONSUMED = Runekit().span(own("c"))
CONSUMED.build()
S = own("§cab §lcd")
JSON = own('{"text":"A","color":"red","extra":[{"text":"B","bold":true},"C"]}')
BAD_JSON = own('{"text":"a",}')
SURROGATE = own("a\ud800b")
NAME = own("red")
COMPONENT = {"translate": "k", "with": [json.loads(JSON), 2**70, 1.5], "extra": [{"keybind": "j"}, ("é", None)]}
LANG = {"k": own("é %s %s %1$s"), "j": own("jump")}


def build_all(text):
    return TEXT.span(text).color(NAME).bold().italic().underlined().strikethrough().obfuscated().then(text).build()


def internal_failure():
    try:
        render(FS, TEXT, 2**32 - 1, 2**32 - 1, OPTIONS)
    except BaseException as e:  # noqa: B036 - the module's internal failure derives from BaseException
        return type(e)
    raise AssertionError("an image of 2^66 bytes was allocated")


# (id, callable, positional, keyword, expected exception, calls): every public function, method, property
# and slot, and the error paths of argument binding, conversion, JSON and allocation.
CALLS = [
    ("strip_codes", runekit.strip_codes, (S,), {}, None, 100_000),
    ("strip_codes-keyword", runekit.strip_codes, (), {"text": S}, None, 100_000),
    ("count_visible_chars", runekit.count_visible_chars, (S,), {}, None, 100_000),
    ("named_colors", runekit.named_colors, (), {}, None, 100_000),
    ("Runekit", Runekit, (), {}, None, 100_000),
    ("parse", Runekit.parse, (S,), {}, None, 100_000),
    ("parse_json", Runekit.parse_json, (JSON,), {}, None, 100_000),
    ("from_component", Runekit.from_component, (COMPONENT,), {"lang": LANG}, None, 100_000),
    ("plain_text", Runekit.plain_text, (TEXT,), {}, None, 100_000),
    ("to_legacy", Runekit.to_legacy, (TEXT,), {}, None, 100_000),
    ("to_json", Runekit.to_json, (TEXT,), {}, None, 100_000),
    ("spans", Runekit.spans, (TEXT,), {}, None, 100_000),
    ("is_empty", Runekit.is_empty, (TEXT,), {}, None, 100_000),
    ("concat", Runekit.concat, (TEXT, OTHER), {}, None, 100_000),
    ("str", str, (TEXT,), {}, None, 100_000),
    ("repr", repr, (TEXT,), {}, None, 100_000),
    ("len", len, (TEXT,), {}, None, 100_000),
    ("builder-chain", build_all, (S,), {}, None, 100_000),
    ("builder-consumed-flag", runekit.SpanBuilder.bold, (CONSUMED,), {}, None, 100_000),
    ("builder-consumed-color", runekit.SpanBuilder.color, (CONSUMED, NAME), {}, None, 100_000),
    ("builder-consumed-build", runekit.SpanBuilder.build, (CONSUMED,), {}, None, 100_000),
    ("Span.text", operator.attrgetter("text"), (SPAN,), {}, None, 100_000),
    ("Span.color", operator.attrgetter("color"), (SPAN,), {}, None, 100_000),
    ("Span.style", operator.attrgetter("style"), (SPAN,), {}, None, 100_000),
    ("Span-repr", repr, (SPAN,), {}, None, 100_000),
    ("Style.flags", operator.attrgetter("bold", "italic", "underlined", "strikethrough", "obfuscated"), (STYLE,), {},
     None, 100_000),
    ("Style-repr", repr, (STYLE,), {}, None, 100_000),
    ("Color-named", operator.attrgetter("r", "g", "b", "rgb", "name", "code", "is_named"), (NAMED,), {}, None,
     100_000),
    ("Color-rgb", operator.attrgetter("rgb", "name", "code", "is_named"), (RGB_COLOR,), {}, None, 100_000),
    ("Color.to_hex", runekit.Color.to_hex, (RGB_COLOR,), {}, None, 100_000),
    ("Color-repr", repr, (NAMED,), {}, None, 100_000),
    ("FontFamily-repr", repr, (FontFamily.Enchanting,), {}, None, 100_000),
    ("FontFamily-int", int, (FontFamily.Illager,), {}, None, 100_000),
    ("FontFamily-eq", operator.eq, (FontFamily.Enchanting, 1), {}, None, 100_000),
    ("FontFamily-ne", operator.ne, (FontFamily.Enchanting, FontFamily.Illager), {}, None, 100_000),
    ("FontFamily-eq-float", operator.eq, (FontFamily.Enchanting, 1.5), {}, None, 100_000),
    ("FontSystem.legacy", FontSystem.legacy, (), {}, None, 100_000),
    ("FontSystem.modern", FontSystem.modern, (), {}, None, 100_000),
    ("measure", FontSystem.measure, (FS, S, 16.0), {}, None, 100_000),
    ("measure-numpy-size", FontSystem.measure, (FS, S, numpy.float32(16.0)), {}, None, 100_000),
    ("measure_family", FontSystem.measure_family, (FS, S, 16.0, FontFamily.Enchanting), {}, None, 100_000),
    ("ascent_ratio", FontSystem.ascent_ratio, (FS,), {}, None, 100_000),
    ("LayoutOptions", LayoutOptions, (16.0,), {}, None, 100_000),
    ("with_align", LayoutOptions.with_align, (OPTIONS, NAME), {}, None, 100_000),
    ("with_shadow", LayoutOptions.with_shadow, (OPTIONS, True), {}, None, 100_000),
    ("with_shadow-numpy", LayoutOptions.with_shadow, (OPTIONS, numpy.bool_(True)), {}, None, 100_000),
    ("with_max_width", LayoutOptions.with_max_width, (OPTIONS, 30.0), {}, None, 100_000),
    ("with_line_spacing", LayoutOptions.with_line_spacing, (OPTIONS,), {"spacing": 2.0}, None, 100_000),
    ("RenderResult.data", runekit.RenderResult.data, (IMAGE,), {}, None, 100_000),
    ("RenderResult.to_bytes", runekit.RenderResult.to_bytes, (IMAGE,), {}, None, 100_000),
    ("RenderResult-size", operator.attrgetter("width", "height"), (IMAGE,), {}, None, 100_000),
    ("render", render, (FS, TEXT, 24, 16, OPTIONS), {}, None, 5_000),
    ("render-keyword", render, (), {"font_system": FS, "text": TEXT, "width": 8, "height": 8, "options": OPTIONS},
     None, 5_000),
    ("render_family", render_family, (FS, S, 24, 16, 12.0, FontFamily.Illager), {}, None, 5_000),
    # errors
    ("strip_codes-wrong-type", runekit.strip_codes, (5,), {}, TypeError, 100_000),
    ("strip_codes-missing", runekit.strip_codes, (), {}, TypeError, 100_000),
    ("strip_codes-too-many", runekit.strip_codes, (S, S), {}, TypeError, 100_000),
    ("strip_codes-unknown-keyword", runekit.strip_codes, (), {"txt": S}, TypeError, 100_000),
    ("strip_codes-twice", runekit.strip_codes, (S,), {"text": S}, TypeError, 100_000),
    ("strip_codes-surrogate", runekit.strip_codes, (SURROGATE,), {}, UnicodeEncodeError, 100_000),
    ("parse_json-invalid", Runekit.parse_json, (BAD_JSON,), {}, ValueError, 100_000),
    ("parse_json-wrong-type", Runekit.parse_json, (b"{}",), {}, TypeError, 100_000),
    ("from_component-type", Runekit.from_component, ({"extra": ["a", b"x"]},), {}, TypeError, 100_000),
    ("from_component-lang-value", Runekit.from_component, (COMPONENT,), {"lang": {"k": 5}}, TypeError, 100_000),
    ("from_component-lang-type", Runekit.from_component, (COMPONENT,), {"lang": 5}, TypeError, 100_000),
    ("from_component-deep", Runekit.from_component, (json.loads("[" * 128 + "]" * 128),), {}, ValueError, 10_000),
    ("from_component-surrogate", Runekit.from_component, ([SURROGATE],), {}, UnicodeEncodeError, 100_000),
    ("Runekit-arguments", Runekit, (S,), {}, TypeError, 100_000),
    ("Span-no-constructor", runekit.Span, (), {}, TypeError, 100_000),
    ("concat-wrong-type", Runekit.concat, (TEXT, S), {}, TypeError, 100_000),
    ("then-wrong-type", runekit.SpanBuilder.then, (CONSUMED, 5), {}, TypeError, 100_000),
    ("measure-size-str", FontSystem.measure, (FS, S, S), {}, TypeError, 100_000),
    ("measure-size-raises", FontSystem.measure, (FS, S, Floaty()), {}, ValueError, 100_000),
    ("measure_family-int", FontSystem.measure_family, (FS, S, 16.0, 1), {}, TypeError, 100_000),
    ("FontFamily-order", operator.lt, (FontFamily.Minecraft, FontFamily.Illager), {}, TypeError, 100_000),
    ("FontFamily-hash", hash, (FontFamily.Minecraft,), {}, TypeError, 100_000),
    ("with_shadow-int", LayoutOptions.with_shadow, (OPTIONS, 1), {}, TypeError, 100_000),
    ("LayoutOptions-str", LayoutOptions, (S,), {}, TypeError, 100_000),
    ("render-str-text", render, (FS, S, 1, 1, OPTIONS), {}, TypeError, 100_000),
    ("render-negative", render, (FS, TEXT, -1, 1, OPTIONS), {}, OverflowError, 100_000),
    ("render-too-wide", render, (FS, TEXT, 2**32, 1, OPTIONS), {}, OverflowError, 100_000),
    ("render-capacity", render, (FS, TEXT, 2**32 - 1, 2**32 - 1, OPTIONS), {}, internal_failure(), 100_000),
    ("render_family-int-family", render_family, (FS, S, 1, 1, 16.0, 0), {}, TypeError, 100_000),
]


def loop(call, args, kwargs, error, n):
    if error is None:
        for _ in range(n):
            call(*args, **kwargs)
    else:
        for _ in range(n):
            try:
                call(*args, **kwargs)
            except error:
                pass


def check_outcome(call, args, kwargs, error):
    if error is not None:
        with pytest.raises(error):
            call(*args, **kwargs)
    else:
        call(*args, **kwargs)


# A leak of one small object per call shows up as megabytes over 100,000 calls; allocator noise after the
# warm-up stays far below this.
RSS_BOUND = 2 << 20


@pytest.mark.parametrize("call,args,kwargs,error,n", [c[1:] for c in CALLS], ids=[c[0] for c in CALLS])
def test_calls_leave_memory_and_references_flat(call, args, kwargs, error, n):
    check_outcome(call, args, kwargs, error)
    # Small ints and bools are shared by the whole interpreter (the loop itself counts with them). Every
    # instance holds its class, so the classes' counts also reveal instances that are never freed.
    watched = [a for a in [*args, *kwargs.values()] if not isinstance(a, int)] + CLASSES
    loop(call, args, kwargs, error, n // 10)
    gc.collect()
    refs = [sys.getrefcount(obj) for obj in watched]
    before = rss()
    loop(call, args, kwargs, error, n)
    gc.collect()
    grown = rss() - before
    assert [sys.getrefcount(obj) for obj in watched] == refs
    # The sanitizer holds freed memory in quarantine, so the resident size only means something without it.
    assert grown < RSS_BOUND or SANITIZED, f"{grown} bytes more after {n} calls"


def test_a_failed_argument_leaves_the_builder_usable():
    builder = Runekit().span(own("a"))
    for _ in range(1000):
        with pytest.raises(TypeError):
            builder.then(None)
    assert [s.text for s in builder.then("b").build().spans()] == ["a", "b"]


# ---- inputs at the size limits ---------------------------------------------------------------------------

def test_ten_megabyte_legacy_string():
    unit = "§a" + "x" * 6 + "§l" + "yé"  # 15 bytes, 8 characters, 2 spans
    text = unit * (10_000_000 // len(unit.encode()))
    n = len(text) // len(unit)
    t = Runekit.parse(text)
    assert runekit.count_visible_chars(text) == len(t) == 8 * n
    assert t.plain_text() == runekit.strip_codes(text) == ("x" * 6 + "yé") * n
    assert t.to_legacy() == ("§a" + "x" * 6 + "§a§l" + "yé") * n
    assert t.to_json().count('"color":"green"') == 2 * n


def test_component_with_a_million_children():
    n = 1_000_000
    json = '{"text":"r","color":"red","extra":[' + ",".join(['"a"', '{"text":"b","bold":true}'] * (n // 2)) + "]}"
    t = Runekit.parse_json(json)
    assert t.plain_text() == "r" + "ab" * (n // 2)
    assert t.to_legacy() == "§cr" + "§ca§c§lb" * (n // 2)
    assert Runekit.parse_json(t.to_json()).to_json() == t.to_json()


def test_nesting_limit():
    def arrays(depth):
        return "[" * depth + '"x"' + "]" * depth

    def extras(depth):  # each level is an object and its extra array
        return '{"color":"red","extra":[' * depth + '{"text":"x","bold":true}' + "]}" * depth

    assert Runekit.parse_json(arrays(127)).plain_text() == "x"
    assert Runekit.parse_json(extras(63)).to_legacy() == "§c§lx"
    for deep in [arrays(128), extras(64), "[" * 1_000_000, '{"a":' * 1_000_000]:
        with pytest.raises(ValueError) as e:
            Runekit.parse_json(deep)
        assert str(e.value).startswith("invalid JSON: recursion limit exceeded at line 1 column ")
    with pytest.raises(ValueError, match=r"^invalid JSON: recursion limit exceeded at line 1 column 128$"):
        Runekit.parse_json(arrays(128))


def test_ten_thousand_wrapped_lines():
    fs = FontSystem.legacy()
    word_width = fs.measure("word", 16.0)
    options = LayoutOptions(16.0).with_line_spacing(0.0).with_max_width(word_width + 1.0)
    lines = 10_000
    image = render(fs, Runekit.parse(" ".join(["word"] * lines)), 40, 16 * lines, options).data()
    # Every line holds one word and fills one 16-row band, so the image is one band repeated.
    band = render(fs, Runekit.parse("word"), 40, 16, options).data()
    assert band != bytes(len(band))
    assert image == band * lines


# Inputs the fuzzers found, each rendered in a child process whose address space is capped, so that a
# renderer that asks for far more than the image needs fails instead of taking the machine.
CAPPED_RENDERS = [
    # An empty image whose other side is huge, a huge size and a NaN line spacing (a NaN baseline).
    ("A\ng", 0, 2**32 - 1, 1e38, math.nan),
    # The same on a 4 MB image: the glyph window was 4,100 columns by the image height.
    ("A\ng", 1, 1_000_000, 1e38, math.nan),
]


@pytest.mark.skipif(SANITIZED, reason="the sanitizer's shadow memory needs an uncapped address space")
@pytest.mark.parametrize("text,width,height,size,spacing", CAPPED_RENDERS)
def test_render_stays_within_the_image(text, width, height, size, spacing):
    child = textwrap.dedent(f"""
        import resource
        resource.setrlimit(resource.RLIMIT_AS, (1 << 30, 1 << 30))
        import runekit
        options = runekit.LayoutOptions({size!r}).with_line_spacing(float({str(spacing)!r}))
        image = runekit.render(runekit.FontSystem.legacy(), runekit.Runekit.parse({text!r}), {width}, {height}, options)
        assert len(image.data()) == {width * height * 4}
    """)
    result = subprocess.run([sys.executable, "-c", child], capture_output=True, text=True, timeout=120)
    assert result.returncode == 0, result.stderr[-2000:]


# ---- threads ------------------------------------------------------------------------------------------------

def test_threads_sharing_a_font_system_and_a_text_see_what_one_thread_sees():
    legacy = "§cHello §l§oWorld §r§9again 😀 " * 4
    text = Runekit.parse(legacy)
    options = LayoutOptions(16.0).with_shadow(True).with_max_width(90.0).with_align("right")

    def work(fs):
        return (
            fs.measure(legacy, 16.0),
            fs.measure_family("Hello", 16.0, FontFamily.Enchanting),
            render(fs, text, 96, 64, options).data(),
            render_family(fs, "Hi!", 32, 16, 12.0, FontFamily.Illager).data(),
            Runekit.parse(legacy).to_json(),
            text.to_json(),
            len(text.spans()),
        )

    expected = work(FontSystem.modern())
    shared = FontSystem.modern()  # fresh, so that the threads also race to load its faces
    threads, rounds = 8, 30
    results = [[] for _ in range(threads)]
    start = threading.Barrier(threads)

    def run(i):
        start.wait()
        for _ in range(rounds):
            results[i].append(work(shared))

    interval = sys.getswitchinterval()
    sys.setswitchinterval(1e-6)
    try:
        pool = [threading.Thread(target=run, args=(i,)) for i in range(threads)]
        for t in pool:
            t.start()
        for t in pool:
            t.join()
    finally:
        sys.setswitchinterval(interval)
    assert all(r == [expected] * rounds for r in results)


# ---- the JSON test corpus ---------------------------------------------------------------------------------

def corpus(prefix):
    cases = []
    for path in sorted(CORPUS.glob(prefix + "*.json")):
        try:
            cases.append(pytest.param(path.read_bytes().decode("utf-8"), id=path.name))
        except UnicodeDecodeError:
            pass  # a str cannot hold it, so Python can never pass it
    return cases


@pytest.mark.parametrize("json", corpus("y_"))
def test_corpus_accepted(json):
    Runekit.parse_json(json)


@pytest.mark.parametrize("json", corpus("n_"))
def test_corpus_refused(json):
    with pytest.raises(ValueError) as e:
        Runekit.parse_json(json)
    assert JSON_ERROR.fullmatch(str(e.value)), str(e.value)


@pytest.mark.parametrize("json", corpus("i_"))
def test_corpus_implementation_defined(json):
    try:
        Runekit.parse_json(json)
    except ValueError as e:
        assert JSON_ERROR.fullmatch(str(e)), str(e)
