"""Times runekit against its peers side by side and prints the tables. Run through run.py."""

import argparse
import json
import os
import platform
import random
import statistics
import subprocess
import sys
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent
ROOT = HERE.parent
MODULE_PATH = os.environ.get("RUNEKIT_MODULE_PATH")
if MODULE_PATH:
    sys.path.insert(0, MODULE_PATH)
sys.path.insert(0, str(HERE))

try:
    import runekit
except ImportError as error:
    sys.exit(f"benchmarks: runekit does not import ({error}); a tree in mid-change may not link: "
             "point --module-path at a working build")

import corpus  # noqa: E402
import growth  # noqa: E402
import pillow_peers  # noqa: E402
from checks import check_peers  # noqa: E402
from rows import Missing, build_rows, need  # noqa: E402
from timing import BATCH_SECONDS, REPEATS, fresh, side_by_side  # noqa: E402

FACE_MS_GOAL = 10


def run_rows(rows):
    for row in rows:
        try:
            row.works = row.make()
            row.ours, row.theirs = side_by_side(*row.works)
        except Missing as missing:
            row.error = f"({missing} missing)"
        except (AttributeError, ImportError) as error:
            row.error = f"({error})"
        except Exception as error:  # a row that breaks must not hide the others
            row.error = f"error: {type(error).__name__}: {error}"
        print(f"  {row.op:48} {row.case:36} {row.error or 'done'}", file=sys.stderr)


# ---- fresh processes ----

def probe(mode, *args):
    env = dict(os.environ)
    if MODULE_PATH:
        env["PYTHONPATH"] = MODULE_PATH + os.pathsep + env.get("PYTHONPATH", "")
    done = subprocess.run([sys.executable, str(HERE / "probes.py"), mode, *map(str, args)], env=env,
                          capture_output=True, text=True, timeout=300)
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


# ---- tables ----

def fmt(value):
    if value is None:
        return "-"
    if value >= 100:
        return f"{value:,.0f}"
    if value >= 10:
        return f"{value:.1f}"
    return f"{value:.2f}"


def met(ok):
    return "met" if ok else "BELOW"


class Table:
    def __init__(self, head, right):
        self.head, self.right, self.lines = head, right, []

    def section(self, title):
        self.lines.append(("section", title))

    def add(self, *cells):
        self.lines.append(("row", tuple("" if c is None else str(c) for c in cells)))

    def print(self):
        rows = [cells for kind, cells in self.lines if kind == "row"] + [self.head]
        widths = [max(len(r[i]) if i < len(r) else 0 for r in rows) for i in range(len(self.head))]

        def render(cells):
            out = [c.rjust(w) if i in self.right else c.ljust(w) for i, (c, w) in enumerate(zip(cells, widths))]
            return "  ".join(out).rstrip()

        print(render(self.head))
        print("  ".join("-" * w for w in widths))
        for kind, cells in self.lines:
            print(f"-- {cells}" if kind == "section" else render(cells))
        print()


def main_table(rows):
    table = Table(("operation", "case", "unit", "runekit", "peer", "ratio", "goal", ""), {3, 4, 5})
    for row in rows:
        if row.error:
            table.add(row.op, row.case, row.unit, "n/a", "n/a", "n/a", row.goal_text, row.error)
            continue
        ratio = row.theirs / row.ours
        table.add(row.op, row.case, row.unit, fmt(row.units / row.ours), fmt(row.units / row.theirs),
                  f"{ratio:.2f}x", row.goal_text, "" if row.goal is None else met(ratio >= row.goal))
    return table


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
    from importlib.metadata import version
    peers = ", ".join(f"{name} {version(name)}" for name in ("Pillow", "orjson", "msgspec", "mcstatus"))
    return (f"machine: {cpu}, {os.cpu_count()} cpus; Python {platform.python_version()}; {peers}; "
            f"runekit from {runekit.__file__} (tree at {commit or '?'})")


# ---- absolute figures ----

