"""Runs one runekit operation over the corpus for a while, for a profiler to watch.

  python hot.py OP [SECONDS]     OP: one of the names in OPS below
"""

import os
import sys
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent
if os.environ.get("RUNEKIT_MODULE_PATH"):
    sys.path.insert(0, os.environ["RUNEKIT_MODULE_PATH"])
sys.path.insert(0, str(HERE))

import corpus  # noqa: E402
import runekit  # noqa: E402


def operations():
    """Name -> a function that prepares the inputs and returns the call to repeat."""
    rk = runekit.Runekit
    c = corpus.build()
    legacy = c["chat"] + c["motd"] + c["lore"]

    def over(fn, items):
        return lambda: [fn(item) for item in items]

    def texts():
        return [rk.parse_json(s) for s in c["components"]]

    def font_system():
        fs = runekit.FontSystem.legacy()
        fs.measure("A", 16.0)
        return fs

    def render(text, height, options):
        fs, formatted = font_system(), rk.parse(text)
        return lambda: runekit.render(fs, formatted, 320, height, options)

    def shadowed():
        return runekit.LayoutOptions(16.0).with_shadow(True)

    return {
        "parse": lambda: over(rk.parse, legacy),
        "parse-1mb": lambda: lambda: rk.parse(c["legacy_1mb"]),
        "parse_json": lambda: over(rk.parse_json, c["components"]),
        "parse_json-wide": lambda: lambda: rk.parse_json(c["wide_json"]),
        "to_json": lambda: over(rk.to_json, texts()),
        "to_legacy": lambda: over(rk.to_legacy, texts()),
        "plain_text": lambda: over(rk.plain_text, texts()),
        "to_json-wide": lambda: rk.parse_json(c["wide_json"]).to_json,
        "strip-1mb": lambda: lambda: runekit.strip_codes(c["legacy_1mb"]),
        "count-1mb": lambda: lambda: runekit.count_visible_chars(c["legacy_1mb"]),
        "measure": lambda: (lambda fs: lambda: fs.measure(corpus.LINE_40, 16.0))(font_system()),
        "render": lambda: render(corpus.LINE_40, 24, shadowed()),
        "render-paragraph": lambda: render(corpus.PARAGRAPH, 80, shadowed().with_max_width(corpus.PARAGRAPH_WIDTH)),
    }


def main():
    ops = operations()
    if len(sys.argv) < 2 or sys.argv[1] not in ops:
        sys.exit("usage: hot.py OP [SECONDS]; OP one of " + ", ".join(ops))
    op = ops[sys.argv[1]]()
    seconds = float(sys.argv[2]) if len(sys.argv) > 2 else 5.0
    op()
    calls, end = 0, time.perf_counter() + seconds
    while time.perf_counter() < end:
        op()
        calls += 1
    print(f"{sys.argv[1]}: {calls} calls", file=sys.stderr)


if __name__ == "__main__":
    main()
