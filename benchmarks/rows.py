"""The timed pairs: what runekit does and what its peer does for the same result, on the same inputs."""

import json
import os
import re

import msgspec
import orjson
import runekit

import batch_peers
import corpus
import mcstatus_peer
import game_peer
import nbt_peers
import minimessage_peer
import peers
import pillow_peers
from pillow_peers import FONT_SIZE
from timing import Work

rk = runekit.Runekit


class Missing(Exception):
    """A function this row needs is not in the module yet."""


def need(*dotted):
    for name in dotted:
        obj = runekit
        for part in name.split("."):
            if not hasattr(obj, part):
                raise Missing(name)
            obj = getattr(obj, part)


class Row:
    """One pair. ratio = the peer's cost / runekit's cost; the goal is met when ratio >= goal
    (goal_text says so in the row's own terms)."""

    def __init__(self, key, op, case, unit, units, make, goal=None, goal_text=None, spans=None):
        self.key, self.op, self.case, self.unit, self.units = key, op, case, unit, units
        self.make, self.goal = make, goal
        self.goal_text = goal_text or (f">={goal:g}x" if goal is not None else "")
        self.spans = spans  # spans produced or consumed per call, for the growth figures
        self.works = None  # (runekit's Work, the peer's Work)
        self.ours = self.theirs = None  # seconds per pass
        self.error = None


def utf8_len(items):
    return sum(len(s.encode()) for s in items)


def read_spans(text):
    """What a user reads of every span: its text, its colour's name or hex form, its five flags."""
    out = []
    for span in text.spans():
        color, style = span.color, span.style
        out.append((span.text, None if color is None else (color.name or color.to_hex()),
                    style.bold, style.italic, style.underlined, style.strikethrough, style.obfuscated))
    return out


def parse_and_read(s):
    return read_spans(rk.parse(s))


def parse_json_and_read(s):
    return read_spans(rk.parse_json(s))


def orjson_and_read(s):
    return peers.read_component(orjson.loads(s))


STRIP = re.compile("\u00a7.", re.S)


def re_strip(s):
    return STRIP.sub("", s)


def count_by_len(s):
    return len(s) - 2 * s.count("\u00a7")


def legacy_rows(c):
    chat = c["chat"]
    mb = utf8_len(chat) / 1e6
    rows = [
        Row("parse/chat/mcstatus", "Runekit.parse vs mcstatus Motd.parse", "chat lines (400)", "MB/s", mb,
            lambda: (Work(rk.parse, chat), Work(mcstatus_peer.parse, chat)), 50),
        Row("read/chat/find", "parse + read every span vs str.find reader", "chat lines (400)", "MB/s", mb,
            lambda: (Work(parse_and_read, chat), Work(peers.parse_legacy, chat)), 3),
        Row("read/chat/mcstatus", "parse + read every span vs mcstatus parse+walk", "chat lines (400)", "MB/s", mb,
            lambda: (Work(parse_and_read, chat), Work(mcstatus_peer.parse_and_walk, chat)), 15),
        Row("parse/chat/per-char", "Runekit.parse vs per-char py reader", "chat lines (400)", "MB/s", mb,
            lambda: (Work(rk.parse, chat), Work(peers.parse_legacy_per_char, chat))),
    ]
    for name, label in (("chat", "chat lines"), ("motd", "MOTDs"), ("lore", "item lore")):
        items = c[name]
        rows.append(Row(f"parse/{name}", "Runekit.parse vs str.find reader", f"{label} ({len(items)})", "MB/s",
                        utf8_len(items) / 1e6,
                        lambda items=items: (Work(rk.parse, items), Work(peers.parse_legacy, items))))
    big = [c["legacy_1mb"]]
    rows.append(Row("parse/1mb", "Runekit.parse vs str.find reader", "1 MB legacy", "MB/s", utf8_len(big) / 1e6,
                    lambda: (Work(rk.parse, big), Work(peers.parse_legacy, big))))
    for name, label, items, goal in (("chat", "chat lines (400)", chat, 5), ("1mb", "1 MB legacy", big, 8)):
        nbytes = utf8_len(items) / 1e6
        rows.append(Row(f"strip/{name}", "strip_codes vs re.sub", label, "MB/s", nbytes,
                        lambda items=items: (Work(runekit.strip_codes, items), Work(re_strip, items)), goal))
        rows.append(Row(f"count/{name}", "count_visible_chars vs len - 2*count('\u00a7')", label, "MB/s", nbytes,
                        lambda items=items: (Work(runekit.count_visible_chars, items), Work(count_by_len, items)),
                        2 if name == "1mb" else None))
    return rows


