"""Components read as the game reads them: arrays, fonts, shadow colours, insertions, events, and back."""
import json
import pathlib
import random
import sys

import pytest

from runekit import Runekit

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[2] / "benchmarks"))
import corpus  # noqa: E402


def look(text):
    return [(s.text, s.color and s.color.to_hex(), s.style.bold, s.style.italic, s.font, s.shadow_color,
             s.insertion, s.click_event, s.hover_event) for s in text.spans()]


def plain(component, **options):
    return [(s.text, s.color and s.color.name, s.style.bold, s.style.italic)
            for s in Runekit.from_component(component, **options).spans()]


@pytest.mark.parametrize("component,expected", [
    # an array is its first element, the others its children
    ([{"text": "", "color": "dark_purple", "italic": True}, "Forged in fire"],
     [("Forged in fire", "dark_purple", False, True)]),
    ([{"text": "A", "color": "red", "extra": ["b"]}, "c"],
     [("A", "red", False, False), ("b", "red", False, False), ("c", "red", False, False)]),
    (({"text": "T", "bold": True}, "u"), [("T", None, True, False), ("u", None, True, False)]),
    ([[], "A"], [("A", None, False, False)]),
    ([None, {"text": "B", "bold": 1}], [("B", None, True, False)]),
    ([[{"text": "x", "color": "gold"}, "y"], "z"], [("x", "gold", False, False), ("y", "gold", False, False),
                                                    ("z", "gold", False, False)]),
    ([], []),
    # flags: a bool or the int 0 or 1
    ({"text": "f", "bold": 1, "italic": 0}, [("f", None, True, False)]),
    ({"text": "f", "bold": 2, "italic": 1.0}, [("f", None, False, False)]),
    # type names the one kind read
    ({"type": "text", "text": "T", "translate": "X"}, [("T", None, False, False)]),
    ({"type": "translatable", "text": "T", "translate": "X"}, [("X", None, False, False)]),
    ({"type": "keybind", "text": "T", "keybind": "key.jump"}, [("key.jump", None, False, False)]),
    ({"type": "selector", "selector": "@p", "extra": ["e"]}, [("@p", None, False, False), ("e", None, False, False)]),
    ({"type": "score", "text": "T"}, []),
    ({"type": "nbt", "nbt": "Items", "block": "0 0 0", "extra": ["e"]}, [("e", None, False, False)]),
    ({"type": "object", "extra": ["o"]}, [("o", None, False, False)]),
    ({"type": "mystery", "text": "T"}, [("T", None, False, False)]),
    ({"nbt": "Items", "interpret": 1, "entity": "@s"}, []),
    # a compound whose only key is empty stands for its value
    ({"": {"text": "w", "color": "aqua"}}, [("w", "aqua", False, False)]),
    ({"": "alone"}, [("alone", None, False, False)]),
    ({"": "ignored", "text": "kept"}, [("kept", None, False, False)]),
])
def test_reads_as_the_game_reads(component, expected):
    assert plain(component) == expected


def test_parse_json_keeps_arrays_side_by_side():
    source = '[{"text":"","color":"dark_purple"},"lore"]'
    assert [s.color for s in Runekit.parse_json(source).spans()] == [None]
    assert [s.color.name for s in Runekit.from_component(json.loads(source)).spans()] == ["dark_purple"]


@pytest.mark.parametrize("value,expected", [
    (-1, 0xFFFFFFFF), (0x80FF0000, 0x80FF0000), (-2147483648, 0x80000000), (0, 0),
    ([1, 0.5, 0, 1], 0xFFFF8000), ([2, -1, 0.2, 0.5], 0x80FF0033), ((1, 1, 1, 0), 0x00FFFFFF),
    (2**32, None), (2**64, None), (-2147483649, None), (True, None), (1.5, None), ([1, 1, 1], None), ([1, 1, 1, True], None),
    ("#FF0000", None), ([1, 1, 1, float("nan")], None),
])
def test_shadow_colors(value, expected):
    span = Runekit.from_component({"text": "s", "shadow_color": value}).spans()[0]
    assert span.shadow_color == expected


