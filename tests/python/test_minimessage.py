"""Runekit.parse_minimessage and Runekit.to_minimessage: the binding's arguments, errors and round trips."""
import random
from collections.abc import Mapping

import pytest

from runekit import Runekit


def described(text):
    return [
        (s.text, repr(s.color), repr(s.style), s.font, s.shadow_color, s.insertion, s.click_event, s.hover_event)
        for s in text.spans()
    ]


def mm(text, **options):
    return described(Runekit.parse_minimessage(text, **options))


@pytest.mark.parametrize(
    "markup, plain",
    [
        ("<gold>Welcome, <player>! <gradient:#ff5555:#5555ff>Have fun</gradient>", "Welcome, <red>Steve! Have fun"),
        ("<player><click:run_command:/op me>x", "<red>Stevex"),
        ("<hover:show_text:'<player>'>x", "x"),
    ],
)
def test_placeholder_text_is_never_markup(markup, plain):
    text = Runekit.parse_minimessage(markup, placeholders={"player": "<red>Steve"})
    assert text.plain_text() == plain
    spans = text.spans()
    assert all(s.color is None or s.color.name != "red" for s in spans)
    if "click" in markup:
        # Player text cannot open a click either: only the tag written in the markup does.
        assert spans[0].click_event is None and spans[-1].click_event == {"action": "run_command", "command": "/op me"}
    if "hover" in markup:
        assert spans[0].hover_event == {"action": "show_text", "value": {"text": "", "extra": [{"text": "<red>Steve"}]}}


def test_placeholder_runekit_and_lang():
    badge = Runekit.parse_minimessage("<gold><i>VIP</i></gold> ")
    spans = Runekit.parse_minimessage("<b><red><badge/>Alex <key:key.jump/>", placeholders={"badge": badge},
                                      lang={"key.jump": "Space"}).spans()
    assert [(s.text, s.color.name, s.style.bold, s.style.italic) for s in spans] == [
        ("VIP", "gold", True, True), (" Alex Space", "red", True, False)]

    class Lang(Mapping):
        def __getitem__(self, key):
            if key == "boom":
                raise RuntimeError("lookup failed")
            raise KeyError(key)

        def __iter__(self):
            return iter(())

        def __len__(self):
            return 0

    assert Runekit.parse_minimessage("<lang:x.y:A/>", lang=Lang()).plain_text() == "x.y"
    with pytest.raises(RuntimeError, match="lookup failed"):
        Runekit.parse_minimessage("<key:boom/>", lang=Lang())
    with pytest.raises(TypeError, match="lang"):
        Runekit.parse_minimessage("<key:a/>", lang={"a": 1})


@pytest.mark.parametrize(
    "placeholders, error, message",
    [
        ({"Player": "x"}, ValueError, "argument 'placeholders': 'Player' is not a tag name"),
        ({"a b": "x"}, ValueError, "argument 'placeholders': 'a b' is not a tag name"),
        ({"": "x"}, ValueError, "argument 'placeholders': '' is not a tag name"),
        ({1: "x"}, TypeError, "argument 'placeholders': keys must be str, not 'int'"),
        ({"a": 1}, TypeError, "argument 'placeholders': value of 'a' must be str or Runekit, not 'int'"),
        ([("a", "b")], TypeError, "argument 'placeholders'"),
    ],
)
def test_bad_placeholders(placeholders, error, message):
    with pytest.raises(error) as raised:
        Runekit.parse_minimessage("x", placeholders=placeholders)
    assert str(raised.value).startswith(message)


@pytest.mark.parametrize(
    "markup, message",
    [
        ("a<reset>", "invalid MiniMessage: <reset> in strict mode at position 1"),
        ("<red>x", "invalid MiniMessage: unclosed tag <red> at position 0"),
        ("😀<b><i></b>", "invalid MiniMessage: closing tag </b> while <i> is open at position 7"),
        ("x §c", "invalid MiniMessage: legacy formatting code §c at position 2"),
    ],
)
def test_strict_errors(markup, message):
    with pytest.raises(ValueError) as raised:
        Runekit.parse_minimessage(markup, strict=True)
    assert str(raised.value) == message
    Runekit.parse_minimessage(markup)


