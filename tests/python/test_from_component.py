"""Runekit.from_component: components as json.loads gives them, read as the game shows them."""
import enum
import json
import math
import pathlib
import random
import sys
from collections.abc import Mapping

import pytest

from runekit import Runekit

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[2] / "benchmarks"))
import corpus  # noqa: E402

S = "\u00a7"


def described(text):
    return [(s.text, repr(s.color), repr(s.style)) for s in text.spans()]


def legacy(component, **options):
    return Runekit.from_component(component, **options).to_legacy()


def strings(value):
    if isinstance(value, str):
        yield value
    elif isinstance(value, list):
        for item in value:
            yield from strings(item)
    elif isinstance(value, dict):
        for item in value.values():
            yield from strings(item)


def codes_without_colour(text):
    """Codes that parse_json keeps as text and from_component reads."""
    return S in text and not any(s.color for s in Runekit.parse(text).spans())


SPEC_COMPONENTS = [
    '"Hello"', '{"text":"A","color":"red","extra":[{"text":"B","bold":true},"C"]}',
    '["a",{"text":"b","bold":true},"c"]', '{"text":"A","bold":true,"extra":[{"text":"B","bold":false}]}',
    '{"text":"x","color":"#FF5555"}', '{"text":"x","color":"grey","extra":[{"text":"y","color":"reset"}]}',
    '{"text":"A","color":"gold","extra":[{"text":"B","color":"nope"}]}', '{"text":""}',
    '{"translate":"some.key","color":"blue"}', '{"extra":["B"],"translate":"k","text":"A"}', '{"text":5}',
    '{"bold":"true","text":"A"}', "null", "[]", "{}", '{"text":"a","text":"b"}', '{"text":"§cRed §lBold"}',
    '{"text":"plain §cred","bold":true}', '{"text":"§9A§rB","color":"gold","italic":true}',
    '{"text":"§cA","color":"blue"}', '{"text":"a","hoverEvent":{"action":"show_text","contents":[1,2.5,null]}}',
]


def has_component_array(value, in_component=True):
    """Whether a list stands where a component is read: the game reads those as a parent and its children."""
    if isinstance(value, list):
        return in_component or any(has_component_array(e) for e in value)
    if isinstance(value, dict):
        return any(has_component_array(v, False) for k, v in value.items() if k in ("extra", "with"))
    return False


def test_reads_like_parse_json_over_a_corpus():
    rng = random.Random(corpus.SEED)
    sources = SPEC_COMPONENTS + [corpus.component(rng) for _ in range(400)]
    sources += [corpus.wide_component(3000), corpus.deep_component()]
    compared = 0
    for source in sources:
        value = json.loads(source)
        if any(codes_without_colour(s) for s in strings(value)) or has_component_array(value):
            continue
        assert described(Runekit.from_component(value)) == described(Runekit.parse_json(source)), source
        compared += 1
    assert compared > 250


@pytest.mark.parametrize("component,options,expected", [
    # translate: lang, else a str fallback, else the key; %s, %N$s and %% in the template
    ({"translate": "greet", "with": ["A", "B"]}, {"lang": {"greet": "%2$s, %1$s and %s%s %% %d"}},
     "B, A and AB % %d"),
    ({"translate": "k %s", "fallback": "fb %s", "with": ["x"]}, {}, "fb x"),
    ({"translate": "k %s", "fallback": "fb %s", "with": ["x"]}, {"lang": {"k %s": "lang %s"}}, "lang x"),
    ({"translate": "k %s", "fallback": 5, "with": ["x"]}, {}, "k x"),
    ({"translate": "%s %s %3$s"}, {}, "  "),
    # arguments inherit the translation's settings; a code reaches no further than its literal piece
    ({"translate": f"{S}c<%s>", "italic": True, "with": [{"text": "a", "bold": True}]}, {}, "§c§o<§l§oa§o>"),
    ({"translate": "t", "color": "aqua", "with": [{"text": "w"}]}, {"lang": {"t": "[%s]"}}, "§b[§bw§b]"),
    # shown values: only without text or translate, the first present with its type wins, taken as they are
    ({"score": {"name": "@p", "objective": "o", "value": 12}, "selector": "@a"}, {}, "12"),
    ({"score": {"value": f"{S}c7"}}, {}, "§c7"),
    ({"score": {"value": True}, "selector": "@a"}, {}, ""),
    ({"score": "7", "selector": f"{S}l@a"}, {}, "§l@a"),
    ({"selector": ["@a"], "keybind": "key.jump"}, {"lang": {"key.jump": "Space"}}, "Space"),
    ({"keybind": "key.jump"}, {}, "key.jump"),
    ({"text": "T", "keybind": "key.jump"}, {}, "T"),
    ({"nbt": "Items", "block": "0 0 0"}, {}, ""),
    # format codes are read without a colour; tuples count as lists
    ({"text": f"{S}lHi"}, {}, "§lHi"),
    (("a", ["b", ("c",)]), {}, "abc"),
])
def test_game_rules(component, options, expected):
    assert legacy(component, **options) == expected