def json_rows(c):
    rows = []
    loads = json.loads
    decode = msgspec.json.decode

    def loads_and_read(s):
        return peers.read_component(loads(s))

    for name, label, items in (("components", "chat components (400)", c["components"]),
                               ("wide", "100,000 extra children", [c["wide_json"]]),
                               ("deep", "nested 120 deep", [c["deep_json"]])):
        nbytes = utf8_len(items) / 1e6
        spans = sum(len(loads_and_read(s)) for s in items)
        small = name == "components"
        for key, op, peer, goal in (("orjson", "Runekit.parse_json vs orjson.loads", orjson.loads, 3 if small else None),
                                    ("msgspec", "Runekit.parse_json vs msgspec.json.decode", decode, None),
                                    ("loads", "Runekit.parse_json vs json.loads", loads, None),
                                    ("read", "Runekit.parse_json vs json.loads+py reader", loads_and_read, None)):
            rows.append(Row(f"json/{name}/{key}", op, label, "MB/s", nbytes,
                            lambda items=items, peer=peer: (Work(rk.parse_json, items), Work(peer, items)),
                            goal, spans=spans))
        rows.append(Row(f"json/{name}/read-all", "parse_json + read every span vs orjson+py reader", label, "MB/s",
                        nbytes, lambda items=items: (Work(parse_json_and_read, items), Work(orjson_and_read, items)),
                        spans=spans))
    objects = [loads(s) for s in c["components"]]

    def from_component_pair():
        need("Runekit.from_component")
        return Work(rk.from_component, objects), Work(game_peer.read_game_component, objects)

    rows.append(Row("from_component", "Runekit.from_component vs py reader of the game's rules", "chat components (400)",
                    "kcalls/s", len(objects) / 1e3, from_component_pair, 10))
    for name, label in (("lore_arrays", "lore arrays (400)"), ("event_components", "event-rich components (400)")):
        loaded = [loads(s) for s in c[name]]
        rows.append(Row(f"from_component/{name}", "Runekit.from_component vs py reader of the game's rules", label,
                        "kcalls/s", len(loaded) / 1e3,
                        lambda loaded=loaded: (Work(rk.from_component, loaded),
                                               Work(game_peer.read_game_component, loaded)), 10))
    return rows


def snbt_then_read(s):
    return game_peer.read_game_component(nbt_peers.read_snbt(s))


def nbt_then_read(data):
    return game_peer.read_game_component(nbt_peers.read_nbt(data))


def nbt_rows(c):
    """Corpus components written as SNBT and as network NBT, each read into spans by the game's rules."""
    rows = []
    for name, label, items in (("components", "chat components (400)", c["components"]),
                               ("events", "event-rich components (400)", c["event_components"]),
                               ("wide", "100,000 extra children", [c["wide_json"]])):
        values = [json.loads(s) for s in items]
        snbt = [nbt_peers.write_snbt(v) for v in values]
        nbt = [nbt_peers.write_nbt(v) for v in values]

        def snbt_pair(snbt=snbt):
            need("Runekit.parse_snbt")
            return Work(rk.parse_snbt, snbt), Work(snbt_then_read, snbt)

        def nbt_pair(nbt=nbt):
            need("Runekit.from_nbt")
            return Work(rk.from_nbt, nbt), Work(nbt_then_read, nbt)

        rows.append(Row(f"snbt/{name}", "Runekit.parse_snbt vs py SNBT reader+game reader", label, "MB/s",
                        utf8_len(snbt) / 1e6, snbt_pair, 10))
        rows.append(Row(f"nbt/{name}", "Runekit.from_nbt vs py NBT reader+game reader", label, "MB/s",
                        sum(len(b) for b in nbt) / 1e6, nbt_pair, 10))
    return rows


