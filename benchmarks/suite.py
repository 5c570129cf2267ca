"""Times runekit against its peers side by side and prints one table. Run through run.py."""

import gc
import json
import os
import platform
import re
import statistics
import subprocess
import sys
import tempfile
import time
import zlib
from pathlib import Path

HERE = Path(__file__).resolve().parent
ROOT = HERE.parent
MODULE_PATH = os.environ.get("RUNEKIT_MODULE_PATH")
if MODULE_PATH:
    sys.path.insert(0, MODULE_PATH)
sys.path.insert(0, str(HERE))

import corpus  # noqa: E402
import peers  # noqa: E402

try:
    import runekit
except ImportError as error:
    sys.exit(f"benchmarks: runekit does not import ({error}); a tree in mid-change may not link: "
             "point --module-path at a working build")

BATCH_SECONDS = float(os.environ.get("BENCH_BATCH_SECONDS", "0.03"))
REPEATS = int(os.environ.get("BENCH_REPEATS", "9"))
FONT_SIZE = 16.0


class Missing(Exception):
    """A function this row needs is not in the module yet."""


def need(*dotted):
    for name in dotted:
        obj = runekit
        for part in name.split("."):
            if not hasattr(obj, part):
                raise Missing(name)
            obj = getattr(obj, part)


# ---- timing ----

def _run(fn, loops):
    gc.disable()
    try:
        start = time.perf_counter()
        for _ in range(loops):
            fn()
        return time.perf_counter() - start
    finally:
        gc.enable()


def _loops_for(fn):
    loops = 1
    while True:
        elapsed = _run(fn, loops)
        if elapsed >= BATCH_SECONDS / 4 or loops >= 1 << 20:
            return max(1, round(loops * BATCH_SECONDS / max(elapsed, 1e-9)))
        loops *= 4


def side_by_side(fa, fb):
    """Seconds per call of fa and fb: interleaved batches, order swapped every repeat, medians."""
    fa(), fb()
    la, lb = _loops_for(fa), _loops_for(fb)
    ta, tb = [], []
    for k in range(REPEATS):
        order = [(fa, la, ta), (fb, lb, tb)]
        if k % 2:
            order.reverse()
        for fn, loops, acc in order:
            gc.collect()
            acc.append(_run(fn, loops) / loops)
    return statistics.median(ta), statistics.median(tb)


def loop_over(fn, items):
    def run():
        for item in items:
            fn(item)
    return run


# ---- the peers' font: the project's own legacy regular face, inflated for Pillow ----

_pillow_font = None
_pillow_font_path = None


def pillow_font_path():
    global _pillow_font_path
    if _pillow_font_path is None:
        data = zlib.decompress((ROOT / "fonts" / "legacy-regular.ttf.z").read_bytes())
        handle = tempfile.NamedTemporaryFile(prefix="runekit-bench-", suffix=".ttf", delete=False)
        handle.write(data)
        handle.close()
        _pillow_font_path = handle.name
    return _pillow_font_path


def pillow_font():
    global _pillow_font
    if _pillow_font is None:
        from PIL import ImageFont
        # Basic layout: no shaping, like runekit's measuring, so the peer does no extra work.
        _pillow_font = ImageFont.truetype(pillow_font_path(), int(FONT_SIZE), layout_engine=ImageFont.Layout.BASIC)
    return _pillow_font


# ---- rows ----

class Row:
    def __init__(self, key, op, case, unit, units, make, goal=None, stretch=None, spans=None):
        self.key, self.op, self.case, self.unit, self.units = key, op, case, unit, units
        self.make, self.goal, self.stretch = make, goal, stretch
        self.spans = spans  # spans produced or consumed per call, for the growth figures
        self.calls = None  # (runekit's call, the peer's call)
        self.ours = self.theirs = None  # seconds per call
        self.error = None


def utf8_len(items):
    return sum(len(s.encode()) for s in items)


