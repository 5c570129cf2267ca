"""Pure-Python readers and writers of the same formatting rules, the peers runekit is timed against.

A span is a tuple (text, color, style): color is None, a named-colour index 0..15 or an (r, g, b)
tuple; style is a bit set of STYLE_BITS. They are written the way a careful Python programmer would
(str.find over the section signs, dict look-ups, one tuple per span), not as a strawman.
"""

NAMES = (
    "black", "dark_blue", "dark_green", "dark_aqua", "dark_red", "dark_purple", "gold", "gray",
    "dark_gray", "blue", "green", "aqua", "red", "light_purple", "yellow", "white",
)
CODES = "0123456789abcdef"
NAME_INDEX = {name: i for i, name in enumerate(NAMES)}
ALIASES = {"grey": "gray", "dark_grey": "dark_gray"}

BOLD, ITALIC, UNDERLINED, STRIKETHROUGH, OBFUSCATED = 1, 2, 4, 8, 16
# Writer order and JSON keys; the legacy letters follow the same order.
STYLE_BITS = (("bold", BOLD, "l"), ("italic", ITALIC, "o"), ("underlined", UNDERLINED, "n"),
              ("strikethrough", STRIKETHROUGH, "m"), ("obfuscated", OBFUSCATED, "k"))

# Code character -> ("color", index) | ("flag", bit) | ("reset",); absent characters do nothing.
_CODE_ACTION = {}
for _i, _c in enumerate(CODES):
    _CODE_ACTION[_c] = _CODE_ACTION[_c.upper()] = ("color", _i)
for _key, _bit, _letter in STYLE_BITS:
    _CODE_ACTION[_letter] = _CODE_ACTION[_letter.upper()] = ("flag", _bit)
_CODE_ACTION["r"] = _CODE_ACTION["R"] = ("reset",)

SECTION = "\u00a7"
_HEX_DIGITS = "0123456789abcdefABCDEF"


def parse_legacy(text):
    """Legacy section-sign text to a list of spans, jumping from one section sign to the next."""
    spans = []
    color = None
    style = 0
    pos = 0
    last = len(text) - 1
    find = text.find
    while True:
        i = find(SECTION, pos)
        if i < 0 or i == last:  # a final lone section sign stays as text
            break
        if i > pos:
            spans.append((text[pos:i], color, style))
        action = _CODE_ACTION.get(text[i + 1])
        if action is not None:
            kind = action[0]
            if kind == "color":
                color, style = action[1], 0
            elif kind == "flag":
                style |= action[1]
            else:
                color, style = None, 0
        pos = i + 2
    if pos <= last:
        spans.append((text[pos:], color, style))
    return spans


def parse_legacy_per_char(text):
    """The same reader written as the rules read: one character at a time into a buffer."""
    spans = []
    color = None
    style = 0
    buffer = []
    i, n = 0, len(text)
    while i < n:
        ch = text[i]
        if ch != SECTION or i + 1 == n:
            buffer.append(ch)
            i += 1
            continue
        if buffer:
            spans.append(("".join(buffer), color, style))
            buffer = []
        action = _CODE_ACTION.get(text[i + 1])
        if action is not None:
            kind = action[0]
            if kind == "color":
                color, style = action[1], 0
            elif kind == "flag":
                style |= action[1]
            else:
                color, style = None, 0
        i += 2
    if buffer:
        spans.append(("".join(buffer), color, style))
    return spans


def color_from_hex(s):
    digits = s[1:] if s[:1] == "#" else s
    if len(digits) != 6 or digits.strip(_HEX_DIGITS):
        return None
    return (int(digits[0:2], 16), int(digits[2:4], 16), int(digits[4:6], 16))


def color_from_name(s):
    name = s.lower()
    return NAME_INDEX.get(ALIASES.get(name, name))


def own_color(component, inherited):
    """The colour a component dict sets, or the inherited one when it sets none it can read."""
    c = component.get("color")
    if type(c) is str:
        found = color_from_hex(c) if c[:1] == "#" else color_from_name(c)
        if found is not None:
            return found
    return inherited


def _push_text(text, color, style, out):
    if not text:
        return
    if SECTION in text:
        parts = parse_legacy(text)
        if any(c is not None for _, c, _ in parts):
            for t, c, s in parts:
                out.append((t, color if c is None else c, s | style))
            return
    out.append((text, color, style))


def _extract(value, color, style, out):
    kind = type(value)
    if kind is str:
        _push_text(value, color, style, out)
    elif kind is list:
        for item in value:
            _extract(item, color, style, out)
    elif kind is dict and value:
        color = own_color(value, color)
        for key, bit, _ in STYLE_BITS:
            flag = value.get(key)
            if flag is True:
                style |= bit
            elif flag is False:
                style &= ~bit
        text = value.get("text")
        if type(text) is str:
            _push_text(text, color, style, out)
        key = value.get("translate")
        if type(key) is str:
            out.append((key, color, style))
        extra = value.get("extra")
        if type(extra) is list:
            for item in extra:
                _extract(item, color, style, out)


def read_component(value):
    """A json.loads value tree to a list of spans, with inherited colour and style."""
    out = []
    _extract(value, None, 0, out)
    return out


def plain_text(spans):
    return "".join([s[0] for s in spans])


def _legacy_prefix(color, style):
    prefix = SECTION + CODES[color] if type(color) is int else ""
    for _, bit, letter in STYLE_BITS:
        if style & bit:
            prefix += SECTION + letter
    return prefix


# Prefixes are a pure function of (color, style), so they are made once per pair, as a caching
# Python writer would.
_PREFIX_CACHE = {}


def to_legacy(spans):
    out = []
    cache = _PREFIX_CACHE
    for text, color, style in spans:
        key = (color, style)
        prefix = cache.get(key)
        if prefix is None:
            prefix = cache[key] = _legacy_prefix(color, style)
        out.append(prefix)
        out.append(text)
    return "".join(out)


_JSON_ESCAPES = {i: "\\u%04x" % i for i in range(0x20)}
_JSON_ESCAPES.update({ord("\\"): "\\\\", ord('"'): '\\"', ord("\n"): "\\n"})


def _color_form(color):
    if type(color) is int:
        return NAMES[color]
    return "#%02x%02x%02x" % color


def span_to_json(span):
    text, color, style = span
    out = '{"text":"' + text.translate(_JSON_ESCAPES) + '"'
    if color is not None:
        out += ',"color":"' + _color_form(color) + '"'
    for key, bit, _ in STYLE_BITS:
        if style & bit:
            out += ',"' + key + '":true'
    return out + "}"


def to_json(spans):
    if not spans:
        return '{"text":""}'
    if len(spans) == 1:
        return span_to_json(spans[0])
    return '[{"text":""},' + ",".join([span_to_json(s) for s in spans]) + "]"


def to_dicts(spans):
    """The list of dicts whose json.dumps(..., separators=(',', ':'), ensure_ascii=False) is to_json."""
    def one(span):
        text, color, style = span
        d = {"text": text}
        if color is not None:
            d["color"] = _color_form(color)
        for key, bit, _ in STYLE_BITS:
            if style & bit:
                d[key] = True
        return d
    if not spans:
        return {"text": ""}
    if len(spans) == 1:
        return one(spans[0])
    return [{"text": ""}] + [one(s) for s in spans]
