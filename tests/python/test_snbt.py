"""Runekit.parse_snbt and Runekit.from_nbt: components in the game's SNBT and network NBT forms, read as
from_component reads the same values."""
import array
import json
import pathlib
import random
import struct
import sys

import pytest

from runekit import Runekit

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[2] / "benchmarks"))
import corpus  # noqa: E402


def nbt_string(text):
    """A string in modified UTF-8 after its two-byte length: U+0000 as C0 80, a character past U+FFFF as
    its two UTF-16 surrogates, three bytes each."""
    units = text.encode("utf-16-be")
    data = b"".join(chr(u).encode("utf-8", "surrogatepass") for u in struct.unpack(f">{len(units) // 2}H", units))
    data = data.replace(b"\x00", b"\xc0\x80")
    return struct.pack(">H", len(data)) + data


def nbt_payload(value):
    """The payload and tag type of a Python value as the game sends it: str, int (as int), float (as
    double), list of one type, dict."""
    if isinstance(value, str):
        return 8, nbt_string(value)
    if isinstance(value, int):
        return 3, struct.pack(">i", value)
    if isinstance(value, float):
        return 6, struct.pack(">d", value)
    if isinstance(value, list):
        tags = [nbt_payload(v) for v in value]
        tag = tags[0][0] if tags else 0
        return 9, bytes([tag]) + struct.pack(">i", len(tags)) + b"".join(p for _, p in tags)
    body = b""
    for key, v in value.items():
        tag, payload = nbt_payload(v)
        body += bytes([tag]) + nbt_string(key) + payload
    return 10, body + b"\x00"


def nbt(value):
    tag, payload = nbt_payload(value)
    return bytes([tag]) + payload


# Each SNBT text and the Python value it stands for.
SAME_AS_FROM_COMPONENT = [
    ('{text:"Hi",color:"red",extra:[" there",{text:"!",color:gold}]}',
     {"text": "Hi", "color": "red", "extra": [" there", {"text": "!", "color": "gold"}]}),
    ("'plain §ccoded'", "plain §ccoded"),
    ('["a",{text:"b",color:"#FF8800"},[c,d]]', ["a", {"text": "b", "color": "#FF8800"}, ["c", "d"]]),
    ("{translate:'%s and %s',with:[1.5f,[B;1b,-2b]]}", {"translate": "%s and %s", "with": [1.5, [1, -2]]}),
    ("{translate:'%s %s %s',with:[0.1f,0xFFub,3000000000L]}",
     {"translate": "%s %s %s", "with": [0.10000000149011612, -1, 3000000000]}),
    ("{score:{name:'@p',objective:o,value:'12'},extra:[{selector:'@a'},{keybind:key.jump}]}",
     {"score": {"name": "@p", "objective": "o", "value": "12"}, "extra": [{"selector": "@a"}, {"keybind": "key.jump"}]}),
    ('{"":"x",text:\'é😀\\u00e9\\U0001F600\'}', {"": "x", "text": "é😀é😀"}),
]


@pytest.mark.parametrize("snbt,value", SAME_AS_FROM_COMPONENT)
def test_snbt_reads_as_from_component(snbt, value):
    assert Runekit.parse_snbt(snbt).to_json() == Runekit.from_component(value).to_json()


# Values whose lists hold one type each, as NBT lists do.
@pytest.mark.parametrize("value", [
    {"text": "Hi", "color": "red", "extra": [{"text": " there"}, {"text": "!", "color": "gold"}]},
    "plain §ccoded",
    ["a", "b§cc"],
    {"translate": "%s, %s", "with": [[1, -2], [0.5, 1e+100]]},
    {"text": "é😀", "extra": [{"score": {"value": 12}}, {"selector": "@a"}]},
])
def test_nbt_reads_as_from_component(value):
    assert Runekit.from_nbt(nbt(value)).to_json() == Runekit.from_component(value).to_json()


def test_lang_is_looked_up_as_from_component():
    lang = {"greet": "Hello %s", "key.jump": "Space"}
    snbt = "{translate:greet,with:[{keybind:'key.jump'}]}"
    value = {"translate": "greet", "with": [{"keybind": "key.jump"}]}
    assert Runekit.parse_snbt(snbt, lang=lang).plain_text() == "Hello Space"
    assert Runekit.from_nbt(nbt(value), lang=lang).plain_text() == "Hello Space"

    class Failing(dict):
        def __getitem__(self, key):
            raise LookupError(key)

    with pytest.raises(LookupError):
        Runekit.parse_snbt(snbt, lang=Failing())
    with pytest.raises(TypeError, match="argument 'lang'"):
        Runekit.from_nbt(nbt(value), lang=["not", "a", "mapping"])