def build_rows(c):
    rk = runekit.Runekit
    rows = []

    # Legacy reading, against the reader that jumps between section signs and, once, against the one
    # that walks character by character.
    chat = c["chat"]
    rows.append(Row("parse/chat/per-char", "Runekit.parse vs per-char py reader", "chat lines (400)", "MB/s",
                    utf8_len(chat) / 1e6,
                    lambda: (loop_over(rk.parse, chat), loop_over(peers.parse_legacy_per_char, chat)), 20, 50))
    for name, label in (("chat", "chat lines"), ("motd", "MOTDs"), ("lore", "item lore")):
        items = c[name]
        rows.append(Row(f"parse/{name}", "Runekit.parse vs py legacy reader", f"{label} ({len(items)})",
                        "MB/s", utf8_len(items) / 1e6,
                        lambda items=items: (loop_over(rk.parse, items), loop_over(peers.parse_legacy, items)),
                        20, 50))
    big = c["legacy_1mb"]
    rows.append(Row("parse/1mb", "Runekit.parse vs py legacy reader", "1 MB legacy", "MB/s", len(big.encode()) / 1e6,
                    lambda: (lambda: rk.parse(big), lambda: peers.parse_legacy(big)), 20, 50))

    # JSON reading.
    loads = json.loads

    def loads_and_read(s):
        return peers.read_component(loads(s))

    json_cases = (("components", "chat components (400)", c["components"]),
                  ("wide", "100,000 extra children", [c["wide_json"]]),
                  ("deep", "nested 120 deep", [c["deep_json"]]))
    for name, label, items in json_cases:
        nbytes = utf8_len(items) / 1e6
        spans = sum(len(loads_and_read(s)) for s in items)
        rows.append(Row(f"json/{name}/loads", "Runekit.parse_json vs json.loads", label, "MB/s", nbytes,
                        lambda items=items: (loop_over(rk.parse_json, items), loop_over(loads, items)), 1.5, 2,
                        spans))
        rows.append(Row(f"json/{name}/read", "Runekit.parse_json vs json.loads+py reader", label, "MB/s", nbytes,
                        lambda items=items: (loop_over(rk.parse_json, items), loop_over(loads_and_read, items)), 30,
                        None, spans))

    # Writing: the spans of the chat components and of the wide component.
    encode = json.JSONEncoder(ensure_ascii=False, separators=(",", ":")).encode
    for name, label, items in (("components", "chat components", c["components"]),
                               ("wide", "100,000-child component", [c["wide_json"]])):
        texts = [rk.parse_json(s) for s in items]
        spans = [peers.read_component(loads(s)) for s in items]
        dicts = [peers.to_dicts(sp) for sp in spans]
        count = sum(len(sp) for sp in spans)
        label = f"{label} ({count} spans)"
        for method, writer in (("plain_text", peers.plain_text), ("to_legacy", peers.to_legacy),
                               ("to_json", peers.to_json)):
            rows.append(Row(f"{method}/{name}", f"Runekit.{method} vs py writer", label, "Mspans/s", count / 1e6,
                            lambda method=method, writer=writer, texts=texts, spans=spans: (
                                loop_over(getattr(rk, method), texts), loop_over(writer, spans)),
                            None, None, count))
        rows.append(Row(f"dumps/{name}", "Runekit.to_json vs json.dumps(dicts)", label, "Mspans/s", count / 1e6,
                        lambda texts=texts, dicts=dicts: (loop_over(rk.to_json, texts), loop_over(encode, dicts)), 1,
                        None, count))

    # The free functions, against re.sub and against building the stripped string.
    pattern = re.compile("\u00a7.", re.S)

    def re_strip(s):
        return pattern.sub("", s)

    def len_of_strip(s):
        return len(runekit.strip_codes(s))

    for name, label, items in (("chat", "chat lines (400)", c["chat"]), ("1mb", "1 MB legacy", [big])):
        nbytes = utf8_len(items) / 1e6
        rows.append(Row(f"strip/{name}", "strip_codes vs re.sub", label, "MB/s", nbytes,
                        lambda items=items: (loop_over(runekit.strip_codes, items), loop_over(re_strip, items)),
                        3, 5))
        rows.append(Row(f"count/{name}", "count_visible_chars vs len(strip_codes)", label, "MB/s", nbytes,
                        lambda items=items: (loop_over(runekit.count_visible_chars, items),
                                             loop_over(len_of_strip, items)), 2))

    # Fonts and rendering.
    line = corpus.LINE_40

    def measure_pair():
        need("FontSystem.legacy", "FontSystem.measure")
        fs = runekit.FontSystem.legacy()
        font = pillow_font()
        return (lambda: fs.measure(line, FONT_SIZE)), (lambda: font.getlength(line))

    rows.append(Row("measure", "FontSystem.measure vs Pillow getlength", "40-char line, size 16", "kcalls/s",
                    1e-3, measure_pair, 10, 20))

    def render_pair(text, width, height, max_width, lines):
        need("FontSystem.legacy", "render", "LayoutOptions")
        from PIL import Image, ImageDraw
        fs = runekit.FontSystem.legacy()
        options = runekit.LayoutOptions(FONT_SIZE).with_shadow(True)
        if max_width is not None:
            options = options.with_max_width(max_width)
        formatted = rk.parse(text)
        font = pillow_font()
        step = FONT_SIZE - 1.0  # runekit's default line spacing of -1
        spacing = step - font.getbbox("A")[3]
        drawn = "\n".join(lines)
        offset = FONT_SIZE / 12.0

        def pillow():
            image = Image.new("RGBA", (width, height))
            draw = ImageDraw.Draw(image)
            draw.text((offset, offset), drawn, font=font, fill=(63, 63, 63, 255), spacing=spacing)
            draw.text((0, 0), drawn, font=font, fill=(255, 255, 255, 255), spacing=spacing)

        return (lambda: runekit.render(fs, formatted, width, height, options)), pillow

    rows.append(Row("render/line", "render vs Pillow ImageDraw.text x2", "40-char line + shadow, 320x24",
                    "kcalls/s", 1e-3, lambda: render_pair(line, 320, 24, None, [line]), 2, 5))
    rows.append(Row("render/paragraph", "render vs Pillow ImageDraw.text x2",
                    "5-line wrapped paragraph, 320x80", "kcalls/s", 1e-3,
                    lambda: render_pair(corpus.PARAGRAPH, 320, 80, corpus.PARAGRAPH_WIDTH,
                                        wrap(corpus.PARAGRAPH, corpus.PARAGRAPH_WIDTH)), 2, 5))
    return rows


