"""A MiniMessage reader and writer in plain Python, following the same rules as runekit's, written the way
a careful Python programmer would: the peer of parse_minimessage and to_minimessage.

A span is (text, color, bits, font, shadow, insertion, click, hover): color a name or "#RRGGBB" (None
when unset), bits the STYLE_BITS flags, the events as compact JSON strings."""

import json
import math
import re
import struct

from peers import NAMES, STYLE_BITS

MAX_DEPTH = 127
NAME = re.compile(r"[!?#]?[a-z0-9_-]*\Z")
DECIMAL = re.compile(r"[+-]?(\d+\.?\d*|\.\d+)\Z")
INTEGER = re.compile(r"[+-]?\d+\Z")
KEY_NS = re.compile(r"[a-z0-9_.-]+\Z")
KEY_PATH = re.compile(r"[a-z0-9_./-]+\Z")
UUID = re.compile(r"[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}\Z")
LEGACY = re.compile("\u00a7[0-9a-fk-orA-FK-OR]")
RGB = {name: rgb for name, rgb in zip(NAMES, (
    (0, 0, 0), (0, 0, 170), (0, 170, 0), (0, 170, 170), (170, 0, 0), (170, 0, 170), (255, 170, 0),
    (170, 170, 170), (85, 85, 85), (85, 85, 255), (85, 255, 85), (85, 255, 255), (255, 85, 85),
    (255, 85, 255), (255, 255, 85), (255, 255, 255)))}
ALIASES = {"grey": "gray", "dark_grey": "dark_gray"}
FLAGS = {"b": 0, "bold": 0, "i": 1, "em": 1, "italic": 1, "u": 2, "underlined": 2, "st": 3, "strikethrough": 3,
         "obf": 4, "obfuscated": 4}
FLAG_BITS = [bit for _, bit, _ in STYLE_BITS]
FLAG_KEYS = [key for key, _, _ in STYLE_BITS]
CLICKS = {"open_url": "url", "run_command": "command", "suggest_command": "command", "change_page": "page",
          "open_file": "path", "copy_to_clipboard": "value"}
PRIDE = {"pride": "E50000 FF8D00 FFEE00 028121 004CFF 770088",
         "trans": "5BCFFB F5ABB9 FFFFFF F5ABB9 5BCFFB"}
CONTAINERS = {"key", "lang", "tr", "translate", "lang_or", "tr_or", "translate_or", "sel", "score", "nbt"}
PLAIN = (None, 0, None, None, None, None, None)  # color, bits, font, shadow, insertion, click, hover


class Invalid(ValueError):
    pass


def f32(x):
    return struct.unpack("f", struct.pack("f", x))[0]


def named(name):
    name = ALIASES.get(name.lower(), name.lower())
    return name if name in RGB else None


def color_arg(s):
    if s[:1] == "#":
        return "#" + s[1:].upper() if len(s) == 7 and all(c in "0123456789abcdefABCDEF" for c in s[1:]) else None
    return named(s)


def rgb_of(color):
    return RGB[color] if color[0] != "#" else tuple(int(color[i:i + 2], 16) for i in (1, 3, 5))


def hex_of(rgb):
    return "#%02X%02X%02X" % rgb


def resource(first, second=None):
    ns, path = ("minecraft", first) if second is None and ":" not in first else \
        (first, second) if second is not None else first.split(":", 1)
    return f"{ns}:{path}" if KEY_NS.match(ns) and KEY_PATH.match(path) else None


def decimal(s):
    return float(s) if DECIMAL.match(s) else None


def integer(s):
    if not INTEGER.match(s) or s.startswith("+-") or s.startswith("++"):
        return None
    v = int(s)
    return v if -2**31 <= v < 2**31 else None


def mix(a, b, t):
    return tuple(int(math.floor(f32(ca + f32(t * (cb - ca))) + 0.5)) for ca, cb in zip(a, b))


def stops_of(args):
    phase, colors = 0.0, args
    if args and (p := decimal(args[-1])) is not None:
        if not -1 <= p <= 1:
            return None
        phase, colors = p, args[:-1]
    rgbs = []
    for a in colors:
        c = color_arg(a)
        if c is None:
            return None
        rgbs.append(rgb_of(c))
    if len(rgbs) == 1:
        return None
    return (rgbs or [(255, 255, 255), (0, 0, 0)]), phase


