"""FontSystem.render_many: the images render makes, made on worker threads without the interpreter lock."""
import random
import sys
import threading
import time

import pytest

import runekit
from runekit import FontSystem, LayoutOptions, Runekit, render

PIECES = ["W", "i", "g", "é", "一", "😀", " ", "\n", "j|", "§", "\t", "ſ"]
CODES = "0123456789abcdefklmnor"


def random_text(rng):
    parts = [rng.choice(PIECES) if rng.random() < 0.8 else "§" + rng.choice(CODES) for _ in range(rng.randrange(30))]
    return Runekit.parse("".join(parts))


def random_options(rng):
    options = LayoutOptions(rng.choice([7.5, 9.0, 16.0, 23.3]))
    changes = [
        lambda o: o.with_shadow(True),
        lambda o: o.with_max_width(rng.uniform(20, 200)),
        lambda o: o.with_align(rng.choice(["left", "center", "right"])),
        lambda o: o.with_line_spacing(rng.uniform(-2, 20)),
        lambda o: o.with_origin(rng.uniform(-3, 5), rng.uniform(-3, 5)),
        lambda o: o.with_decorations(True),
        lambda o: o.with_obfuscation(rng.randrange(2**64)),
    ]
    for change in changes:
        if rng.random() < 0.4:
            options = change(options)
    return options


@pytest.mark.parametrize("make", [FontSystem.legacy, FontSystem.modern])
def test_every_image_is_the_one_render_makes(make):
    rng = random.Random(25)
    fonts = make()  # fresh, so that the workers fill its caches together
    for case in range(15):
        texts = [random_text(rng) for _ in range(40)]
        options = random_options(rng)
        size = (rng.randrange(90), rng.randrange(40)) if case % 3 == 0 else None
        images = fonts.render_many(iter(texts), options, size=size, threads=rng.choice([1, 3, 8, None]))
        for text, image in zip(texts, images, strict=True):
            width, height = size or fonts.text_size(text, options)
            want = render(fonts, text, width, height, options)
            assert (image.width, image.height, image.data()) == (want.width, want.height, want.data())
    assert fonts.render_many([], LayoutOptions(16)) == []


FONTS = FontSystem.legacy()
TEXT = Runekit.parse("§cHi")
OPTIONS = LayoutOptions(16)


@pytest.mark.parametrize("kwargs, error, message", [
    ({"texts": 5}, TypeError, "argument 'texts': 'int' object cannot be converted to 'Iterable'"),
    ({"texts": [TEXT, "Hi"]}, TypeError, "argument 'texts': 'str' object cannot be converted to 'Runekit'"),
    ({"options": None}, TypeError, "argument 'options': 'NoneType' object cannot be converted to 'LayoutOptions'"),
    ({"size": 16}, TypeError, "argument 'size': 'int' object cannot be converted to 'PyTuple'"),
    ({"size": (16,)}, ValueError, "argument 'size': expected \\(width, height\\)"),
    ({"size": (16, -1)}, ValueError, "argument 'size': expected an int from 0 to 4294967295"),
    ({"size": (16, 2.0)}, TypeError, "argument 'size': 'float' object cannot be converted to 'PyInt'"),
    ({"threads": 0}, ValueError, "argument 'threads': expected an int from 1 to 1024"),
    ({"threads": 1025}, ValueError, "argument 'threads': expected an int from 1 to 1024"),
    ({"threads": True}, TypeError, "argument 'threads': 'bool' object cannot be converted to 'PyInt'"),
])
def test_argument_errors(kwargs, error, message):
    consumed = []

    def texts():
        consumed.append(1)
        yield TEXT

    arguments = {"texts": texts(), "options": OPTIONS, **kwargs}
    with pytest.raises(error, match=f"^{message}$"):
        FONTS.render_many(**arguments)
    assert not consumed  # the options are converted before the texts are read


def image_references():
    return sys.getrefcount(runekit.RenderResult)  # one for each RenderResult alive


def test_a_failing_text_raises_once_the_workers_stop_and_leaves_nothing():
    images = image_references()
    texts = [Runekit.parse(f"line {i}") for i in range(200)]
    texts[150] = Runekit.parse("A\nB")  # the only one an infinite line spacing puts out of reach
    with pytest.raises(ValueError, match=r"^texts\[150\]: text extent is not finite or does not fit in 2147483647 pixels$"):
        FONTS.render_many(texts, LayoutOptions(16).with_line_spacing(float("inf")), threads=4)
    with pytest.raises(MemoryError):
        FONTS.render_many(texts, OPTIONS, size=(4294967295, 500_000_000), threads=4)
    assert image_references() == images
    assert len(FONTS.render_many(texts, OPTIONS, size=(8, 8))) == 200  # still usable


def test_other_threads_run_meanwhile():
    texts = [Runekit.parse("W" * 60)] * 400
    counted = 0
    done = threading.Event()

    def count():
        nonlocal counted
        while not done.is_set():
            counted += 1

    counter = threading.Thread(target=count)
    counter.start()
    try:
        started = time.monotonic()
        FONTS.render_many(texts, LayoutOptions(48).with_shadow(True), threads=2)
        took = time.monotonic() - started
        before = counted
        FONTS.render_many(texts, LayoutOptions(48).with_shadow(True), threads=2)
        during = counted - before
    finally:
        done.set()
        counter.join()
    # The counter holds the interpreter lock for all but the call's own few moments.
    assert during > 1000, f"{during} counts in {took:.3f}s"