CLICKS = [
    ({"click_event": {"action": "open_url", "url": "https://a.b"}}, {"action": "open_url", "url": "https://a.b"}),
    ({"clickEvent": {"action": "open_url", "value": "https://a.b"}}, {"action": "open_url", "url": "https://a.b"}),
    ({"clickEvent": {"action": "run_command", "value": "/spawn"}}, {"action": "run_command", "command": "/spawn"}),
    ({"click_event": {"action": "suggest_command", "command": "/msg "}},
     {"action": "suggest_command", "command": "/msg "}),
    ({"clickEvent": {"action": "change_page", "value": "3"}}, {"action": "change_page", "page": 3}),
    ({"click_event": {"action": "change_page", "page": 7}}, {"action": "change_page", "page": 7}),
    ({"click_event": {"action": "change_page", "page": "x"}}, None),
    ({"click_event": {"action": "change_page", "page": 2.0}}, None),
    ({"clickEvent": {"action": "open_file", "value": "shot.png"}}, {"action": "open_file", "path": "shot.png"}),
    ({"clickEvent": {"action": "copy_to_clipboard", "value": "c"}}, {"action": "copy_to_clipboard", "value": "c"}),
    ({"click_event": {"action": "custom", "id": "my:thing", "payload": {"n": [1, 2]}}},
     {"action": "custom", "id": "my:thing", "payload": {"n": [1, 2]}}),
    ({"click_event": {"action": "open_url"}}, None),
    ({"click_event": {"action": "open_url", "url": 5}}, None),
    ({"click_event": {"action": "explode", "url": "x"}}, None),
    ({"click_event": "open_url"}, None),
    # both shapes present: the snake-case one counts
    ({"clickEvent": {"action": "run_command", "value": "/old"},
      "click_event": {"action": "run_command", "command": "/new"}}, {"action": "run_command", "command": "/new"}),
]

# Long enough that the event's JSON outgrows the room it starts in, with escapes before and after.
LONG_TIP = 'say "hi"\\' + "x" * 300 + "\n" + "y" * 400 + "\u00e9\t"

HOVERS = [
    ({"hover_event": {"action": "show_text", "value": {"text": "tip", "color": "red"}}},
     {"action": "show_text", "value": {"text": "tip", "color": "red"}}),
    ({"hover_event": {"action": "show_text", "value": [{"text": LONG_TIP}, "\"end\""]}},
     {"action": "show_text", "value": [{"text": LONG_TIP}, "\"end\""]}),
    ({"hoverEvent": {"action": "show_text", "contents": ["a", "b"]}}, {"action": "show_text", "value": ["a", "b"]}),
    ({"hoverEvent": {"action": "show_text", "value": "old"}}, {"action": "show_text", "value": "old"}),
    ({"hoverEvent": {"action": "show_text", "contents": 5}}, None),
    ({"hover_event": {"action": "show_item", "id": "minecraft:stone"}},
     {"action": "show_item", "id": "minecraft:stone", "count": 1}),
    ({"hover_event": {"action": "show_item", "id": "minecraft:bow", "count": 2, "components": {"damage": 3}}},
     {"action": "show_item", "id": "minecraft:bow", "count": 2, "components": {"damage": 3}}),
    ({"hoverEvent": {"action": "show_item", "contents": {"id": "minecraft:bow", "count": 4, "tag": "{Damage:3}"}}},
     {"action": "show_item", "id": "minecraft:bow", "count": 4, "components": "{Damage:3}"}),
    ({"hoverEvent": {"action": "show_item", "contents": "minecraft:apple"}},
     {"action": "show_item", "id": "minecraft:apple", "count": 1}),
    ({"hover_event": {"action": "show_item", "count": 2}}, None),
    # before 1.16 the item and the entity were SNBT text under value
    ({"hoverEvent": {"action": "show_item", "value": '{id:"minecraft:stone",Count:3b,tag:{Damage:2}}'}},
     {"action": "show_item", "id": "minecraft:stone", "count": 3, "components": {"Damage": 2}}),
    ({"hoverEvent": {"action": "show_entity", "value": '{type:"minecraft:pig",id:[I;1,2,3,4],name:"Bob"}'}},
     {"action": "show_entity", "id": "minecraft:pig", "uuid": "00000001-0000-0002-0000-000300000004",
      "name": "Bob"}),
    ({"hoverEvent": {"action": "show_item", "value": "{id:"}}, None),
    ({"hover_event": {"action": "show_entity", "id": "minecraft:pig", "uuid": [1, 2, 3, -1], "name": "Bob"}},
     {"action": "show_entity", "id": "minecraft:pig", "uuid": "00000001-0000-0002-0000-0003ffffffff",
      "name": "Bob"}),
    ({"hoverEvent": {"action": "show_entity", "contents": {"type": "minecraft:cow",
                                                           "id": "a1b2c3d4-0000-0000-0000-000000000001"}}},
     {"action": "show_entity", "id": "minecraft:cow", "uuid": "a1b2c3d4-0000-0000-0000-000000000001"}),
    ({"hover_event": {"action": "show_entity", "id": "minecraft:pig", "uuid": [1, 2, 3]}}, None),
    ({"hover_event": {"action": "show_achievement", "value": "x"}}, None),
]