def oriented(stops):
    colors, phase = stops
    return (colors[::-1], phase + 1) if phase < 0 else (colors, phase)


def gradient_color(stops, k, units):
    colors, phase = oriented(stops)
    n = len(colors)
    m = 0.0 if units <= 1 else (n - 1) / (units - 1)
    x = k * m + phase * (n - 1)
    lo = math.floor(x)
    t = min(max(f32(f32(x) - lo), 0.0), 1.0)
    return mix(colors[lo % n], colors[math.ceil(x) % n], t)


def rainbow_color(phase, reversed_, k, units):
    i = units - 1 - k if reversed_ else k
    hue = math.fmod(f32(i / units) + phase / 10, 1.0)
    hue = f32(hue + 1 if hue < 0 else hue)
    if hue >= 1:
        hue = 0.0
    h6 = f32(hue * 6)
    j = math.floor(h6)
    f = f32(h6 - j)
    q = f32(1 - f)
    t = f32(1 - q)
    r, g, b = ((1, t, 0), (q, 1, 0), (0, 1, t), (0, q, 1), (t, 0, 1), (1, 0, q))[j % 6]
    return tuple(int(f32(v * 255)) for v in (r, g, b))


def transition_color(stops):
    colors, phase = oriented(stops)
    n = len(colors)
    phase = f32(phase)
    step = f32(1 / (n - 1))
    i = 1
    while i + 1 < n and f32(i * step) < phase:
        i += 1
    f = f32(1 + f32(f32(phase - f32(i * step)) * (n - 1)))
    if stops[1] < 0:
        return mix(colors[i], colors[i - 1], f32(1 - f))
    return mix(colors[i - 1], colors[i], f)


def dumps(value):
    return json.dumps(value, ensure_ascii=False, separators=(",", ":"))


def component_data(spans):
    """The spans as to_component writes them."""
    extra = []
    for text, color, bits, font, shadow, insertion, click, hover in spans:
        part = {"text": text}
        if color is not None:
            part["color"] = color
        for key, bit in zip(FLAG_KEYS, FLAG_BITS):
            if bits & bit:
                part[key] = True
        if font is not None:
            part["font"] = font
        if shadow is not None:
            part["shadow_color"] = shadow - (1 << 32) if shadow >= 1 << 31 else shadow
        if insertion is not None:
            part["insertion"] = insertion
        if click is not None:
            part["click_event"] = json.loads(click)
        if hover is not None:
            part["hover_event"] = json.loads(hover)
        extra.append(part)
    return {"text": "", "extra": extra} if extra else {"text": ""}