def writer_rows(c):
    rows = []
    encode = json.JSONEncoder(ensure_ascii=False, separators=(",", ":")).encode
    for name, label, items in (("components", "chat components", c["components"]),
                               ("wide", "100,000-child component", [c["wide_json"]])):
        texts = [rk.parse_json(s) for s in items]
        spans = [peers.read_component(json.loads(s)) for s in items]
        dicts = [peers.to_dicts(sp) for sp in spans]
        count = sum(len(sp) for sp in spans)
        label = f"{label} ({count} spans)"
        for method, writer in (("plain_text", peers.plain_text), ("to_legacy", peers.to_legacy),
                               ("to_json", peers.to_json)):
            rows.append(Row(f"{method}/{name}", f"Runekit.{method} vs py writer", label, "Mspans/s", count / 1e6,
                            lambda method=method, writer=writer, texts=texts, spans=spans: (
                                Work(getattr(rk, method), texts), Work(writer, spans)), spans=count))
        for key, op, dump, goal in (("orjson", "Runekit.to_json vs orjson.dumps(dicts)", orjson.dumps, 1.5),
                                    ("msgspec", "Runekit.to_json vs msgspec.json.encode(dicts)", msgspec.json.encode,
                                     None),
                                    ("dumps", "Runekit.to_json vs json.dumps(dicts)", encode, None)):
            rows.append(Row(f"dumps/{name}/{key}", op, label, "Mspans/s", count / 1e6,
                            lambda texts=texts, dicts=dicts, dump=dump: (Work(rk.to_json, texts), Work(dump, dicts)),
                            goal, spans=count))
    motds = c["motd"] + c["chat"]
    label = f"MOTDs + chat lines ({len(motds)}), parsed beforehand"

    def to_ansi(text):
        return text.to_ansi(colors="truecolor")

    def to_html(text):
        return text.to_html()

    def markup_pair(method, ours, theirs):
        def make():
            need(f"Runekit.{method}")
            return (Work(ours, [rk.parse(s) for s in motds]),
                    Work(theirs, [mcstatus_peer.parse(s) for s in motds]))
        return make

    rows.append(Row("to_ansi", "to_ansi(colors='truecolor') vs mcstatus to_ansi", label, "kcalls/s",
                    len(motds) / 1e3, markup_pair("to_ansi", to_ansi, mcstatus_peer.to_ansi), 10))
    rows.append(Row("to_html", "Runekit.to_html vs mcstatus to_html", label, "kcalls/s", len(motds) / 1e3,
                    markup_pair("to_html", to_html, mcstatus_peer.to_html), 10))
    return rows


# The one placeholder the config lines call up.
PLACEHOLDERS = {"player": "Steve"}


def parse_minimessage(s):
    return rk.parse_minimessage(s, placeholders=PLACEHOLDERS)


def peer_parse_minimessage(s):
    return minimessage_peer.parse(s, placeholders=PLACEHOLDERS)


def minimessage_rows(c):
    lines = c["minimessage"]
    label = f"plugin config lines ({len(lines)})"

    def read_pair():
        need("Runekit.parse_minimessage")
        return Work(parse_minimessage, lines), Work(peer_parse_minimessage, lines)

    def write_pair():
        need("Runekit.to_minimessage")
        return (Work(rk.to_minimessage, [parse_minimessage(s) for s in lines]),
                Work(minimessage_peer.write, [peer_parse_minimessage(s) for s in lines]))

    return [
        Row("minimessage/parse", "Runekit.parse_minimessage vs py reader", label, "MB/s", utf8_len(lines) / 1e6,
            read_pair, 10),
        Row("minimessage/write", "Runekit.to_minimessage vs py writer", f"{label}, parsed beforehand", "kcalls/s",
            len(lines) / 1e3, write_pair, 10),
    ]