@pytest.mark.parametrize("keys,expected", CLICKS)
def test_click_events_in_one_shape(keys, expected):
    assert Runekit.from_component({"text": "c", **keys}).spans()[0].click_event == expected


@pytest.mark.parametrize("keys,expected", HOVERS)
def test_hover_events_in_one_shape(keys, expected):
    assert Runekit.from_component({"text": "h", **keys}).spans()[0].hover_event == expected


def test_extras_are_inherited_and_replaced_by_children():
    text = Runekit.from_component({
        "text": "a", "font": "minecraft:alt", "insertion": "ins", "shadow_color": -16777216,
        "click_event": {"action": "run_command", "command": "/a"},
        "extra": ["b", {"text": "c", "font": "minecraft:uniform", "insertion": "other",
                        "click_event": {"action": "nonsense"}}],
    })
    fonts = [(s.text, s.font, s.insertion, s.shadow_color, s.click_event["command"]) for s in text.spans()]
    assert fonts == [("a", "minecraft:alt", "ins", 0xFF000000, "/a"), ("b", "minecraft:alt", "ins", 0xFF000000, "/a"),
                     ("c", "minecraft:uniform", "other", 0xFF000000, "/a")]


def test_specified_readers_set_none_of_the_new_properties():
    for text in (Runekit.parse("§cA§lB"), Runekit.parse_json('{"text":"x","font":"minecraft:alt","insertion":"i"}'),
                 Runekit.parse_legacy("&cA", char="&"), Runekit().span("x").bold().build()):
        for s in text.spans():
            assert (s.font, s.shadow_color, s.insertion, s.click_event, s.hover_event) == (None,) * 5


def test_getters_give_a_new_object_every_time():
    span = Runekit.from_component({"text": "x", "click_event": {"action": "custom", "id": "a", "payload": [1]}}).spans()[0]
    first = span.click_event
    first["payload"].append(2)
    assert span.click_event == {"action": "custom", "id": "a", "payload": [1]}
    assert span.click_event is not span.click_event


def test_unsupported_types_inside_a_read_event_raise():
    with pytest.raises(TypeError, match=r"unsupported type 'bytes' at component\['hoverEvent'\]\['contents'\]\[1\]"):
        Runekit.from_component({"text": "x", "hoverEvent": {"action": "show_text", "contents": ["a", b"b"]}})
    with pytest.raises(TypeError, match="unsupported key type 'int'"):
        Runekit.from_component({"text": "x", "click_event": {"action": "custom", 1: "x"}})


# An int too long to write as digits fails wherever a component holds it, as json.dumps fails on it.
@pytest.mark.parametrize("keys", [
    {"shadow_color": 10**5000},
    {"click_event": {"action": "change_page", "page": 10**5000}},
    {"hover_event": {"action": "show_item", "id": "x", "count": 10**5000}},
    {"hover_event": {"action": "show_entity", "id": "x", "uuid": [1, 2, 3, 10**5000]}},
])
def test_ints_too_long_for_digits_raise(keys):
    with pytest.raises(ValueError, match="Exceeds the limit"):
        Runekit.from_component({"text": "h", **keys})


# Values an event leaves unread: beside what it reads, in an event it drops, under the old key beside the
# new one, inside an old event's contents, and after the part of a value that dropped it.
UNREAD_IN_EVENTS = [
    ({"click_event": {"action": "open_url", "url": "u", "more": b"b"}}, r"type 'bytes' at component\['click_event'\]\['more'\]"),
    ({"click_event": {"action": "open_url", "url": "u", 1: "x"}}, r"key type 'int' at component\['click_event'\]"),
    ({"hover_event": {"action": "show_text", "value": "t", "uuid": [b"b"]}},
     r"type 'bytes' at component\['hover_event'\]\['uuid'\]\[0\]"),
    ({"hover_event": {"action": "explode", "value": {"k": b"b"}}},
     r"type 'bytes' at component\['hover_event'\]\['value'\]\['k'\]"),
    ({"hover_event": [b"b"]}, r"type 'bytes' at component\['hover_event'\]\[0\]"),
    ({"click_event": {"action": "open_url", "url": "u"}, "clickEvent": {"value": b"b"}},
     r"type 'bytes' at component\['clickEvent'\]\['value'\]"),
    ({"hoverEvent": {"action": "show_item", "contents": {"id": "a", "more": [b"b"]}}},
     r"type 'bytes' at component\['hoverEvent'\]\['contents'\]\['more'\]\[0\]"),
    ({"hover_event": {"action": "show_entity", "id": "p", "uuid": [1, "x", b"b", 4]}},
     r"type 'bytes' at component\['hover_event'\]\['uuid'\]\[2\]"),
    ({"hover_event": {"action": "show_item", "id": "a", "count": [b"b"]}},
     r"type 'bytes' at component\['hover_event'\]\['count'\]\[0\]"),
]


