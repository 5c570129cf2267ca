"""One measurement in a fresh interpreter, printed as JSON: start-up and memory figures depend on what
the process has already touched, so each is taken in a process of its own.

  probes.py import              time of `import runekit`
  probes.py face NAME           first use of a face: legacy | modern | enchanting | illager | legacy-second
  probes.py pillow-face PATH    the same first use in Pillow, for comparison
  probes.py memory              RSS after import, peak after all faces of both sets, after dropping them
  probes.py peak OP SIZE        peak RSS of one operation on a large input: parse | strip_codes |
                                count_visible_chars | parse_json (SIZE bytes) | to_json (SIZE spans)
"""

import gc
import json
import random
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))


def status_mb(field):
    with open("/proc/self/status") as status:
        for line in status:
            if line.startswith(field + ":"):
                return int(line.split()[1]) / 1024
    raise KeyError(field)


def probe_import():
    start = time.perf_counter()
    import runekit  # noqa: F401
    return {"ms": (time.perf_counter() - start) * 1e3}


def probe_face(name):
    import runekit
    family = {"enchanting": "Enchanting", "illager": "Illager"}.get(name)
    if family is not None:
        fs = runekit.FontSystem.legacy()
        member = getattr(runekit.FontFamily, family)
        start = time.perf_counter()
        fs.measure_family("A", 16.0, member)
        return {"ms": (time.perf_counter() - start) * 1e3}
    make = runekit.FontSystem.modern if name == "modern" else runekit.FontSystem.legacy
    keep = None
    if name == "legacy-second":
        keep = make()
        keep.measure("A", 16.0)
    fs = make()
    start = time.perf_counter()
    fs.measure("A", 16.0)
    return {"ms": (time.perf_counter() - start) * 1e3}


def probe_pillow_face(path):
    from PIL import ImageFont
    start = time.perf_counter()
    font = ImageFont.truetype(path, 16, layout_engine=ImageFont.Layout.BASIC)
    font.getlength("A")
    return {"ms": (time.perf_counter() - start) * 1e3}


def probe_memory():
    import runekit
    after_import, anon_after_import = status_mb("VmRSS"), status_mb("RssAnon")
    systems = [runekit.FontSystem.legacy(), runekit.FontSystem.modern()]
    all_faces = all(hasattr(runekit, name) for name in ("render", "LayoutOptions"))
    if all_faces:
        text = runekit.Runekit.parse("Regular \u00a7lBold \u00a7r\u00a7oItalic \u00a7l\u00a7oBoth")
        options = runekit.LayoutOptions(16.0).with_shadow(True)
        for fs in systems:
            runekit.render(fs, text, 320, 24, options)
    for fs in systems:
        fs.measure("Regular", 16.0)
        fs.measure_family("Alphabet", 16.0, runekit.FontFamily.Enchanting)
        fs.measure_family("Alphabet", 16.0, runekit.FontFamily.Illager)
    peak = status_mb("VmHWM")
    del systems, fs
    gc.collect()
    # Touched pages of the module's embedded face data stay resident as file-backed memory until the
    # kernel wants them back; the heap figure is what dropping the font systems gives back.
    return {"all_faces": all_faces, "after_import": after_import, "anon_after_import": anon_after_import,
            "peak": peak, "after_drop": status_mb("VmRSS"), "anon_after_drop": status_mb("RssAnon"),
            "file_after_drop": status_mb("RssFile")}


def peak_input(op, size):
    """The operation's input and its size in UTF-8 bytes of the text it came from."""
    import corpus
    import runekit
    if op == "to_json":
        source = corpus.component_with_blocks(max(1, size // corpus.BLOCK))
        return runekit.Runekit.parse_json(source), len(source.encode())
    if op == "parse_json":
        source = corpus.component_of_size(size)
    else:
        source = corpus.legacy_of_size(corpus.chat_lines(random.Random(corpus.SEED)), size)
    return source, len(source.encode())


def probe_peak(op, size):
    import runekit
    call = {"parse": runekit.Runekit.parse, "parse_json": runekit.Runekit.parse_json,
            "strip_codes": runekit.strip_codes, "count_visible_chars": runekit.count_visible_chars,
            "to_json": runekit.Runekit.to_json}[op]
    gc.collect()
    after_import = status_mb("VmRSS")
    data, nbytes = peak_input(op, int(size))
    gc.collect()
    with_input = status_mb("VmRSS")
    # Writing 5 resets the peak to the present size, so building the input leaves no mark on it.
    with open("/proc/self/clear_refs", "w") as refs:
        refs.write("5")
    result = call(data)
    peak = status_mb("VmHWM")
    del result
    return {"bytes": nbytes, "input_mb": with_input - after_import, "peak_over_input_mb": peak - with_input,
            "peak_over_import_mb": peak - after_import}


def main():
    mode, args = sys.argv[1], sys.argv[2:]
    result = {"import": probe_import, "face": probe_face, "pillow-face": probe_pillow_face,
              "memory": probe_memory, "peak": probe_peak}[mode](*args)
    print(json.dumps(result))


if __name__ == "__main__":
    main()