class Reader:
    def __init__(self, src, strict, placeholders, depth):
        self.src, self.strict, self.placeholders, self.depth = src, strict, placeholders, depth
        self.stack = []  # [name, args, start, fmt, owner, serial, first_piece, effect]
        self.pieces = []  # [text, fmt, owner, whole, joined]
        self.serial = 1
        self.floor = 0
        self.unit = None
        self.last = {q: src.rfind(q) for q in "'\""}

    # ---- tokens ----

    def candidate(self, start):
        src, j, n = self.src, start + 1, len(self.src)
        while j < n:
            c = src[j]
            if c in "'\"" and self.last[c] > j:
                close = self.quote_end(c, j + 1)
                if close is None:
                    return "text", start
                j = close + 1
                continue
            if c == ">":
                return "tag", j + 1
            if c == "<":
                return "restart", j
            if c == "\\" and j + 1 < n:
                if src[j + 1] == "<":
                    return "text", start
                if src[j + 1] == "\\":
                    j += 2
                    continue
            j += 1
        return "text", start

    def quote_end(self, q, k):
        src, n = self.src, len(self.src)
        while k < n:
            c = src[k]
            if c == "\\" and k + 1 < n and src[k + 1] in (q, "\\"):
                k += 2
            elif c == q:
                return k
            else:
                k += 1
        return None

    def split(self, start, end):
        src, parts, part, j = self.src, [], start, start
        while j < end:
            c = src[j]
            if c in "'\"" and self.last[c] > j:
                close = self.quote_end(c, j + 1)
                if close is not None and close < end:
                    j = close + 1
                    continue
            elif c == ":" and src[j + 1:j + 3] != "//":
                parts.append(src[part:j])
                part = j + 1
            j += 1
        parts.append(src[part:end])
        out = []
        for p in parts:
            if p[:1] in ("'", '"'):
                q, p = p[0], p[1:]
                if p.endswith(q):
                    p = p[:-1]
                p = re.sub(r"\\([\\" + q + "])", r"\1", p)
            out.append(p)
        return out

    def read(self):
        src, pos, text_from, n = self.src, 0, 0, len(self.src)
        while pos < n:
            c = src[pos]
            if c == "\\" and pos + 1 < n and src[pos + 1] in "<\\":
                pos += 2
                continue
            if c != "<":
                pos += 1
                continue
            kind, at = self.candidate(pos)
            if kind == "restart":
                pos = at
                continue
            if kind == "text":
                pos += 1
                continue
            self.text(text_from, pos)
            if not self.tag(pos, at):
                self.raw(pos, at)
            pos = text_from = at
        self.text(text_from, n)
        if self.strict and self.stack:
            raise Invalid(f"unclosed tag <{self.stack[-1][0]}>", self.stack[-1][2])
        self.close_to(0)
        out = []
        for text, fmt, *_ in self.pieces:
            if not text:
                continue
            if out and out[-1][1:] == fmt:
                out[-1] = (out[-1][0] + text,) + fmt
            else:
                out.append((text,) + fmt)
        return out

    # ---- text ----

    def legacy_checked(self, text, at):
        if self.strict and (m := LEGACY.search(text)):
            raise Invalid(f"legacy formatting code {m.group()}", at + m.start())

    def text(self, start, end):
        if start < end:
            chunk = self.src[start:end]
            self.legacy_checked(chunk, start)
            self.emit(re.sub(r"\\([<\\])", r"\1", chunk))

    def raw(self, start, end):
        chunk = self.src[start:end]
        self.legacy_checked(chunk, start)
        self.emit(chunk)

    def fmt(self):
        return self.stack[-1][3] if self.stack else PLAIN

    def owner(self):
        return self.stack[-1][4] if self.stack else 0

    def emit(self, text, fmt=None, owner=None):
        fmt = self.fmt() if fmt is None else fmt
        owner = self.owner() if owner is None else owner
        if self.unit is not None:
            self.pieces.append([text, fmt, owner, len(self.pieces) == self.unit, len(self.pieces) > self.unit])
            return
        if not text:
            return
        if len(self.pieces) > self.floor:
            last = self.pieces[-1]
            if not last[3] and not last[4] and last[2] == owner and last[1] == fmt:
                last[0] += text
                return
        self.pieces.append([text, fmt, owner, False, False])

    def insert(self, spans):
        around = self.fmt()
        for text, color, bits, *extras in spans:
            fmt = (color if color is not None else around[0], bits | around[1],
                   *(own if own is not None else theirs for own, theirs in zip(extras, around[2:])))
            self.emit(text, fmt, float("inf") if color is not None else self.owner())

    # ---- tags ----

    def tag(self, start, end):
        src = self.src
        a, b = start + 1, end - 1
        closing = a < b and src[a] == "/"
        self_closing = False
        if closing:
            a += 1
        elif a < b and src[b - 1] == "/":
            self_closing, b = True, b - 1
        parts = self.split(a, b)
        name = parts[0].lower()
        if not name or not NAME.match(name) or not name.isascii():
            return False
        args = parts[1:]
        if closing:
            return self.close(name, args, start)
        if self.placeholders and name in self.placeholders:
            if args:
                return False
            value = self.placeholders[name]
            self.emit(value) if isinstance(value, str) else self.insert(value)
            return True
        return self.open(name, args, start, self_closing)

    def close(self, name, args, start):
        if name == "reset":
            return True
        for k in range(len(self.stack) - 1, -1, -1):
            o = self.stack[k]
            if o[0] == name and o[1][:len(args)] == args and len(args) <= len(o[1]):
                if self.strict and k + 1 != len(self.stack):
                    raise Invalid(f"closing tag </{name}> while <{self.stack[-1][0]}> is open", start)
                self.close_to(k)
                return True
        return False

    def close_to(self, k):
        while len(self.stack) > k:
            self.recolor(self.stack.pop())

    def push(self, name, args, start, fmt=None, own_color=False, effect=None):
        if self.depth + len(self.stack) + 1 > MAX_DEPTH:
            raise Invalid(f"tags nested deeper than {MAX_DEPTH}", start)
        serial = self.serial
        self.serial += 1
        self.floor = len(self.pieces)
        self.stack.append([name, args, start, self.fmt() if fmt is None else fmt,
                           serial if own_color else self.owner(), serial, len(self.pieces), effect])

    def styled(self, name, args, start, self_closing, index, value, own_color=False, effect=None):
        if not self_closing:
            fmt = list(self.fmt())
            if index is not None:
                fmt[index] = value(fmt[index])
            self.push(name, args, start, tuple(fmt), own_color, effect)
        return True

    def open(self, name, args, start, self_closing):
        def styled(index, value, own_color=False, effect=None):
            return self.styled(name, args, start, self_closing, index, value, own_color, effect)

        def colored(color):
            return styled(0, lambda _: color, True)

        if name == "reset":
            if self.strict:
                raise Invalid("<reset> in strict mode", start)
            self.close_to(0)
            return True
        if name in ("newline", "br"):
            self.emit("\n")
            return True
        if name[0] == "#":
            c = color_arg(name)
            return c is not None and colored(c)
        if (c := named(name)) is not None:
            return colored(c)
        if name in ("color", "colour", "c"):
            c = color_arg(args[0]) if args else None
            return c is not None and colored(c)
        if name in FLAGS:
            bit = FLAG_BITS[FLAGS[name]]
            on = not args or args[0] not in ("false", "off")
            return styled(1, lambda bits: bits | bit if on else bits & ~bit)
        if name[0] == "!":
            if args:
                return False
            if name == "!shadow":
                return styled(3, lambda _: 0)
            if name[1:] not in FLAGS:
                return False
            bit = FLAG_BITS[FLAGS[name[1:]]]
            return styled(1, lambda bits: bits & ~bit)
        if name == "shadow":
            argb = self.shadow(args)
            return argb is not None and styled(3, lambda _: argb)
        if name == "font":
            font = resource(*args) if 1 <= len(args) <= 2 else None
            return font is not None and styled(2, lambda _: font)
        if name == "insert":
            return bool(args) and styled(4, lambda _: args[0])
        if name == "click":
            event = self.click(args)
            return event is not None and styled(5, lambda _: event)
        if name == "hover":
            event = self.hover(args, start)
            return event is not None and styled(6, lambda _: event)
        if name in ("gradient", "pride"):
            stops = stops_of(args) if name == "gradient" else self.pride(args)
            return stops is not None and styled(None, None, effect=("gradient", stops))
        if name == "rainbow":
            a = args[0] if args else ""
            reverse = a.startswith("!")
            a = a[1:] if reverse else a
            phase = integer(a) if a else 0
            return phase is not None and styled(None, None, effect=("rainbow", phase, reverse))
        if name == "transition":
            stops = stops_of(args)
            return stops is not None and colored(hex_of(transition_color(stops)))
        if name in ("sprite", "head"):
            return bool(args)
        return self.shown(name, args, start, self_closing)

    @staticmethod
    def shadow(args):
        if not args:
            return None
        c = args[0]
        if len(c) == 9 and c[0] == "#" and all(x in "0123456789abcdefABCDEF" for x in c[1:]):
            rgba = int(c[1:], 16)
            return (rgba >> 8) | (rgba & 0xFF) << 24
        color = color_arg(c)
        if color is None:
            return None
        alpha = 0.25
        if len(args) > 1:
            alpha = decimal(args[1])
            if alpha is None or not 0 <= alpha <= 1:
                return None
        r, g, b = rgb_of(color)
        return int(f32(f32(alpha) * 255)) << 24 | r << 16 | g << 8 | b

    @staticmethod
    def click(args):
        if len(args) < 2 or (field := CLICKS.get(args[0].lower())) is None:
            return None
        action = args[0].lower()
        if field == "page":
            page = integer(args[1])
            return None if page is None else dumps({"action": action, "page": page})
        return dumps({"action": action, field: args[1]})

    def hover(self, args, start):
        if len(args) < 2:
            return None
        action = args[0]
        if action == "show_text":
            return dumps({"action": "show_text", "value": component_data(self.nested(args[1], start))})
        if action == "show_item":
            item = resource(args[1])
            count = integer(args[2]) if len(args) > 2 else 1
            return None if item is None or count is None else dumps({"action": "show_item", "id": item, "count": count})
        if action == "show_entity":
            if len(args) < 3 or not UUID.match(args[2]) or (kind := resource(args[1])) is None:
                return None
            event = {"action": "show_entity", "id": kind, "uuid": args[2]}
            if len(args) > 3:
                event["name"] = component_data(self.nested(args[3], start))
            return dumps(event)
        return None

    def nested(self, markup, start):
        try:
            return Reader(markup, self.strict, self.placeholders, self.depth + len(self.stack) + 1).read()
        except Invalid as error:
            raise Invalid(error.args[0], start) from None

    @staticmethod
    def pride(args):
        if len(args) > 1:
            return None
        flag, phase = "pride", 0.0
        if args:
            if (p := decimal(args[0])) is not None:
                if not -1 <= p <= 1:
                    return None
                phase = p
            else:
                flag = args[0].lower()
        if flag not in PRIDE:
            return None
        return [rgb_of("#" + c) for c in PRIDE[flag].split()], phase

    def recolor(self, o):
        effect, serial, first = o[7], o[5], o[6]
        if effect is None:
            return
        pieces = self.pieces[first:]
        units = sum(1 if p[3] else len(p[0]) for p in pieces if not p[4])
        if not units:
            return

        def color_of(k):
            rgb = gradient_color(effect[1], k, units) if effect[0] == "gradient" else \
                rainbow_color(effect[1], effect[2], k, units)
            return hex_of(rgb)

        out, k, unit_color = [], 0, None
        for p in pieces:
            inside = p[2] > serial
            if p[3] or p[4]:
                if not p[4]:
                    unit_color = color_of(k)
                    k += 1
                if not inside:
                    p[1], p[2] = (unit_color,) + p[1][1:], serial
                out.append(p)
            elif inside:
                k += len(p[0])
                out.append(p)
            else:
                for ch in p[0]:
                    out.append([ch, (color_of(k),) + p[1][1:], serial, False, False])
                    k += 1
        self.pieces[first:] = out

    def shown(self, name, args, start, self_closing):
        needed = 2 if name in ("lang_or", "tr_or", "translate_or", "score") else 3 if name == "nbt" else 1
        if name not in CONTAINERS or len(args) < needed:
            return False
        if name == "nbt" and args[0].lower() not in ("block", "entity", "storage"):
            return False
        lang = name in ("lang", "tr", "translate", "lang_or", "tr_or", "translate_or")
        arguments = [self.nested(a, start) for a in args[needed:]] if lang else []
        shown = args[1] if name.endswith("_or") else args[0] if lang or name in ("key", "sel") else ""
        self.unit = len(self.pieces)
        if lang:
            self.fill(shown, arguments)
        else:
            self.emit(shown)
        if len(self.pieces) == self.unit:
            self.emit("")
        self.unit = None
        if not self_closing:
            self.push(name, args, start)
        return True

    def fill(self, pattern, arguments):
        next_argument = 0
        for literal, place in re.findall(r"((?:[^%]|%%|%(?![s%]|\d+\$s))*)(%s|%\d+\$s)?", pattern):
            self.emit(literal.replace("%%", "%"))
            if place:
                index = next_argument if place == "%s" else int(place[1:-2]) - 1
                if place == "%s":
                    next_argument += 1
                if 0 <= index < len(arguments):
                    self.insert(arguments[index])


