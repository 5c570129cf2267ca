"""Random calls of every function and method of the module with random arguments of every kind, read
from the module's own text signatures so that new methods are fuzzed without edits. Every call must
return or raise an ordinary exception; a crash ends the process, InternalFailure fails the run.

    python -X dev tests/python/fuzz_api.py [--seconds 30] [--seed N]
"""
import argparse
import faulthandler
import inspect
import math
import random
import sys
import time

import numpy

import runekit
from runekit import FontFamily, FontSystem, LayoutOptions, Runekit

ORDINARY = (TypeError, ValueError, OverflowError, UnicodeError, MemoryError, BufferError, RuntimeError,
            IndexError, KeyError, AttributeError)
PIECES = ["§", "§c", "§x", "§#", "&", "\n", "\t", "\x00", "\ud800", "\udfff", "W", "é", "😀", "\u200b",
          '{"text":"', '"}', "[", "]", "{", "}", ",", ":", '"extra":[', '"color":"red"', "\\u00a7", "red", "#FF0080",
          "{text:", "'", "[B;", "1b", "0x", "\\N{", "true"]


COMPONENTS = [
    [{"text": "", "color": "dark_purple", "italic": 1}, "lore", [None, "x"]],
    {"text": "e", "font": "minecraft:alt", "shadow_color": [1, 0.5, 0, 1], "insertion": "i",
     "clickEvent": {"action": "change_page", "value": "2"},
     "hover_event": {"action": "show_entity", "id": "minecraft:pig", "uuid": [1, 2, 3, 4], "name": ["n"]}},
    {"": {"type": "keybind", "keybind": "key.jump", "extra": [{"text": "u", "font": "minecraft:uniform"}]}},
]


def instances():
    text = Runekit.parse("§cHi §lthere")
    rich = Runekit.from_component(COMPONENTS[1])
    return [text, rich, rich.spans()[0], text.spans()[0], text.spans()[0].style, text.spans()[0].color, FontSystem.legacy(),
            FontSystem.modern(), LayoutOptions(9.0), FontFamily.Illager, text.span("x"),
            runekit.render(FontSystem.legacy(), text, 4, 4, LayoutOptions(9.0))]


def value(rng, objects):
    kind = rng.randrange(12)
    if kind < 3:
        return "".join(rng.choice(PIECES) for _ in range(rng.randrange(12)))
    if kind == 3:
        return rng.choice([0, 1, -1, 2**31, 2**32, 2**63, -2**64, 10**400, rng.randrange(-5000, 5000)])
    if kind == 4:
        return rng.choice([math.nan, math.inf, -math.inf, -0.0, 1e-45, 3.5e38, 1e300, rng.uniform(-100, 3000)])
    if kind == 5:
        return rng.choice([None, True, False, numpy.bool_(True), numpy.float32(2.5), numpy.int64(7)])
    if kind == 7:
        return rng.choice(COMPONENTS)
    if kind == 6:
        return rng.choice([b"\xa7c", bytearray(b"x"), memoryview(b"ab"), b"\x0a\x08\x00\x01a\x00\x01b\x00",
                           b"\x09\x08\x7f\xff\xff\xff", (), [], {}, object()])
    if kind == 7:  # lists of texts, at times with a stranger among them, and image sizes
        texts = [o for o in objects if isinstance(o, Runekit)][:rng.randrange(8)]
        return rng.choice([texts + [rng.choice(objects)], iter(texts), (rng.randrange(-1, 60), rng.randrange(-1, 30))])
    return rng.choice(objects)