def add_absolute(table, by_key, goals):
    result = probe_median("import", "ms", 7)
    if "error" in result:
        table.add("import runekit", "fresh process", "ms", "error", "", "", "<10 ms", result["error"])
    else:
        ms = result["ms"]
        table.add("import runekit", "fresh process, median of 7", "ms", f"{ms:.2f}", "", "", "<10 ms", met(ms < 10))
    size = Path(runekit.__file__).stat().st_size / 1e6
    table.add("shared object size", Path(runekit.__file__).name, "MB", f"{size:.1f}", "", "", "<30 MB", met(size < 30))
    try:
        need("FontSystem.legacy", "FontSystem.measure", "FontSystem.measure_family", "FontFamily")
    except Missing as missing:
        table.add("first use of a face", "fresh process", "", "n/a", "", "", f"<{FACE_MS_GOAL} ms",
                  f"({missing} missing)")
    else:
        add_faces(table, goals)
    add_sizeof(table, goals)
    for key, text in (("render/line", corpus.LINE_40), ("render/paragraph", corpus.PARAGRAPH)):
        row = by_key[key]
        if row.error:
            continue
        drawn = 2 * sum(1 for ch in text if ch != " ")
        table.add("render, per drawn glyph", row.case.split(",")[0] + f" ({drawn} glyphs incl. shadows)", "us/glyph",
                  f"{row.ours / drawn * 1e6:.2f}", f"{row.theirs / drawn * 1e6:.2f}", "", "", "")


def add_faces(table, goals):
    pillow = probe_median("pillow-face", "ms", 3, pillow_peers.font_path())
    for face in ("legacy", "modern", "enchanting", "illager"):
        result = probe_median("face", "ms", 3, face)
        goal = f"<{FACE_MS_GOAL} ms"
        if "error" in result:
            table.add("first use of a face", face, "ms", "error", "", "", goal, result["error"])
            continue
        ms = result["ms"]
        peer = pillow.get("ms") if face == "legacy" else None
        table.add("first use of a face", f"{face}: new FontSystem, measure 'A'", "ms", f"{ms:.1f}",
                  "" if peer is None else f"{peer:.1f}", "" if peer is None else f"{peer / ms:.2f}x",
                  goal, met(ms < FACE_MS_GOAL))
        goals.append((f"first use of a face ({face})", "fresh process", f"{ms:.1f} ms", goal, met(ms < FACE_MS_GOAL)))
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
    table.add("peak RSS, all faces", what, "MB", f"{memory['peak']:.1f}", "", "", "<200 MB", met(memory["peak"] < 200))
    table.add("RSS after dropping", "both font systems deleted", "MB", f"{memory['after_drop']:.1f}",
              "", "", "faces freed", "")
    anon, anon_before = memory["anon_after_drop"], memory["anon_after_import"]
    table.add("  of it heap (anonymous)", f"after import {anon_before:.1f}", "MB", f"{anon:.1f}", "", "", "",
              "freed" if anon - anon_before < 5 else "KEPT")
    table.add("  of it file-backed", "module pages, incl. touched face data", "MB",
              f"{memory['file_after_drop']:.1f}", "", "", "", "")


def add_sizeof(table, goals):
    """A call must leave its str argument as it found it: a UTF-8 copy cached on it grows the object."""
    line = next(s for s in corpus.chat_lines(random.Random(corpus.SEED)) if not s.isascii())
    for name, fn in (("Runekit.parse", runekit.Runekit.parse), ("strip_codes", runekit.strip_codes),
                     ("count_visible_chars", runekit.count_visible_chars)):
        s = fresh(line)
        before = sys.getsizeof(s)
        fn(s)
        grown = sys.getsizeof(s) - before
        verdict = met(grown == 0)
        table.add(f"sys.getsizeof(s) after {name}", f"non-ASCII chat line, {before} bytes before", "bytes",
                  f"+{grown}", "", "", "unchanged", verdict)
        goals.append((f"sys.getsizeof(s) after {name}", "before", f"+{grown} bytes", "unchanged", verdict))


# ---- growth ----

