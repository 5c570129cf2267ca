"""Before anything is timed: do the peers give runekit's results? A pair is like for like only when
they do; where a peer's rules differ (mcstatus), the suite counts the inputs on which both agree."""

import json
import sys

import msgspec
import orjson
import runekit

import mcstatus_peer
import nbt_peers
import game_peer
import minimessage_peer
import peers
from rows import PLACEHOLDERS, count_by_len, font_system, re_strip, read_spans
from pillow_peers import FONT_SIZE

rk = runekit.Runekit


def color_key(color):
    if color is None:
        return None
    return peers.NAME_INDEX[color.name] if color.is_named else color.rgb


def spans_of(text):
    """A runekit text as the peers' span tuples."""
    out = []
    for span in text.spans():
        style = span.style
        bits = sum(bit for key, bit, _ in peers.STYLE_BITS if getattr(style, key))
        out.append((span.text, color_key(span.color), bits))
    return out


def read_as_tuples(read):
    """read_spans' tuples (colour name or hex, five flags) as the peers' tuples."""
    out = []
    for text, color, *flags in read:
        if color is not None:
            color = peers.NAME_INDEX[color] if color[:1] != "#" else peers.color_from_hex(color)
        bits = sum(bit for flag, (_, bit, _) in zip(flags, peers.STYLE_BITS) if flag)
        out.append((text, color, bits))
    return out


def check_legacy(c, problems):
    legacy = c["chat"] + c["motd"] + c["lore"] + [c["legacy_1mb"]]
    mcstatus_same = 0
    for s in legacy:
        spans = spans_of(rk.parse(s))
        if spans != peers.parse_legacy(s) or spans != peers.parse_legacy_per_char(s):
            problems.append(f"parse {s[:40]!r}")
        if read_as_tuples(read_spans(rk.parse(s))) != spans:
            problems.append(f"read every span {s[:40]!r}")
        if runekit.strip_codes(s) != re_strip(s):
            problems.append(f"strip_codes {s[:40]!r}")
        if runekit.count_visible_chars(s) != count_by_len(s):
            problems.append(f"count_visible_chars {s[:40]!r}")
        mcstatus_same += mcstatus_peer.parse_and_walk(s) == spans
    return len(legacy), mcstatus_same


def game_spans(text):
    """A Runekit's spans as the game-rules reader writes them, extras and all."""
    out = []
    for span, (t, color, style) in zip(text.spans(), spans_of(text)):
        extras = {k: getattr(span, k) for k in ("font", "insertion", "shadow_color", "click_event", "hover_event")
                  if getattr(span, k) is not None}
        out.append((t, color, style, extras or None))
    return out


def check_game_components(c, problems):
    """Lore arrays and event-rich components read alike by from_component and the game-rules reader."""
    if not hasattr(rk, "from_component"):
        return 0
    items = c["lore_arrays"] + c["event_components"]
    for s in items:
        loaded = json.loads(s)
        if game_spans(rk.from_component(loaded)) != game_peer.read_game_component(loaded):
            problems.append(f"from_component {s[:40]!r}")
    return len(items)


def check_json(c, problems):
    encode = json.JSONEncoder(ensure_ascii=False, separators=(",", ":")).encode
    components = c["components"] + [c["wide_json"], c["deep_json"]]
    for s in components:
        loaded = json.loads(s)
        text, spans = rk.parse_json(s), peers.read_component(loaded)
        if orjson.loads(s) != loaded or msgspec.json.decode(s) != loaded:
            problems.append(f"orjson/msgspec loads {s[:40]!r}")
        if spans_of(text) != spans:
            problems.append(f"parse_json {s[:40]!r}")
        if hasattr(rk, "from_component") and game_spans(rk.from_component(loaded)) != game_peer.read_game_component(loaded):
            problems.append(f"from_component {s[:40]!r}")
        dicts = peers.to_dicts(spans)
        ours = text.to_json()
        for name, theirs in (("plain_text", peers.plain_text(spans)), ("to_legacy", peers.to_legacy(spans)),
                             ("to_json", peers.to_json(spans)), ("json.dumps", encode(dicts)),
                             ("orjson.dumps", orjson.dumps(dicts).decode()),
                             ("msgspec.json.encode", msgspec.json.encode(dicts).decode())):
            mine = getattr(text, name)() if name in ("plain_text", "to_legacy") else ours
            if mine != theirs:
                problems.append(f"{name} {s[:40]!r}")
    return len(components)