@pytest.mark.parametrize("keys,message", UNREAD_IN_EVENTS)
def test_what_an_event_leaves_unread_is_still_checked(keys, message):
    with pytest.raises(TypeError, match=r"^unsupported " + message + "$"):
        Runekit.from_component({"text": "x", **keys})


def nested_list(depth):
    value = "x"
    for _ in range(depth):
        value = [value]
    return value


@pytest.mark.parametrize("event", [
    lambda p: {"hover_event": {"action": "show_text", "value": p}},
    lambda p: {"click_event": {"action": "open_url", "url": "u", "more": p}},
    lambda p: {"click_event": {"action": "explode", "url": p}},
    lambda p: {"click_event": {"action": "open_url", "url": "u"}, "clickEvent": {"value": p}},
    lambda p: {"hoverEvent": {"action": "show_item", "contents": {"id": "a", "tag": p}}},
    lambda p: {"hoverEvent": {"action": "show_entity", "contents": {"type": "a", "id": "u", "more": p}}},
], ids=["read", "beside", "dropped", "old-beside-new", "contents", "contents-unread"])
def test_events_near_the_depth_limit_read_as_the_checked_route_reads_them(event):
    def outcome(component, lang):
        try:
            return [(s.text, s.click_event, s.hover_event) for s in Runekit.from_component(component, lang=lang).spans()]
        except ValueError as e:
            return str(e)

    outcomes = []
    for depth in range(6):  # the limit falls inside this range for every event
        component = {"text": "x", **event(nested_list(depth))}
        for _ in range(61):
            component = {"text": "", "extra": [component]}
        outcomes.append(outcome(component, None))
        assert outcomes[-1] == outcome(component, {}), depth  # a lang reads every value through the tree
    assert outcomes[0] != outcomes[-1] == "component nested deeper than 127 levels"


def test_a_shown_text_is_read_apart_from_the_spans_around_it():
    text = Runekit.from_component({"text": "a", "color": "red", "extra": [
        {"text": "b", "hover_event": {"action": "show_text", "value": [
            "§ltip ", {"text": "more", "color": "blue", "click_event": {"action": "open_url", "url": "u"},
                       "hover_event": {"action": "show_text", "value": "inner"}}]}},
        {"text": "c", "bold": True}]})
    assert text.to_html() == ('<span style="color:#FF5555">a</span><span style="color:#FF5555" title="tip more">b</span>'
                              '<span style="color:#FF5555;font-weight:bold">c</span>')


def test_compact_merges_only_equal_looks_and_concat_keeps_them():
    linked = {"text": "b", "click_event": {"action": "open_url", "url": "https://x"}}
    text = Runekit.from_component({"text": "", "extra": ["a", linked, dict(linked, text="c"), "d"]})
    assert [s.text for s in text.compact().spans()] == ["a", "bc", "d"]
    joined = text.concat(Runekit.from_component({"text": "e", "font": "minecraft:alt"}))
    assert [s.font for s in joined.spans()][-1] == "minecraft:alt"
    assert [s.click_event for s in joined.spans()] == [s.click_event for s in text.spans()] + [None]


def test_to_component_shape():
    text = Runekit.from_component({"text": "Hi", "color": "#00FF88", "bold": True, "font": "minecraft:alt",
                                   "shadow_color": 0xFF000000, "insertion": "i",
                                   "click_event": {"action": "change_page", "page": 2},
                                   "hover_event": {"action": "show_text", "value": "t"}})
    assert text.to_component() == {"text": "", "extra": [{
        "text": "Hi", "color": "#00FF88", "bold": True, "font": "minecraft:alt", "shadow_color": -16777216,
        "insertion": "i", "click_event": {"action": "change_page", "page": 2},
        "hover_event": {"action": "show_text", "value": "t"}}]}
    assert text.to_component(legacy_events=True)["extra"][0]["clickEvent"] == {"action": "change_page", "value": "2"}
    assert text.to_component(legacy_events=True)["extra"][0]["hoverEvent"] == {"action": "show_text", "contents": "t"}
    assert Runekit().to_component() == {"text": ""}
    assert list(Runekit.parse("§cA").to_component()["extra"][0]) == ["text", "color"]