@pytest.mark.parametrize("text,message", [
    ("", "expected a value at position 0"),
    ("{text:'Hi'", "expected ',' or '}' at position 10"),
    ("'😀é\\q'", "invalid escape at position 4"),
    ('"\\N{SNOWMAN}"', "unsupported escape \\N{...} at position 1"),
    ("bool(1)", "unsupported operation at position 0"),
    ("[B;300]", "number out of range at position 3"),
    ("[" * 128, "nested deeper than 127 levels at position 127"),
])
def test_snbt_errors_name_the_position_in_characters(text, message):
    with pytest.raises(ValueError) as info:
        Runekit.parse_snbt(text)
    assert str(info.value) == "invalid SNBT: " + message


@pytest.mark.parametrize("data,message", [
    (b"", "truncated tag type at byte 0"),
    (b"\x0d", "unknown tag type 13 at byte 0"),
    (b"\x08\x00\x05Hi", "truncated string at byte 1"),
    (b"\x07\x7f\xff\xff\xff", "truncated byte array at byte 1"),
    (b"\x09\x03\xff\xff\xff\xff", "negative length -1 at byte 2"),
    (b"\x08\x00\x03\xed\xa0\xbd", "invalid string at byte 3"),
    (b"\x08\x00\x01a!", "trailing bytes at byte 4"),
    (b"\x09" + b"\x09\x00\x00\x00\x01" * 127 + b"\x00" * 5, "nested deeper than 127 levels at byte 636"),
])
def test_nbt_errors_name_what_and_the_byte(data, message):
    with pytest.raises(ValueError) as info:
        Runekit.from_nbt(data)
    assert str(info.value) == "invalid NBT: " + message


def test_modified_utf8_strings():
    # U+0000 as C0 80, and U+1F600 as the surrogates D83D DE00 in three bytes each.
    data = b"\x08\x00\x0a" + b"a\xc0\x80\xed\xa0\xbd\xed\xb8\x80b"
    assert Runekit.from_nbt(data).plain_text() == "a\x00😀b"


def test_any_contiguous_buffer_is_data():
    data = nbt({"text": "Hi", "color": "gold"})
    for given in (data, bytearray(data), memoryview(data), array.array("B", data), memoryview(b"xx" + data)[2:]):
        assert Runekit.from_nbt(given).to_legacy() == "§6Hi"
    for given in ("\x08\x00\x00", memoryview(data * 2)[::2], None):
        with pytest.raises(TypeError, match="^argument 'data': '.*' object cannot be converted to 'PyBuffer'$"):
            Runekit.from_nbt(given)
    with pytest.raises(TypeError, match="^argument 'text': 'bytes' object cannot be converted to 'PyString'$"):
        Runekit.parse_snbt(b"{}")


def looks(text):
    return [(s.text, s.color and s.color.to_hex(), s.style.bold, s.style.italic, s.style.underlined,
             s.style.strikethrough, s.style.obfuscated, s.font, s.shadow_color, s.insertion, s.click_event,
             s.hover_event) for s in text.compact().spans()]


# Everything a span may carry, events with nested data included.
CARRIED = [
    {"text": "f", "font": "minecraft:alt", "shadow_color": -16777216, "insertion": "ins", "obfuscated": True},
    {"text": "u", "click_event": {"action": "open_url", "url": "https://a.b/?q=\"x\"&y='z'"}},
    {"text": "p", "click_event": {"action": "change_page", "page": 7}, "strikethrough": True},
    {"text": "c", "click_event": {"action": "custom", "id": "my:thing", "payload": {"n": [1, -2], "s": "t"}}},
    {"text": "h", "hover_event": {"action": "show_text", "value": [{"text": "tip", "color": "red"}, "\n2"]}},
    {"text": "i", "hover_event": {"action": "show_item", "id": "minecraft:bow", "count": 2,
                                  "components": {"damage": 3, "name": "x", "lore": [0.5, 1e+100]}}},
    {"text": "e", "hover_event": {"action": "show_entity", "id": "minecraft:pig", "uuid": [1, 2, 3, -1],
                                  "name": {"text": "Bob"}}},
    {"text": "", "extra": ["tab\there", {"text": "€😀", "color": "#00FF88", "underlined": True}]},
]


def test_to_snbt_reads_back_over_the_corpus():
    rng = random.Random(corpus.SEED)
    for value in [json.loads(corpus.component(rng)) for _ in range(300)] + CARRIED:
        text = Runekit.from_component(value)
        if "§" in text.plain_text():
            continue  # a code in a text is read as a code, as the game does
        assert looks(Runekit.parse_snbt(text.to_snbt())) == looks(text), value


def test_to_snbt_form():
    text = Runekit.from_component({"text": "Hi \"you\"", "color": "#00FF88", "bold": True, "shadow_color": -1,
                                   "click_event": {"action": "run_command", "command": "/spawn"}})
    assert text.to_snbt() == ('{text:"",extra:[{text:"Hi \\"you\\"",color:"#00FF88",bold:1b,shadow_color:-1,'
                              'click_event:{action:"run_command",command:"/spawn"}}]}')
    assert Runekit().to_snbt() == '{text:""}'