def wrap(text, max_width):
    """The lines runekit's layout makes of text (greedy, unhinted advances, spaces 0.4 em), so that
    Pillow is handed the same lines, broken outside its timing."""
    from PIL import ImageFont
    em = 1200  # one pixel per font unit: Pillow's hinting cannot round these advances
    font = ImageFont.truetype(pillow_font_path(), em, layout_engine=ImageFont.Layout.BASIC)
    space = 0.4 * FONT_SIZE
    lines, current, width = [], "", 0.0
    for word in text.split(" "):
        w = font.getlength(word) * FONT_SIZE / em
        if current and width + space + w > max_width:
            lines.append(current)
            current, width = word, w
        elif current:
            current, width = f"{current} {word}", width + space + w
        else:
            current, width = word, w
    lines.append(current)
    return lines


def spans_of(text):
    """A runekit text as the peers' span tuples."""
    out = []
    for span in text.spans():
        color = span.color
        if color is not None:
            color = peers.NAME_INDEX[color.name] if color.is_named else color.rgb
        style = span.style
        bits = sum(bit for key, bit, _ in peers.STYLE_BITS if getattr(style, key))
        out.append((span.text, color, bits))
    return out


def check_peers(c):
    """Differences between the peers and runekit on the corpus; the timings compare like with like only
    when there are none."""
    rk = runekit.Runekit
    encode = json.JSONEncoder(ensure_ascii=False, separators=(",", ":")).encode
    problems, checked = [], 0
    for s in c["chat"] + c["motd"] + c["lore"] + [c["legacy_1mb"]]:
        checked += 1
        spans = spans_of(rk.parse(s))
        if spans != peers.parse_legacy(s) or spans != peers.parse_legacy_per_char(s):
            problems.append(f"parse {s[:40]!r}")
    for s in c["components"] + [c["wide_json"], c["deep_json"]]:
        checked += 1
        text, spans = rk.parse_json(s), peers.read_component(json.loads(s))
        if spans_of(text) != spans:
            problems.append(f"parse_json {s[:40]!r}")
        for name, ours, theirs in (("plain_text", text.plain_text(), peers.plain_text(spans)),
                                   ("to_legacy", text.to_legacy(), peers.to_legacy(spans)),
                                   ("to_json", text.to_json(), peers.to_json(spans)),
                                   ("json.dumps", text.to_json(), encode(peers.to_dicts(spans)))):
            if ours != theirs:
                problems.append(f"{name} {s[:40]!r}")
    return checked, problems