def looks(text):
    return look(text.compact())


@pytest.mark.parametrize("legacy_events", [False, True])
def test_to_component_reads_back_over_the_corpus(legacy_events):
    rng = random.Random(corpus.SEED)
    sources = [corpus.component(rng) for _ in range(300)]
    extras = [dict(c, font="minecraft:alt") for c in [{"text": "f"}]] + [{"text": "x", **k} for k, _ in CLICKS + HOVERS]
    for value in [json.loads(s) for s in sources] + extras:
        text = Runekit.from_component(value)
        if "§" in text.plain_text():
            continue
        back = Runekit.from_component(text.to_component(legacy_events=legacy_events))
        assert looks(back) == looks(text), value


@pytest.mark.parametrize("component,expected", [
    ({"text": "site", "click_event": {"action": "open_url", "url": "https://example.com/?a=1&b=2"}},
     '<a href="https://example.com/?a=1&amp;b=2" rel="nofollow noopener">site</a>'),
    ({"text": "site", "color": "red", "clickEvent": {"action": "open_url", "value": "HTTP://EX.COM"}},
     '<a href="HTTP://EX.COM" rel="nofollow noopener"><span style="color:#FF5555">site</span></a>'),
    ({"text": "x", "click_event": {"action": "open_url", "url": "javascript:alert(1)"}}, "x"),
    ({"text": "x", "click_event": {"action": "run_command", "command": "/op me"}}, "x"),
    ({"text": "x", "hover_event": {"action": "show_text", "value": ["<b>", {"text": "\"hi\"\n2"}]}},
     '<span title="&lt;b&gt;&quot;hi&quot;&#10;2">x</span>'),
    ({"text": "a\nb"}, "a<br>b"),
])
def test_html_links_titles_and_line_breaks(component, expected):
    assert Runekit.from_component(component).to_html() == expected


@pytest.mark.parametrize("source,expected", [
    ("§gGold§hQ§iI§jJ", [("Gold", "#DDD605"), ("Q", "#E3D4D1"), ("I", "#CECACA"), ("J", "#443A3B")]),
    ("§mM§nN§pP§qQ§sS§tT§uU§vV", [("M", "#971607"), ("N", "#B4684D"), ("P", "#DEB12D"), ("Q", "#47A036"),
                                 ("S", "#2CBAA8"), ("T", "#21497B"), ("U", "#9A5CC6"), ("V", "#EB7114")]),
    ("§l§MBold§cR", [("Bold", "#971607"), ("R", "#FF5555")]),
    ("§aA§kB", [("A", "#55FF55"), ("B", "#55FF55")]),
])
def test_bedrock_colours(source, expected):
    text = Runekit.parse_legacy(source, bedrock=True)
    assert [(s.text, s.color.to_hex()) for s in text.spans()] == expected
    assert not any(s.style.bold or s.style.strikethrough or s.style.underlined for s in text.spans())
    assert [s.style.obfuscated for s in text.spans()][-1] == source.endswith("§kB")


def test_bedrock_off_reads_as_before():
    assert [s.style.strikethrough for s in Runekit.parse_legacy("§mX").spans()] == [True]
    assert Runekit.parse_legacy("&gX", char="&").plain_text() == "&gX"
    assert Runekit.parse_legacy("&gX", char="&", bedrock=True).plain_text() == "X"


def shared(levels, leaf):
    for _ in range(levels):
        leaf = [leaf, leaf]
    return leaf


@pytest.mark.parametrize("component", [
    shared(40, {"text": "A" * 1000}),
    {"text": "", "extra": shared(40, "")},
    {"text": "x", "hover_event": {"action": "show_text", "value": shared(40, "tip")}},
], ids=["texts", "empty-parts", "hover"])
@pytest.mark.parametrize("lang", [None, {}])
def test_shared_parts_are_refused_before_they_expand(component, lang):
    with pytest.raises(ValueError, match=r"^component expands to more than 256 MiB of text$"):
        Runekit.from_component(component, lang=lang)


def test_shared_parts_within_the_budget_are_read():
    assert len(Runekit.from_component(shared(12, {"text": "ab"})).plain_text()) == 2 * 2**12
