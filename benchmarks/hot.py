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
    c = corpus.build()
    rk = runekit.Runekit
    legacy = c["chat"] + c["motd"] + c["lore"]
    texts = [rk.parse_json(s) for s in c["components"]]
    wide = rk.parse_json(c["wide_json"])
    ops = {
        "parse": lambda: [rk.parse(s) for s in legacy],
        "parse-1mb": lambda: rk.parse(c["legacy_1mb"]),
        "parse_json": lambda: [rk.parse_json(s) for s in c["components"]],
        "parse_json-wide": lambda: rk.parse_json(c["wide_json"]),
        "to_json": lambda: [t.to_json() for t in texts],
        "to_json-wide": wide.to_json,
        "to_legacy": lambda: [t.to_legacy() for t in texts],
        "plain_text": lambda: [t.plain_text() for t in texts],
        "strip-1mb": lambda: runekit.strip_codes(c["legacy_1mb"]),
        "count-1mb": lambda: runekit.count_visible_chars(c["legacy_1mb"]),
    }
    if hasattr(runekit, "FontSystem"):
        fs = runekit.FontSystem.legacy()
        ops["measure"] = lambda: fs.measure(corpus.LINE_40, 16.0)
        if hasattr(runekit, "render"):
            line = rk.parse(corpus.LINE_40)
            options = runekit.LayoutOptions(16.0).with_shadow(True)
            paragraph = rk.parse(corpus.PARAGRAPH)
            wrapped = options.with_max_width(corpus.PARAGRAPH_WIDTH)
            ops["render"] = lambda: runekit.render(fs, line, 320, 24, options)
            ops["render-paragraph"] = lambda: runekit.render(fs, paragraph, 320, 80, wrapped)
    return ops


def main():
    ops = operations()
    if len(sys.argv) < 2 or sys.argv[1] not in ops:
        sys.exit("usage: hot.py OP [SECONDS]; OP one of " + ", ".join(ops))
    op = ops[sys.argv[1]]
    seconds = float(sys.argv[2]) if len(sys.argv) > 2 else 5.0
    op()  # faces and caches warm before the profile starts mattering
    calls, end = 0, time.perf_counter() + seconds
    while time.perf_counter() < end:
        op()
        calls += 1
    print(f"{sys.argv[1]}: {calls} calls", file=sys.stderr)


if __name__ == "__main__":
    main()