def run_rows(rows):
    for row in rows:
        try:
            row.calls = row.make()
            row.ours, row.theirs = side_by_side(*row.calls)
        except Missing as missing:
            row.error = f"({missing} missing)"
        except (AttributeError, ImportError) as error:
            row.error = f"({error})"
        except Exception as error:  # a row that breaks must not hide the others
            row.error = f"error: {type(error).__name__}: {error}"
        print(f"  {row.op:44} {row.case:34} {row.error or 'done'}", file=sys.stderr)


# ---- fresh processes ----

def probe(mode, *args):
    env = dict(os.environ)
    if MODULE_PATH:
        env["PYTHONPATH"] = MODULE_PATH + os.pathsep + env.get("PYTHONPATH", "")
    done = subprocess.run([sys.executable, str(HERE / "probes.py"), mode, *args], env=env,
                          capture_output=True, text=True, timeout=120)
    if done.returncode != 0:
        lines = (done.stderr.strip() or done.stdout.strip() or "failed").splitlines()
        return {"error": lines[-1]}
    return json.loads(done.stdout)


def probe_median(mode, key, runs, *args):
    values = []
    for _ in range(runs):
        result = probe(mode, *args)
        if "error" in result:
            return result
        values.append(result[key])
    return {key: statistics.median(values)}


# ---- the table ----

def fmt(value):
    if value is None:
        return "-"
    if value >= 100:
        return f"{value:,.0f}"
    if value >= 10:
        return f"{value:.1f}"
    return f"{value:.2f}"


def verdict(ratio, goal, stretch):
    if goal is None or ratio is None:
        return ""
    if stretch is not None and ratio >= stretch:
        return "stretch met"
    return "met" if ratio >= goal else "BELOW"


def goal_text(goal, stretch, prefix=">="):
    if goal is None:
        return ""
    text = f"{prefix}{goal:g}x"
    return text + (f" ({stretch:g}x)" if stretch is not None else "")


class Table:
    HEAD = ("operation", "case", "unit", "runekit", "peer", "ratio", "goal", "")

    def __init__(self):
        self.lines = []

    def section(self, title):
        self.lines.append(("section", title))

    def add(self, *cells):
        self.lines.append(("row", tuple("" if c is None else str(c) for c in cells)))

    def print(self):
        rows = [cells for kind, cells in self.lines if kind == "row"] + [self.HEAD]
        widths = [max(len(r[i]) for r in rows) for i in range(len(self.HEAD))]
        right = {3, 4, 5}

        def render(cells):
            out = [c.rjust(w) if i in right else c.ljust(w) for i, (c, w) in enumerate(zip(cells, widths))]
            return "  ".join(out).rstrip()

        print(render(self.HEAD))
        print("  ".join("-" * w for w in widths))
        for kind, cells in self.lines:
            print(f"-- {cells}" if kind == "section" else render(cells))