def test_format_codes_give_styled_spans():
    (span,) = Runekit.from_component({"text": f"{S}lHi"}).spans()
    assert span.text == "Hi" and span.style.bold and span.color is None
    assert Runekit.parse_json(json.dumps({"text": f"{S}lHi"})).plain_text() == f"{S}lHi"


class Level(enum.IntEnum):
    HIGH = 3


class Ratio(float):
    def __repr__(self):
        return "ratio"


NUMBERS = [0, -7, 2**64, -(10**40), Level.HIGH, 1.0, -0.0, 1e16, 1.5e-7, 0.1, 1e22, 5e-324, Ratio(2.5),
           math.inf, -math.inf, math.nan, True, False]


@pytest.mark.parametrize("value", NUMBERS, ids=repr)
def test_numbers_and_booleans_are_text_as_json_dumps_writes_them(value):
    assert Runekit.from_component(value).plain_text() == json.dumps(value)
    assert Runekit.from_component({"extra": [value], "color": "red"}).to_legacy() == "§c" + json.dumps(value)
    expected = "" if isinstance(value, bool) else json.dumps(value)
    assert Runekit.from_component({"score": {"value": value}}).plain_text() == expected


@pytest.mark.parametrize("component", [None, [None, {"text": None}], {"translate": ""}, {"nbt": "Items"}, {}])
def test_nothing_to_show(component):
    assert Runekit.from_component(component).spans() == []


@pytest.mark.parametrize("component,message", [
    (b"x", "unsupported type 'bytes' at component"),
    ({"extra": ["a", "b", b"x"]}, "unsupported type 'bytes' at component['extra'][2]"),
    ([{"text": "a"}, {"text": "b", 1: "x"}], "unsupported key type 'int' at component[1]"),
    ({"color": object()}, "unsupported type 'object' at component['color']"),
    ({"with": [{1.5}]}, "unsupported type 'set' at component['with'][0]"),
    ({"score": {"value": b"1"}}, "unsupported type 'bytes' at component['score']['value']"),
    ({"score": {("name",): "@p"}}, "unsupported key type 'tuple' at component['score']"),
    ({"extra": [{"extra": ({"text": "a", "bold": 1j},)}]}, "unsupported type 'complex' at component['extra'][0]['extra'][0]['bold']"),
])
def test_unsupported_values_name_where_they_are(component, message):
    with pytest.raises(TypeError) as info:
        Runekit.from_component(component)
    assert str(info.value) == message


def test_keys_it_does_not_read_are_not_looked_at():
    component = {"text": "a", "tëxt": b"", "nbt": object(), "interpret": object(),
                 "score": {"name": object(), "value": "7"}}
    assert Runekit.from_component(component).plain_text() == "a"


def lists(depth):
    return "[" * depth + '"x"' + "]" * depth


def extras(levels):  # two brackets a level
    return '{"extra":[' * levels + '"x"' + "]}" * levels


@pytest.mark.parametrize("source", [lists(127), lists(128), extras(63), extras(64)], ids=["lists-127", "lists-128", "extras-126", "extras-128"])
def test_nesting_is_bounded_as_the_json_reader_bounds_it(source):
    try:
        expected = Runekit.parse_json(source).plain_text()
    except ValueError:
        with pytest.raises(ValueError, match="^component nested deeper than 127 levels$"):
            Runekit.from_component(json.loads(source))
    else:
        assert Runekit.from_component(json.loads(source)).plain_text() == expected == "x"


def test_values_that_contain_themselves_are_refused():
    looped = {"text": "a"}
    looped["extra"] = [looped]
    itself = []
    itself.append(itself)
    for value in (looped, itself, {"translate": "%s", "with": [looped]}):
        with pytest.raises(ValueError):
            Runekit.from_component(value)


def test_strings_that_are_not_utf8_encodable_raise():
    with pytest.raises(UnicodeEncodeError):
        Runekit.from_component(json.loads('{"text":"\\ud800"}'))


class Recording(Mapping):
    """A lang mapping that notes every key it is asked for."""

    def __init__(self, table):
        self.table, self.asked = table, []

    def __getitem__(self, key):
        self.asked.append(key)
        return self.table[key]

    def __iter__(self):
        return iter(self.table)

    def __len__(self):
        return len(self.table)