def growth_tables(c, quick, goals):
    byte_sizes, span_counts = growth.sizes(quick)
    print("  growth: per byte", file=sys.stderr)
    head = ("operation", "unit", *(growth.label(n, "bytes") for n in byte_sizes), "largest/smallest")
    right = set(range(2, len(head)))
    by_bytes = Table(head, right)
    for op, costs in growth.per_byte_costs(c, byte_sizes).items():
        by_bytes.add(op, "ns/byte", *map(fmt, costs), f"{costs[-1] / costs[0]:.2f}x")
    print("  growth: per span", file=sys.stderr)
    head = ("operation", "unit", *(growth.label(n, "spans") for n in span_counts), "largest/smallest")
    by_spans = Table(head, set(range(2, len(head))))
    for op, costs in growth.per_span_costs(span_counts).items():
        by_spans.add(op, "ns/span", *map(fmt, costs), f"{costs[-1] / costs[0]:.2f}x")

    print("  peak memory, one child process each", file=sys.stderr)
    peak = Table(("operation", "input", "input str MB", "peak beyond input MB", "per input byte",
                  "incl. input str", "goal", ""), {2, 3, 4, 5})
    for op, mode, size, what in growth.peak_ops(byte_sizes, span_counts):
        result = probe("peak", mode, size)
        if "error" in result:
            peak.add(op, what, "error", "", "", "", "", result["error"])
            continue
        per_byte = result["peak_over_input_mb"] * 2**20 / result["bytes"]
        with_input = result["peak_over_import_mb"] * 2**20 / result["bytes"]
        limit = growth.PEAK_GOALS.get(mode)
        goal = f"<={limit:g}x" if limit else ""
        verdict = met(per_byte <= limit) if limit else ""
        peak.add(op, f"{what} ({result['bytes'] / 1e6:.1f} MB UTF-8)", fmt(result["input_mb"]),
                 fmt(result["peak_over_input_mb"]), f"{per_byte:.2f}x", f"{with_input:.2f}x", goal, verdict)
        if limit:
            goals.append((f"peak memory, {mode} of {what}", "input size (UTF-8)", f"{per_byte:.2f}x", goal, verdict))
    return by_bytes, by_spans, peak


def goals_table(rows, goals):
    table = Table(("goal", "against", "ratio / figure", "goal", ""), {2})
    for row in rows:
        if row.goal is None:
            continue
        if row.error:
            table.add(f"{row.op.split(' vs ')[0]}, {row.case}", row.op.split(" vs ")[1], "n/a", row.goal_text,
                      row.error)
            continue
        ratio = row.theirs / row.ours
        table.add(f"{row.op.split(' vs ')[0]}, {row.case}", row.op.split(" vs ")[1], f"{ratio:.2f}x",
                  row.goal_text, met(ratio >= row.goal))
    for cells in goals:
        table.add(*cells)
    return table


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--quick", action="store_true", help="growth table up to 10 MB and 100,000 spans")
    args = parser.parse_args()
    started = time.perf_counter()
    c = corpus.build()
    notes, _ = check_peers(c)
    rows = build_rows(c)
    print(f"timing {len(rows)} pairs ({REPEATS} interleaved repeats of ~{BATCH_SECONDS * 1000:.0f} ms batches)",
          file=sys.stderr)
    run_rows(rows)
    by_key = {row.key: row for row in rows}
    table = main_table(rows)
    goals = []
    print("  absolute figures in fresh processes", file=sys.stderr)
    table.section("absolute (fresh processes; runekit, and Pillow where it does the same job)")
    add_absolute(table, by_key, goals)
    growth_parts = growth_tables(c, args.quick, goals)

    print(machine_line())
    for line in notes:
        print(line)
    print(f"every str argument is a new object made before the clock starts (a line that arrives once); "
          f"ratio = peer's cost / runekit's cost, medians of {REPEATS} interleaved repeats in this run")
    table.print()
    print("growth: cost per unit by input size, one fresh input per call (about 1x largest/smallest is linear)")
    for part in growth_parts[:2]:
        part.print()
    print("peak memory: peak RSS of the call beyond RSS with its input built (and beyond RSS after import, "
          "the input str included), per UTF-8 byte of input; one child process each")
    growth_parts[2].print()
    print("goals")
    goals_table(rows, goals).print()
    print(f"(whole run {time.perf_counter() - started:.0f} s{', --quick' if args.quick else ''})")


if __name__ == "__main__":
    main()