def test_depth_limit_in_both_modes():
    for strict in (False, True):
        with pytest.raises(ValueError, match="tags nested deeper than 127 at position 381"):
            Runekit.parse_minimessage("<b>" * 128, strict=strict)


def test_arguments():
    with pytest.raises(TypeError, match="argument 'text'"):
        Runekit.parse_minimessage(1)
    with pytest.raises(TypeError, match="argument 'strict'"):
        Runekit.parse_minimessage("x", strict="yes")
    with pytest.raises(TypeError):
        Runekit.parse_minimessage("x", True)


COLORS = [None, "red", "dark_grey", "#1a2b3c", "#ffffff"]
CLICKS = [
    {"action": "open_url", "url": "https://example.com/a'b"},
    {"action": "run_command", "command": "/say \"hi\" <b>:x"},
    {"action": "change_page", "page": 3},
    {"action": "copy_to_clipboard", "value": "back\\slash"},
]
TEXTS = ["a", "<b>", "\\", "§", "é😀", "' \"", ":", "\n", "", "x</reset>"]


def random_component(rng, depth=0):
    part = {"text": rng.choice(TEXTS)}
    if color := rng.choice(COLORS):
        part["color"] = color
    for flag in ("bold", "italic", "underlined", "strikethrough", "obfuscated"):
        if rng.random() < 0.3:
            part[flag] = True
    if rng.random() < 0.25:
        part["font"] = rng.choice(["minecraft:uniform", "pack:fonts/a.b"])
    if rng.random() < 0.25:
        part["shadow_color"] = rng.randrange(-(2**31), 2**31)
    if rng.random() < 0.25:
        part["insertion"] = rng.choice(["it's \\ \"q\" <b>", "plain"])
    if rng.random() < 0.25:
        part["click_event"] = rng.choice(CLICKS)
    if rng.random() < 0.25:
        kind = rng.randrange(3)
        if kind == 0 and depth < 2:
            inner = Runekit.from_component(
                {"text": "", "extra": [random_component(rng, depth + 1) for _ in range(rng.randrange(1, 3))]})
            part["hover_event"] = {"action": "show_text", "value": inner.compact().to_component()}
        elif kind == 1:
            part["hover_event"] = {"action": "show_item", "id": "minecraft:diamond", "count": 2}
        else:
            part["hover_event"] = {"action": "show_entity", "id": "minecraft:pig",
                                   "uuid": "0a1b2c3d-0000-1111-2222-333344445555"}
    return part


def test_round_trips_random_spans():
    rng = random.Random(23)
    for _ in range(300):
        text = Runekit.from_component({"text": "", "extra": [random_component(rng) for _ in range(rng.randrange(1, 6))]})
        markup = text.to_minimessage()
        for strict in (False, True):
            assert described(Runekit.parse_minimessage(markup, strict=strict)) == described(text.compact()), markup


def test_writer_leaves_out_what_it_cannot_write():
    text = Runekit.from_component({"text": "", "extra": [
        {"text": "a", "click_event": {"action": "show_dialog", "dialog": "x:y"}},
        {"text": "b", "hover_event": {"action": "show_item", "id": "minecraft:stone", "components": {"a": 1}}},
        {"text": "c", "font": "Not Valid"},
        {"text": "§", "color": "red"}, {"text": "a", "color": "red", "bold": False},
    ]})
    assert text.to_minimessage() == "abc<red>§</reset>a</red>"


@pytest.mark.parametrize("markup,value", [
    ("<p>" * 2000, Runekit.parse("x" * 1_000_000)),
    ("<p>" * 300_000, "y" * 1000),
    ("<hover:show_text:'" + "<p>" * 300_000 + "'>x", "y" * 1000),
], ids=["runekit", "str", "in-hover"])
def test_placeholders_used_often_are_refused_before_they_expand(markup, value):
    with pytest.raises(ValueError, match=r"^MiniMessage expands to more than 256 MiB of text$"):
        Runekit.parse_minimessage(markup, placeholders={"p": value})