def font_system():
    fs = runekit.FontSystem.legacy()
    fs.measure("A", FONT_SIZE)
    return fs


def font_rows():
    line = corpus.LINE_40
    rows = []

    def measure_pairs():
        need("FontSystem.legacy", "FontSystem.measure")
        fs = font_system()
        advances = {ch: fs.measure(ch, FONT_SIZE) for ch in set(line)}

        def cached(text):
            return sum(advances[c] for c in text)

        def ours(text):
            return fs.measure(text, FONT_SIZE)
        return ours, cached

    def measure_vs_dict():
        ours, cached = measure_pairs()
        return Work(ours, [line]), Work(cached, [line])

    def measure_vs_pillow():
        ours, _ = measure_pairs()
        return Work(ours, [line]), Work(pillow_peers.font().getlength, [line])

    rows.append(Row("measure/dict", "FontSystem.measure vs dict of cached advances", "40-char line, size 16",
                    "kcalls/s", 1e-3, measure_vs_dict, 20))
    rows.append(Row("measure/pillow", "FontSystem.measure vs Pillow getlength", "40-char line, size 16",
                    "kcalls/s", 1e-3, measure_vs_pillow))

    def options(max_width=None):
        need("FontSystem.legacy", "render", "LayoutOptions")
        made = runekit.LayoutOptions(FONT_SIZE).with_shadow(True)
        return made if max_width is None else made.with_max_width(max_width)

    def render_of(text, width, height, settings):
        fs, formatted = font_system(), rk.parse(text)
        return lambda: runekit.render(fs, formatted, width, height, settings)

    def render_vs_masks():
        masks = pillow_peers.CachedMasks()
        for ch in line:
            masks.glyph(ch)
        return (Work(render_of(line, 320, 24, options())),
                Work(lambda text: masks.render(text, 320, 24), [line]))

    rows.append(Row("render/line/masks", "render vs Pillow cached glyph masks", "40-char line + shadow, 320x24",
                    "kcalls/s", 1e-3, render_vs_masks, 25))
    rows.append(Row("render/line", "render vs Pillow ImageDraw.text x2", "40-char line + shadow, 320x24",
                    "kcalls/s", 1e-3,
                    lambda: (Work(render_of(line, 320, 24, options())),
                             Work(pillow_peers.draw_text_twice([line], 320, 24)))))
    paragraph = corpus.PARAGRAPH
    rows.append(Row("render/paragraph", "render vs Pillow ImageDraw.text x2", "5-line wrapped paragraph, 320x80",
                    "kcalls/s", 1e-3,
                    lambda: (Work(render_of(paragraph, 320, 80, options(corpus.PARAGRAPH_WIDTH))),
                             Work(pillow_peers.draw_text_twice(
                                 pillow_peers.wrap(paragraph, corpus.PARAGRAPH_WIDTH), 320, 80)))))

    def text_size_vs_render(text, width, height, settings_of):
        def make():
            need("FontSystem.text_size")
            settings = settings_of()
            fs, formatted = font_system(), rk.parse(text)
            return Work(lambda: fs.text_size(formatted, settings)), Work(render_of(text, width, height, settings))
        return make

    rows.append(Row("text_size", "FontSystem.text_size vs render (same text)", "5-line wrapped paragraph, 320x80",
                    "kcalls/s", 1e-3, text_size_vs_render(paragraph, 320, 80, lambda: options(corpus.PARAGRAPH_WIDTH)),
                    3, "render >=3x"))
    rows.append(Row("text_size/line", "FontSystem.text_size vs render (same text)", "40-char line + shadow, 320x24",
                    "kcalls/s", 1e-3, text_size_vs_render(line, 320, 24, options), 3, "render >=3x"))

    def huge_text_size_vs_render():
        # Each distinct glyph this large has its ink searched afresh; the render draws its top-left corner.
        need("FontSystem.text_size")
        fs, settings = font_system(), runekit.LayoutOptions(2e6)
        glyphs = [rk.parse(ch) for ch in "AMWgjQ05"]
        return (Work(lambda: [fs.text_size(g, settings) for g in glyphs]),
                Work(lambda: [runekit.render(fs, g, 2048, 2048, settings) for g in glyphs]))

    rows.append(Row("text_size/huge", "FontSystem.text_size vs render (same glyphs)", "8 glyphs at size 2e6, 2048x2048",
                    "kcalls/s", 8e-3, huge_text_size_vs_render, 1 / 3, "<=3x render (>=0.33x)"))

    def decorated_vs_plain():
        need("LayoutOptions.with_decorations", "LayoutOptions.with_obfuscation")
        plain = options()
        return (Work(render_of(corpus.DECORATED, 320, 24, plain.with_decorations(True).with_obfuscation(1))),
                Work(render_of(corpus.DECORATED, 320, 24, plain)))

    def tooltip_vs_masks():
        need("LayoutOptions.with_tooltip")
        settings = runekit.LayoutOptions(24).with_tooltip(True)
        fs, formatted = font_system(), rk.parse("\n".join(f"\u00a7{code}{text}" for text, code, _ in corpus.TOOLTIP))
        width, height = fs.text_size(formatted, settings)
        lines = [(text, rgb) for text, _, rgb in corpus.TOOLTIP]
        masks = pillow_peers.CachedTooltip(24)
        masks.render(lines, width, height)  # every glyph's mask cached before the clock starts
        return (Work(lambda: runekit.render(fs, formatted, width, height, settings)),
                Work(lambda: masks.render(lines, width, height)))

    rows.append(Row("render/tooltip", "render with_tooltip vs Pillow frame + cached glyph masks",
                    "6-line item tooltip, size 24", "kcalls/s", 1e-3, tooltip_vs_masks, 10))
    rows.append(Row("render/decorated", "render decorations+obfuscation vs without", "decorated line + shadow, 320x24",
                    "kcalls/s", 1e-3, decorated_vs_plain, 1 / 1.2, "<=+20% (>=0.83x)"))
    return rows


