"""A pure-Python reader of components as the game reads them: the peer of Runekit.from_component for
arrays and event-rich components.

Lists are a parent and its children; flags may be 0/1 ints; font, insertion and shadow colours are
inherited; click and hover events in either shape are brought into the 1.21.5 shape. A span is a tuple
(text, color, style, extras) with extras a dict shared by the spans that inherit it (or None).
"""
import json
import math

from peers import SECTION, STYLE_BITS, own_color, parse_legacy

CLICK_FIELDS = {"open_url": "url", "run_command": "command", "suggest_command": "command", "change_page": "page",
                "open_file": "path", "copy_to_clipboard": "value"}
AS_GIVEN = ("show_dialog", "custom")


def _integer(v):
    if type(v) is int:
        return v
    if type(v) is str:
        try:
            return int(v)
        except ValueError:
            return None
    return None


def _click(event, old):
    if type(event) is not dict:
        return None
    action = event.get("action")
    if action in AS_GIVEN:
        return json.loads(json.dumps(event))
    field = CLICK_FIELDS.get(action)
    if field is None:
        return None
    value = event.get("value" if old else field)
    if field == "page":
        value = _integer(value)
        if value is None:
            return None
    elif type(value) is not str:
        return None
    return {"action": action, field: value}


def _uuid(v):
    if type(v) is str:
        return v
    if type(v) in (list, tuple) and len(v) == 4 and all(type(i) is int for i in v):
        h = "".join(f"{i & 0xFFFFFFFF:08x}" for i in v)
        return f"{h[:8]}-{h[8:12]}-{h[12:16]}-{h[16:20]}-{h[20:]}"
    return None


def _hover(event, old):
    if type(event) is not dict:
        return None
    action = event.get("action")
    if action == "show_text":
        shown = event.get("contents", event.get("value")) if old else event.get("value")
        if type(shown) not in (str, dict, list, tuple):
            return None
        return {"action": action, "value": json.loads(json.dumps(shown))}
    if action == "show_item":
        item = event.get("contents") if old else event
        if type(item) is str:
            return {"action": action, "id": item, "count": 1}
        if type(item) is not dict or type(item.get("id")) is not str:
            return None
        count = item.get("count")
        out = {"action": action, "id": item["id"], "count": count if type(count) is int else 1}
        components = item.get("components", item.get("tag") if old else None)
        if components is not None:
            out["components"] = json.loads(json.dumps(components))
        return out
    if action == "show_entity":
        entity = event.get("contents") if old else event
        if type(entity) is not dict:
            return None
        kind, uuid = entity.get("type" if old else "id"), _uuid(entity.get("id" if old else "uuid"))
        if type(kind) is not str or uuid is None:
            return None
        out = {"action": action, "id": kind, "uuid": uuid}
        if "name" in entity:
            out["name"] = json.loads(json.dumps(entity["name"]))
        return out
    return None


def _shadow(v):
    if type(v) is int:
        return v & 0xFFFFFFFF if -2**31 <= v <= 0xFFFFFFFF else None
    if type(v) in (list, tuple) and len(v) == 4 and all(type(c) in (int, float) for c in v):
        if any(math.isnan(c) for c in v):
            return None
        r, g, b, a = (math.floor(min(max(c, 0.0), 1.0) * 255 + 0.5) for c in v)
        return a << 24 | r << 16 | g << 8 | b
    return None


def _extras(value, extras):
    font, insertion, shadow = value.get("font"), value.get("insertion"), value.get("shadow_color")
    click = value.get("click_event", value.get("clickEvent"))
    hover = value.get("hover_event", value.get("hoverEvent"))
    if font is None and insertion is None and shadow is None and click is None and hover is None:
        return extras
    out = dict(extras) if extras else {}
    if type(font) is str:
        out["font"] = font
    if type(insertion) is str:
        out["insertion"] = insertion
    if shadow is not None and (argb := _shadow(shadow)) is not None:
        out["shadow_color"] = argb
    if click is not None and (c := _click(click, "click_event" not in value)) is not None:
        out["click_event"] = c
    if hover is not None and (h := _hover(hover, "hover_event" not in value)) is not None:
        out["hover_event"] = h
    return out or None


def _flag(v):
    if v is True or v is False:
        return v
    if type(v) is int and v in (0, 1):
        return v == 1
    return None


def _push_text(text, color, style, extras, out):
    """Codes are read even without a colour, as the game reads them."""
    if not text:
        return
    if SECTION not in text:
        out.append((text, color, style, extras))
        return
    for t, c, s in parse_legacy(text):
        out.append((t, color if c is None else c, s | style, extras))


def _read(value, color, style, extras, out):
    """Appends the value's spans; gives what its children inherit."""
    kind = type(value)
    if kind is str:
        _push_text(value, color, style, extras, out)
    elif kind is list or kind is tuple:
        inherited = (color, style, extras)
        for i, item in enumerate(value):
            if i == 0:
                inherited = _read(item, color, style, extras, out)
            else:
                _read(item, *inherited, out)
        return inherited
    elif kind is dict:
        if len(value) == 1 and "" in value:
            return _read(value[""], color, style, extras, out)
        color = own_color(value, color)
        for key, bit, _ in STYLE_BITS:
            flag = _flag(value.get(key))
            if flag is True:
                style |= bit
            elif flag is False:
                style &= ~bit
        extras = _extras(value, extras)
        text = value.get("text")
        if type(text) is str:
            _read(text, color, style, extras, out)
        key = value.get("translate")
        if type(key) is str:
            out.append((key, color, style, extras))
        extra = value.get("extra")
        if type(extra) is list:
            for item in extra:
                _read(item, color, style, extras, out)
    elif kind is int or kind is float:
        out.append((repr(value), color, style, extras))
    return color, style, extras


def read_game_component(value):
    out = []
    _read(value, None, 0, None, out)
    return out