def callables(objects):
    """(name, callable, parameter names) for every function, static method and method of every instance."""
    found = []
    for name in runekit.__all__:
        attr = getattr(runekit, name)
        if callable(attr) and not isinstance(attr, type):
            found.append((name, attr))
    for cls in [getattr(runekit, n) for n in runekit.__all__ if isinstance(getattr(runekit, n), type)]:
        found.append((cls.__name__, cls))
        for member in dir(cls):
            if not member.startswith("_") and callable(getattr(cls, member)):
                found.append((f"{cls.__name__}.{member}", getattr(cls, member)))
    for obj in objects:
        for member in dir(obj):
            if not member.startswith("_") and callable(getattr(obj, member, None)):
                found.append((f"{type(obj).__name__}().{member}", getattr(obj, member)))
    out = []
    for name, fn in found:
        try:
            params = [p for p in inspect.signature(fn).parameters.values() if p.name not in ("self", "cls")]
        except (ValueError, TypeError):
            params = []
        out.append((name, fn, params))
    return out


# The protocols every object may be put through besides its methods.
PROTOCOLS = [repr, str, hash, len, bool, int, float, memoryview, numpy.asarray, dir,
             lambda o: o == o, lambda o: o != 5, lambda o: setattr(o, "x", 1), lambda o: delattr(o, "text")]


# Half the time a parameter of one of these names gets a value of its kind, so that more calls get past
# the argument checks to the work behind them.
FITTING = {
    "texts": lambda rng, objects: [o for o in objects if isinstance(o, Runekit)][:rng.randrange(8)],
    "options": lambda rng, objects: rng.choice([o for o in objects if isinstance(o, LayoutOptions)]),
}


def argument(rng, objects, name):
    fitting = FITTING.get(name)
    return fitting(rng, objects) if fitting and rng.random() < 0.5 else value(rng, objects)


def call_once(rng, fn, params, objects):
    if params == [None]:
        return fn(rng.choice(objects))
    args, kwargs = [], {}
    for p in params:
        roll = rng.random()
        if roll < 0.1:
            continue  # left out
        if p.kind == p.KEYWORD_ONLY or roll < 0.3:
            kwargs[p.name] = argument(rng, objects, p.name)
        else:
            args.append(argument(rng, objects, p.name))
    if rng.random() < 0.1:
        args.append(value(rng, objects))  # one too many
    if rng.random() < 0.1:
        kwargs[rng.choice(["text", "size", "bogus", "char", "colors"])] = value(rng, objects)
    if params and rng.random() < 0.05:
        args = [value(rng, objects)] + args
        kwargs.setdefault(params[0].name, value(rng, objects))  # given twice
    return fn(*args, **kwargs)


def run(seconds, seed):
    rng = random.Random(seed)
    objects = instances()
    targets = callables(objects)
    deadline = time.monotonic() + seconds
    calls = 0
    while time.monotonic() < deadline:
        if calls % 1000 == 0:
            # A call that hangs ends the run with every thread's traceback instead of stalling it.
            faulthandler.dump_traceback_later(120, exit=True)
        name, fn, params = rng.choice(targets)
        if rng.random() < 0.15:
            protocol = rng.choice(PROTOCOLS)
            name, fn, params = getattr(protocol, "__name__", "protocol"), protocol, [None]
        try:
            result = call_once(rng, fn, params, objects)
        except ORDINARY:
            continue
        except runekit.InternalFailure as e:
            raise AssertionError(f"{name} raised InternalFailure: {e} (seed {seed}, call {calls})") from e
        finally:
            calls += 1
        if isinstance(result, tuple(type(o) for o in objects if o is not None)) and rng.random() < 0.2:
            objects.append(result)  # results feed later calls
            if len(objects) > 64:
                objects.pop(10)
    faulthandler.cancel_dump_traceback_later()
    return calls


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--seconds", type=float, default=30.0)
    parser.add_argument("--seed", type=int, default=None)
    ns = parser.parse_args()
    seed = ns.seed if ns.seed is not None else random.SystemRandom().randrange(2**32)
    print(f"fuzz_api: seed {seed}", flush=True)
    calls = run(ns.seconds, seed)
    print(f"fuzz_api: {calls} calls, no crash or internal failure")


if __name__ == "__main__":
    sys.exit(main())
