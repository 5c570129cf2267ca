"""Long calls stop when a signal handler raises: the handler's exception arrives soon after the signal,
the call leaves no object or reference behind, and the module works on afterwards."""
import json
import math
import os
import signal
import sys
import time

import pytest

import runekit
from runekit import FontFamily, FontSystem, LayoutOptions, Runekit, render


# Inputs of tens of megabytes: each call takes a good fraction of a second on them when left alone.
LEGACY = ("§c" + "a" * 14) * 3_000_000
JSON_NUMBERS = "[" + "1," * 25_000_000 + "1]"
JSON_COMPONENTS = json.dumps([{"text": "ab§cd", "color": "red", "bold": True}] * 1_000_000)
JSON_WIDE = json.dumps([{"text": "ab§c€d", "color": "red", "bold": True}] * 1_000_000, ensure_ascii=False)
SNBT_COMPONENTS = "[" + "{text:'ab§cd',color:red,bold:1b}," * 1_000_000 + "1]"
NBT_STRINGS = b"\x09\x08" + (3_000_000).to_bytes(4, "big") + b"\x00\x05ab\xc2\xa7c" * 3_000_000
PARSED = Runekit.parse(LEGACY)
PLAIN = "abc" * 20_000_000
WIDE = ("§c" + "a€" * 7) * 3_000_000
FONTS = FontSystem.legacy()
MINIMESSAGE = "<red>ab<b>c</b></red><gradient:red:blue>xyz</gradient>\\<" * 500_000
# The stable-ABI build reads str arguments and makes str results whole through the interpreter's codecs,
# which no signal cuts short; there a call only has to stop, within the half second.
STABLE_ABI = runekit.__file__.endswith(".abi3.so")


CALLS = [
    pytest.param(lambda: Runekit.parse(LEGACY), id="parse"),
    pytest.param(lambda: runekit.strip_codes(LEGACY), id="strip_codes"),
    pytest.param(lambda: runekit.strip_codes(WIDE), id="strip_codes-wide"),
    pytest.param(lambda: runekit.count_visible_chars(LEGACY), id="count_visible_chars"),
    pytest.param(lambda: Runekit.parse_json(JSON_NUMBERS), id="parse_json-numbers"),
    pytest.param(lambda: Runekit.parse_json(JSON_COMPONENTS), id="parse_json-components"),
    pytest.param(lambda: Runekit.parse_json(JSON_WIDE), id="parse_json-wide"),
    pytest.param(lambda: Runekit.parse_snbt(SNBT_COMPONENTS), id="parse_snbt"),
    pytest.param(lambda: Runekit.from_nbt(NBT_STRINGS), id="from_nbt"),
    pytest.param(lambda: PARSED.to_json(), id="to_json"),
    pytest.param(lambda: PARSED.to_snbt(), id="to_snbt"),
    pytest.param(lambda: PARSED.to_legacy(), id="to_legacy"),
    pytest.param(lambda: FONTS.measure(PLAIN, 9.0), id="measure"),
    pytest.param(lambda: FONTS.measure_family(PLAIN, 9.0, FontFamily.Minecraft), id="measure_family"),
    pytest.param(lambda: Runekit.parse_legacy(LEGACY.replace("§", "&"), char="&"), id="parse_legacy"),
    pytest.param(lambda: PARSED.to_legacy_with(char="&"), id="to_legacy_with"),
    pytest.param(lambda: PARSED.to_ansi(), id="to_ansi"),
    pytest.param(lambda: PARSED.to_html(), id="to_html"),
    pytest.param(lambda: Runekit.parse_minimessage(MINIMESSAGE), id="parse_minimessage"),
    pytest.param(lambda: PARSED.to_minimessage(), id="to_minimessage"),
]


@pytest.fixture
def interrupt():
    """interrupt(call, after) runs call() with a timer signal `after` seconds in whose handler raises
    KeyboardInterrupt, as Ctrl-C's does; returns the seconds from the signal to the exception (None when
    the call returned first). The kernel's timer fires while the call holds the interpreter lock."""

    def handler(signum, frame):
        raise KeyboardInterrupt

    previous = signal.signal(signal.SIGALRM, handler)

    def run(call, after):
        returned = False
        signal.setitimer(signal.ITIMER_REAL, after)
        due = time.monotonic() + after
        try:
            call()
            returned = True
            time.sleep(max(0.0, due - time.monotonic()) + 0.01)  # a late signal lands here
        except KeyboardInterrupt:
            caught = time.monotonic()
        signal.setitimer(signal.ITIMER_REAL, 0)
        return None if returned else caught - due

    yield run
    signal.signal(signal.SIGALRM, previous)