def machine_line():
    cpu = platform.processor() or platform.machine()
    try:
        for text in Path("/proc/cpuinfo").read_text().splitlines():
            if text.startswith("model name"):
                cpu = text.split(":", 1)[1].strip()
                break
    except OSError:
        pass
    try:
        commit = subprocess.run(["git", "-C", str(ROOT), "rev-parse", "--short", "HEAD"], capture_output=True,
                                text=True).stdout.strip()
    except OSError:
        commit = "?"
    try:
        from PIL import __version__ as pillow_version
    except ImportError:
        pillow_version = "missing"
    return (f"machine: {cpu}, {os.cpu_count()} cpus; Python {platform.python_version()}; Pillow {pillow_version}; "
            f"runekit from {runekit.__file__} (tree at {commit or '?'})")


def main():
    started = time.perf_counter()
    c = corpus.build()
    checked, problems = check_peers(c)
    rows = build_rows(c)
    print(f"timing {len(rows)} pairs ({REPEATS} interleaved repeats of ~{BATCH_SECONDS * 1000:.0f} ms batches)",
          file=sys.stderr)
    run_rows(rows)
    by_key = {row.key: row for row in rows}

    table = Table()
    for row in rows:
        if row.error:
            table.add(row.op, row.case, row.unit, "n/a", "n/a", "n/a", goal_text(row.goal, row.stretch), row.error)
            continue
        ratio = row.theirs / row.ours
        table.add(row.op, row.case, row.unit, fmt(row.units / row.ours), fmt(row.units / row.theirs),
                  f"{ratio:.2f}x", goal_text(row.goal, row.stretch), verdict(ratio, row.goal, row.stretch))

    print("  absolute figures in fresh processes, then growth", file=sys.stderr)
    table.section("absolute (fresh processes; runekit, and Pillow where it does the same job)")
    add_absolute(table, by_key)
    table.section("growth (cost per unit, small case -> large case, timed side by side; ratio = runekit large/small, "
                  "1 or less is linear)")
    add_growth(table, by_key)

    print(machine_line())
    if problems:
        print(f"WARNING: the peers disagree with runekit on {len(problems)} of {checked} inputs, e.g. "
              + "; ".join(problems[:3]))
    else:
        print(f"peers agree with runekit on all {checked} corpus inputs (spans, plain text, legacy, JSON)")
    print(f"ratio = runekit throughput / peer throughput, medians of {REPEATS} interleaved repeats in this run")
    table.print()
    print(f"(whole run {time.perf_counter() - started:.0f} s)")


def add_absolute(table, by_key):
    result = probe_median("import", "ms", 7)
    if "error" in result:
        table.add("import runekit", "fresh process", "ms", "error", "", "", "<10 ms", result["error"])
    else:
        ms = result["ms"]
        table.add("import runekit", "fresh process, median of 7", "ms", f"{ms:.2f}", "", "", "<10 ms",
                  "met" if ms < 10 else "BELOW")
    size = Path(runekit.__file__).stat().st_size / 1e6
    table.add("shared object size", Path(runekit.__file__).name, "MB", f"{size:.1f}", "", "", "<30 MB",
              "met" if size < 30 else "BELOW")

    try:
        need("FontSystem.legacy", "FontSystem.measure", "FontSystem.measure_family", "FontFamily")
    except Missing as missing:
        for op, goal in (("first use of a face", "<30 ms"), ("peak RSS, all faces", "<200 MB")):
            table.add(op, "fresh process", "", "n/a", "", "", goal, f"({missing} missing)")
    else:
        add_faces(table)

    for key, text in (("render/line", corpus.LINE_40), ("render/paragraph", corpus.PARAGRAPH)):
        row = by_key[key]
        if row.error:
            continue
        drawn = 2 * sum(1 for ch in text if ch != " ")
        table.add("render, per drawn glyph", row.case.split(",")[0] + f" ({drawn} glyphs incl. shadows)", "us/glyph",
                  f"{row.ours / drawn * 1e6:.2f}", f"{row.theirs / drawn * 1e6:.2f}", "", "", "")