def parse(src, strict=False, placeholders=None):
    """The spans of MiniMessage `src`; ValueError("invalid MiniMessage: ...") as runekit raises it."""
    try:
        return Reader(src, strict, placeholders, 0).read()
    except Invalid as error:
        why, at = error.args
        raise ValueError(f"invalid MiniMessage: {why} at position {at}") from None


# ---- The writer ----

FLAG_TAGS = ("bold", "italic", "underlined", "strikethrough", "obfuscated")
CODE_CHARS = frozenset("0123456789abcdefklmnorABCDEFKLMNOR")


def quoted(arg):
    q = "'" if "'" not in arg or '"' in arg else '"'
    return ":" + q + arg.replace("\\", "\\\\").replace(q, "\\" + q) + q


def spans_of_data(value):
    if value == {"text": ""}:
        return []
    out = []
    for part in value["extra"]:
        bits = sum(bit for key, bit in zip(FLAG_KEYS, FLAG_BITS) if part.get(key))
        shadow = part.get("shadow_color")
        click, hover = part.get("click_event"), part.get("hover_event")
        out.append((part["text"], part.get("color"), bits, part.get("font"),
                    None if shadow is None else shadow & 0xFFFFFFFF, part.get("insertion"),
                    None if click is None else dumps(click), None if hover is None else dumps(hover)))
    return out