def class_references():
    return [sys.getrefcount(getattr(runekit, name)) for name in runekit.__all__
            if isinstance(getattr(runekit, name), type)]


@pytest.mark.parametrize("call", CALLS)
def test_a_long_call_stops_soon_after_a_signal(interrupt, call):
    call()  # warms the caches the timing below should not pay for
    started = time.monotonic()
    call()
    alone = time.monotonic() - started
    # Signalled halfway, after the str argument is read (which nothing cuts short), a call that never
    # looked would run on for half its time; stopping must take far less (and never half a second).
    references = class_references()
    late = interrupt(call, alone / 2)
    assert late is not None, f"the call finished before the signal ({alone:.3f}s alone)"
    assert late < (0.5 if STABLE_ABI else min(0.5, alone / 3)), f"stopped {late:.3f}s after the signal; the whole call takes {alone:.3f}s"
    # The partial result is gone: no instance of any class still holds its type.
    assert class_references() == references
    assert Runekit.parse("§cHi").to_json() == '{"text":"Hi","color":"red"}'


def test_a_handler_that_raises_its_own_exception_is_what_the_call_raises():
    class Stop(Exception):
        pass

    def handler(signum, frame):
        raise Stop

    previous = signal.signal(signal.SIGALRM, handler)
    try:
        signal.setitimer(signal.ITIMER_REAL, 0.05)
        with pytest.raises(Stop):
            Runekit.parse_json(JSON_NUMBERS)
    finally:
        signal.setitimer(signal.ITIMER_REAL, 0)
        signal.signal(signal.SIGALRM, previous)


def test_a_handler_that_returns_lets_the_call_finish():
    calls = []
    previous = signal.signal(signal.SIGALRM, lambda signum, frame: calls.append(signum))
    try:
        signal.setitimer(signal.ITIMER_REAL, 0.01)
        # About a quarter of a second of work: the signal surely lands inside the call.
        assert Runekit.parse_json(JSON_NUMBERS).is_empty()
    finally:
        signal.setitimer(signal.ITIMER_REAL, 0)
        signal.signal(signal.SIGALRM, previous)
    assert calls == [signal.SIGALRM]


# Wrapped to one glyph a line, every line on row 0 and glyphs 2000 pixels tall: left alone the render
# takes about half a minute.
SLOW_RENDER_TEXT = Runekit.parse("W" * 10_000)
SLOW_RENDER_OPTIONS = LayoutOptions(2000.0).with_line_spacing(math.nan).with_max_width(2000.0)


def test_a_long_render_stops_within_half_a_second_of_a_signal(interrupt):
    references = class_references()
    late = interrupt(lambda: render(FONTS, SLOW_RENDER_TEXT, 2000, 2000, SLOW_RENDER_OPTIONS), 1.0)
    assert late is not None and late < 0.5
    assert class_references() == references
    assert render(FONTS, Runekit.parse("a"), 1, 1, LayoutOptions(9.0)).width == 1


# Stacked on one spot, these keep two workers busy for a few seconds, well past the signal.
MANY_SLOW_TEXTS = [Runekit.parse("W" * 2_500)] * 64
MANY_SLOW_OPTIONS = LayoutOptions(500.0).with_line_spacing(math.nan).with_max_width(500.0)


def test_render_many_stops_within_half_a_second_of_a_signal(interrupt):
    references = class_references()
    late = interrupt(lambda: FONTS.render_many(MANY_SLOW_TEXTS, MANY_SLOW_OPTIONS, size=(600, 600), threads=2), 0.7)
    assert late is not None and late < 0.5
    assert class_references() == references
    assert len(FONTS.render_many(MANY_SLOW_TEXTS[:1], LayoutOptions(9.0), size=(4, 4))) == 1


# Distinct glyphs two million pixels tall: the ink of each is searched afresh, a row or column at a time.
HUGE_GLYPHS = Runekit.parse("".join(chr(0x4E00 + i) for i in range(20_000)))


def size_huge_glyphs():
    try:
        FontSystem.modern().text_size(HUGE_GLYPHS, LayoutOptions(2e6))
    except ValueError:
        pass  # together they reach past 2^31 pixels


def test_text_size_of_huge_glyphs_stops_soon_after_a_signal(interrupt):
    late = interrupt(size_huge_glyphs, 0.5)
    assert late is not None and late < 0.1