def add_faces(table):
    pillow = probe_median("pillow-face", "ms", 3, pillow_font_path())
    for face in ("legacy", "modern", "enchanting", "illager"):
        result = probe_median("face", "ms", 3, face)
        if "error" in result:
            table.add("first use of a face", face, "ms", "error", "", "", "<30 ms", result["error"])
            continue
        ms = result["ms"]
        peer = pillow.get("ms") if face == "legacy" else None
        table.add("first use of a face", f"{face}: new FontSystem, measure 'A'", "ms", f"{ms:.1f}",
                  "" if peer is None else f"{peer:.1f}", "" if peer is None else f"{peer / ms:.2f}x",
                  "<30 ms", "met" if ms < 30 else "BELOW")
    second = probe("face", "legacy-second")
    if "error" not in second:
        table.add("first use of a face", "legacy, 2nd FontSystem (bytes inflated)", "ms", f"{second['ms']:.1f}",
                  "", "", "", "")

    memory = probe("memory")
    if "error" in memory:
        table.add("peak RSS, all faces", "fresh process", "MB", "error", "", "", "<200 MB", memory["error"])
        return
    what = "4 faces x 2 sets + alphabets" if memory["all_faces"] else "regular faces only (no render yet)"
    table.add("RSS after import", "fresh process", "MB", f"{memory['after_import']:.1f}", "", "", "", "")
    table.add("peak RSS, all faces", what, "MB", f"{memory['peak']:.1f}", "", "", "<200 MB",
              "met" if memory["peak"] < 200 else "BELOW")
    table.add("RSS after dropping", "both font systems deleted", "MB", f"{memory['after_drop']:.1f}",
              "", "", "faces freed", "")
    anon, anon_before = memory["anon_after_drop"], memory["anon_after_import"]
    table.add("  of it heap (anonymous)", f"after import {anon_before:.1f}", "MB", f"{anon:.1f}", "", "", "",
              "freed" if anon - anon_before < 5 else "KEPT")
    table.add("  of it file-backed", "module pages, incl. touched face data", "MB",
              f"{memory['file_after_drop']:.1f}", "", "", "", "")


def add_growth(table, by_key):
    pairs = (("parse/chat", "parse/1mb", "ns/byte", "chat lines -> 1 MB"),
             ("strip/chat", "strip/1mb", "ns/byte", "chat lines -> 1 MB"),
             ("count/chat", "count/1mb", "ns/byte", "chat lines -> 1 MB"),
             ("json/components/read", "json/wide/read", "ns/span", "components -> 100,000 children"),
             ("json/components/read", "json/deep/read", "ns/span", "components -> nested 120"),
             ("to_json/components", "to_json/wide", "ns/span", "components -> 100,000 spans"),
             ("to_legacy/components", "to_legacy/wide", "ns/span", "components -> 100,000 spans"),
             ("plain_text/components", "plain_text/wide", "ns/span", "components -> 100,000 spans"))
    for small_key, large_key, unit, case in pairs:
        small, large = by_key[small_key], by_key[large_key]
        op = small.op.split(" vs ")[0]
        if small.error or large.error:
            table.add(op, case, unit, "n/a", "n/a", "n/a", "~1 (linear)", "")
            continue
        # The small and the large case are timed side by side too, so drift between rows stays out.
        cost = []
        for side in (0, 1):
            t_small, t_large = side_by_side(small.calls[side], large.calls[side])
            cost.append((per_unit(small, unit, t_small), per_unit(large, unit, t_large)))
        (ours_small, ours_large), (peer_small, peer_large) = cost
        growth = ours_large / ours_small
        table.add(op, case, unit, f"{fmt(ours_small)} -> {fmt(ours_large)}",
                  f"{fmt(peer_small)} -> {fmt(peer_large)}", f"{growth:.2f}x", "~1 (linear)",
                  "" if growth < 1.5 else "GROWS")


def per_unit(row, unit, seconds):
    if unit == "ns/byte":
        return seconds * 1e9 / (row.units * 1e6)
    return seconds * 1e9 / row.spans


if __name__ == "__main__":
    main()
