"""How cost grows with the input: time per byte from 1 KB to 100 MB and per span from 100 to 1,000,000
spans (each input a fresh str), and peak memory per input byte at the largest size, each operation in
a child process of its own."""

import runekit

import corpus
from timing import Work, alone

rk = runekit.Runekit
BYTE_SIZES = (1_000, 10_000, 100_000, 1_000_000, 10_000_000, 100_000_000)
SPAN_COUNTS = (100, 1_000, 10_000, 100_000, 1_000_000)
LEGACY_OPS = (("Runekit.parse", "parse", rk.parse), ("strip_codes", "strip_codes", runekit.strip_codes),
              ("count_visible_chars", "count_visible_chars", runekit.count_visible_chars))
# Peak memory beyond the input, per byte of it, at the largest size.
PEAK_GOALS = {"parse": 2.0, "parse_json": 3.0}


def sizes(quick):
    """The byte sizes and span counts of a run: --quick stops at 10 MB and 100,000 spans."""
    return (BYTE_SIZES[:-1], SPAN_COUNTS[:-1]) if quick else (BYTE_SIZES, SPAN_COUNTS)


def label(n, unit):
    if unit == "bytes":
        for scale, suffix in ((1_000_000, "MB"), (1_000, "KB")):
            if n >= scale:
                return f"{n // scale} {suffix}"
        return f"{n} B"
    return f"{n:,}"


def per_byte_costs(c, byte_sizes):
    """{op: [ns per byte at each size]} for the legacy operations and parse_json."""
    costs = {name: [] for name, _, _ in LEGACY_OPS}
    costs["Runekit.parse_json"] = []
    for size in byte_sizes:
        text = corpus.legacy_of_size(c["chat"], size)
        nbytes = len(text.encode())
        for name, _, fn in LEGACY_OPS:
            costs[name].append(alone(Work(fn, [text])) * 1e9 / nbytes)
        del text
        component = corpus.component_of_size(size)
        costs["Runekit.parse_json"].append(alone(Work(rk.parse_json, [component])) * 1e9 / len(component.encode()))
    return costs


def per_span_costs(span_counts):
    """{op: [ns per span at each count]} for parse_json and to_json of the wide component."""
    costs = {"Runekit.parse_json": [], "Runekit.to_json": []}
    for count in span_counts:
        component = corpus.component_with_blocks(count // corpus.BLOCK)
        text = rk.parse_json(component)
        costs["Runekit.parse_json"].append(alone(Work(rk.parse_json, [component])) * 1e9 / count)
        costs["Runekit.to_json"].append(alone(Work(rk.to_json, [text])) * 1e9 / count)
        del component, text
    return costs


def peak_ops(byte_sizes, span_counts):
    """(operation, probe name, size argument, input label) for the peak-memory children."""
    big, spans = byte_sizes[-1], span_counts[-1]
    legacy = [(name, probe, big, f"{label(big, 'bytes')} legacy") for name, probe, _ in LEGACY_OPS]
    return legacy + [("Runekit.parse_json", "parse_json", big, f"{label(big, 'bytes')} component"),
                     ("Runekit.to_json", "to_json", spans, f"{label(spans, 'spans')}-span component")]