def click_tag(event):
    event = json.loads(event)
    field = CLICKS.get(event["action"])
    if field is None or field not in event:
        return None
    return f"<click:{event['action']}{quoted(str(event[field]))}>"


def hover_tag(event):
    event = json.loads(event)
    action = event["action"]
    if action == "show_text":
        return f"<hover:show_text{quoted(write(spans_of_data(event['value'])))}>"
    if action == "show_item":
        if "components" in event or resource(event["id"]) is None:
            return None
        count = quoted(str(event["count"])) if "count" in event else ""
        return f"<hover:show_item{quoted(event['id'])}{count}>"
    if action == "show_entity":
        name = quoted(write(spans_of_data(event["name"]))) if "name" in event else ""
        return f"<hover:show_entity{quoted(event['id'])}{quoted(event['uuid'])}{name}>"
    return None


def tags_of(color, bits, font, shadow, insertion, click, hover):
    """(opening tag, closing tag) pairs in the order the writer nests them."""
    tags = []
    if color is not None:
        tag = color.lower()
        tags.append((f"<{tag}>", f"</{tag}>"))
    for tag, bit in zip(FLAG_TAGS, FLAG_BITS):
        if bits & bit:
            tags.append((f"<{tag}>", f"</{tag}>"))
    if font is not None and resource(font) is not None:
        tags.append((f"<font:{font}>", "</font>"))
    if shadow is not None:
        tags.append(("<shadow:#%06x%02x>" % (shadow & 0xFFFFFF, shadow >> 24), "</shadow>"))
    if insertion is not None:
        tags.append((f"<insert{quoted(insertion)}>", "</insert>"))
    if click is not None and (tag := click_tag(click)) is not None:
        tags.append((tag, "</click>"))
    if hover is not None and (tag := hover_tag(hover)) is not None:
        tags.append((tag, "</hover>"))
    return tags


def write(spans):
    """MiniMessage that parse reads back to the same spans."""
    out, open_tags, after_section = [], [], False
    for text, *look in spans:
        if not text:
            continue
        tags = tags_of(*look)
        shared = 0
        while shared < len(open_tags) and shared < len(tags) and open_tags[shared] == tags[shared]:
            shared += 1
        while len(open_tags) > shared:
            out.append(open_tags.pop()[1])
            after_section = False
        for tag in tags[shared:]:
            out.append(tag[0])
            open_tags.append(tag)
            after_section = False
        if after_section and text[0] in CODE_CHARS:
            out.append("</reset>")
        escaped = text.replace("\\", "\\\\").replace("<", "\\<")
        out.append(re.sub("\u00a7(?=[0-9a-fk-orA-FK-OR])", "\u00a7</reset>", escaped))
        after_section = text.endswith("\u00a7")
    out.extend(tag[1] for tag in reversed(open_tags))
    return "".join(out)