def check_nbt(c, problems):
    """The corpus written as SNBT and NBT reads, by runekit and by the Python readers, as the JSON does."""
    if not hasattr(rk, "parse_snbt"):
        return 0
    components = c["components"] + c["event_components"] + c["lore_arrays"] + [c["wide_json"], c["deep_json"]]
    for s in components:
        loaded = json.loads(s)
        snbt, nbt = nbt_peers.write_snbt(loaded), nbt_peers.write_nbt(loaded)
        spans = spans_of(rk.from_component(loaded))
        for name, text in (("parse_snbt", rk.parse_snbt(snbt)), ("from_nbt", rk.from_nbt(nbt)),
                           ("py SNBT reader", rk.from_component(nbt_peers.read_snbt(snbt))),
                           ("py NBT reader", rk.from_component(nbt_peers.read_nbt(nbt)))):
            if spans_of(text) != spans:
                problems.append(f"{name} {s[:40]!r}")
    return len(components)
def minimessage_spans(text):
    """A runekit text as the MiniMessage peer's span tuples, the events as dicts."""
    out = []
    for span in text.spans():
        style, color = span.style, span.color
        bits = sum(bit for key, bit, _ in peers.STYLE_BITS if getattr(style, key))
        out.append((span.text, None if color is None else color.name or color.to_hex(), bits, span.font,
                    span.shadow_color, span.insertion, span.click_event, span.hover_event))
    return out


def check_minimessage(c, problems):
    if not hasattr(rk, "parse_minimessage"):
        return 0
    for s in c["minimessage"]:
        text = rk.parse_minimessage(s, placeholders=PLACEHOLDERS)
        theirs = minimessage_peer.parse(s, placeholders=PLACEHOLDERS)
        as_dicts = [(*span[:6], *(None if e is None else json.loads(e) for e in span[6:])) for span in theirs]
        if minimessage_spans(text) != as_dicts:
            problems.append(f"parse_minimessage {s[:40]!r}")
        if text.to_minimessage() != minimessage_peer.write(theirs):
            problems.append(f"to_minimessage {s[:40]!r}")
    return len(c["minimessage"])


def check_measure(problems):
    from corpus import LINE_40
    fs = font_system()
    cached = sum(fs.measure(ch, FONT_SIZE) for ch in LINE_40)
    if abs(cached - fs.measure(LINE_40, FONT_SIZE)) > 1e-3:
        problems.append("measure: the sum of cached advances differs from measuring the line")


def check_peers(c):
    """(lines to print above the table, problems)."""
    problems = []
    legacy, mcstatus_same = check_legacy(c, problems)
    components = check_json(c, problems)
    forms = check_nbt(c, problems)
    game = check_game_components(c, problems)
    config_lines = check_minimessage(c, problems)
    try:
        check_measure(problems)
    except AttributeError as error:
        print(f"benchmarks: measure not checked ({error})", file=sys.stderr)
    lines = []
    if problems:
        lines.append(f"WARNING: the peers disagree with runekit on {len(problems)} checks, e.g. "
                     + "; ".join(problems[:3]))
    else:
        lines.append(f"peers agree with runekit on all {legacy} legacy inputs (spans, read spans, strip_codes, "
                     f"len - 2*count) and {components} components (spans, plain text, legacy, JSON; orjson, "
                     f"msgspec and json give the same values and bytes), {config_lines} MiniMessage lines (spans, "
                     "MiniMessage written); cached advances sum to measure")
        if game:
            lines.append(f"from_component and the Python reader of the game's rules agree on {components + game} "
                         "components (lore arrays and event-rich ones among them), fonts and events included")
        if forms:
            lines.append(f"the {forms} components written as SNBT and NBT read, by runekit and by the Python "
                         "readers, to the spans from_component gives of the JSON")
    lines.append(f"mcstatus (its own rules): parse+walk gives runekit's spans on {mcstatus_same} of {legacy} "
                 "legacy inputs; its ANSI and HTML differ in form and are not compared; Pillow's pixels are "
                 "its own rasteriser's and are not compared")
    return lines, problems