def batch_rows():
    rows = []
    cores = len(os.sched_getaffinity(0)) if hasattr(os, "sched_getaffinity") else os.cpu_count()
    width, height = batch_peers.WIDTH, batch_peers.HEIGHT

    def batch_vs(threads, peer):
        def make():
            need("FontSystem.render_many")
            fs, sources, settings = font_system(), batch_peers.lines(), batch_peers.options()
            texts = [rk.parse(s) for s in sources]
            ours = Work(lambda: fs.render_many(texts, settings, size=(width, height), threads=threads))
            if peer == "loop":
                return ours, Work(lambda: [runekit.render(fs, t, width, height, settings) for t in texts])
            pool = batch_peers.Pool(threads)
            return ours, Work(lambda: pool.render(sources))
        return make

    case = f"{batch_peers.COUNT:,} 40-char lines + shadow, {width}x{height}"
    for threads in (2, 4, 8):
        # A goal holds only where the machine has the cores to run the threads at once.
        enough = cores >= threads
        rows.append(Row(f"batch/{threads}/loop", f"render_many(threads={threads}) vs a loop of render", case,
                        "klines/s", batch_peers.COUNT / 1e3, batch_vs(threads, "loop"),
                        0.7 * threads if enough else None,
                        f">={0.7 * threads:g}x" if enough else f"(needs {threads} cores)"))
        rows.append(Row(f"batch/{threads}/pool", f"render_many(threads={threads}) vs {threads}-process pool loop",
                        case, "klines/s", batch_peers.COUNT / 1e3, batch_vs(threads, "pool"),
                        1 if enough else None, ">1x" if enough else f"(needs {threads} cores)"))
    return rows


def build_rows(c):
    return (legacy_rows(c) + json_rows(c) + nbt_rows(c) + writer_rows(c) + minimessage_rows(c) + font_rows()
            + batch_rows())