def test_lang_is_asked_only_when_needed():
    lang = Recording({"k": "%s!", "kb": "Jump", "unused": 5})
    component = [{"translate": "k", "with": [{"keybind": "kb"}]}, {"selector": "@a", "keybind": "no"},
                 {"text": "t", "translate": "missing"}, {"translate": 7}]
    assert legacy(component, lang=lang) == "Jump!@atmissing"
    assert lang.asked == ["k", "kb", "missing"]


def test_lang_values_must_be_str():
    with pytest.raises(TypeError) as info:
        Runekit.from_component({"extra": [{"keybind": "key.jump"}]}, lang={"key.jump": b"Space"})
    assert str(info.value) == "unsupported type 'bytes' at lang['key.jump']"


@pytest.mark.parametrize("lang", [5, "k", ["k"]], ids=repr)
def test_lang_must_be_a_mapping(lang):
    with pytest.raises(TypeError) as info:
        Runekit.from_component({"translate": "k"}, lang=lang)
    assert str(info.value) == f"argument 'lang': '{type(lang).__name__}' object cannot be converted to 'Mapping'"
    with pytest.raises(TypeError):
        Runekit.from_component({"translate": "k"}, {"k": "v"})  # keyword-only


def test_lang_errors_other_than_a_missing_key_pass_through():
    class Failing(Recording):
        def __getitem__(self, key):
            raise RuntimeError("lookup broke")

    with pytest.raises(RuntimeError, match="lookup broke"):
        Runekit.from_component({"translate": "k"}, lang=Failing({}))


def test_lang_subclasses_and_non_ascii_templates():
    class Lang(dict):
        def __missing__(self, key):
            return "missing " + key

    assert legacy({"translate": "k", "with": ["é"]}, lang=Lang(k="ünï %s")) == "ünï é"
    assert legacy({"translate": "other"}, lang=Lang()) == "missing other"


def test_repeated_arguments_cannot_grow_without_bound():
    component = "x" * 64
    for _ in range(40):
        component = {"translate": "%1$s%1$s", "with": [component]}
    with pytest.raises(ValueError, match="repeated translation arguments copy more than 256 MiB"):
        Runekit.from_component(component)


def test_a_lookup_may_read_another_component():
    class Nested(Recording):
        def __getitem__(self, key):
            self.asked.append(key)
            return Runekit.from_component({"translate": "inner", "with": ["x" * 100]}, lang={"inner": "[%s]"}).plain_text()

    component = {"extra": [{"translate": "a", "with": [{"translate": "b"}]}, "tail"]}
    lang = Nested({})
    assert Runekit.from_component(component, lang=lang).plain_text() == "[" + "x" * 100 + "]tail"
    assert lang.asked == ["a"]
    assert Runekit.from_component(component).plain_text() == "atail"


@pytest.mark.parametrize("component,error", [
    ({"extra": [b"x"], "text": "\ud800"}, TypeError),
    ({"text": "\ud800", "extra": [b"x"]}, UnicodeEncodeError),
    ({"translate": "no places", "with": ["a", b"x"]}, TypeError),  # arguments the template never uses
    ({"translate": "%2$s", "with": ["\ud800", "b"]}, UnicodeEncodeError),
    ({"translate": "x", "with": [b"x"], "text": "\ud800"}, TypeError),
    ({"translate": 5, "with": [b"x"]}, TypeError),  # no translation, so no argument is read
    ({"text": "a", "selector": "\ud800"}, UnicodeEncodeError),  # shown only without text
    ({"text": "a", "score": {"value": b"1"}}, TypeError),
], ids=["first-in-order", "first-in-order-reversed", "unused-argument", "skipped-argument",
        "unused-argument-first-in-order", "arguments-without-translation", "unshown-selector", "unshown-score"])
def test_the_first_fault_in_the_component_is_raised_even_where_nothing_is_read(component, error):
    with pytest.raises(error):
        Runekit.from_component(component)


def test_a_handler_that_changes_the_component_mid_call_cannot_break_it():
    import signal
    leaves = [{"text": "x" * 50, "color": "red", "extra": [{"text": "y", "bold": True}] * 4} for _ in range(20_000)]
    component = {"extra": leaves, "translate": "%s %s", "with": [{"extra": leaves}, "b"]}

    def handler(signum, frame):  # runs at one of the call's checks for Ctrl-C
        for leaf in leaves:
            leaf.clear()
        leaves.clear()
        component.clear()

    previous = signal.signal(signal.SIGALRM, handler)
    try:
        signal.setitimer(signal.ITIMER_REAL, 0.005)
        text = Runekit.from_component(component)
    finally:
        signal.setitimer(signal.ITIMER_REAL, 0)
        signal.signal(signal.SIGALRM, previous)
    assert isinstance(text, Runekit)
