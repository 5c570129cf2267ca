"""str arguments are read where they lie and results come back as canonical str objects."""
import json
import sys

import pytest

import runekit
from runekit import FontFamily, FontSystem, LayoutOptions, Runekit

# One of each storage kind, with codes and more than a machine word of text around the wide characters.
INPUTS = ["§aHéllo wörld, ça va?", "§l→ arrows and € signs ←", "§c😀 faces 😃 and §r\U0010FFFF", "§aplain ascii text"]

FS = FontSystem.legacy()


def same_storage(result, text):
    """Whether result is stored as a fresh str of text's characters would be: same kind, ASCII flag
    included, nothing attached. From 3.13 the interpreter's shared one-character strs carry their UTF-8
    as well, so those are compared by the kind they give a longer str."""
    canonical = "".join(list(text))
    if len(canonical) == 1:
        return sys.getsizeof(result + "-") == sys.getsizeof(canonical + "-")
    return sys.getsizeof(result) == sys.getsizeof(canonical)
CALLS = [
    ("parse", Runekit.parse),
    ("parse_json", lambda s: Runekit.parse_json('{"text":"' + s + '"}')),
    ("strip_codes", runekit.strip_codes),
    ("count_visible_chars", runekit.count_visible_chars),
    ("measure", lambda s: FS.measure(s, 16)),
    ("measure_family", lambda s: FS.measure_family(s, 16, FontFamily.Illager)),
    ("render_family", lambda s: runekit.render_family(FS, s, 8, 8, 8, FontFamily.Enchanting)),
    ("span", lambda s: Runekit().span(s).color(s).then(s).build()),
    ("with_align", lambda s: LayoutOptions(16).with_align(s)),
]


@pytest.mark.parametrize("name, call", CALLS)
def test_inputs_gain_no_cached_copy(name, call):
    for template in INPUTS:
        text = template[1:] + template[:1]  # a fresh str, never encoded before
        size = sys.getsizeof(text)
        call(text)
        assert sys.getsizeof(text) == size, (name, text)


@pytest.mark.parametrize(
    "text",
    ["", "abc", "é", "\u00ff", "\u0100", "\u07ff", "\u0800", "\uffff", "\U00010000", "\U0010ffff",
     "abcdefgh" * 3 + "é", "ÿabcdefghijklmnop", "€abcdefghijklmnop\u00e9", "abcdefghijklmnop😀x", "é€😀" * 5],
)
def test_results_round_trip_in_the_smallest_kind(text):
    for result in (runekit.strip_codes(text), Runekit.parse("§a" + text).plain_text()):
        assert result == text
        assert same_storage(result, text)


def json_escaped(text):
    short = {'"': '\\"', "\\": "\\\\", "\n": "\\n"}
    return "".join(short.get(c, f"\\u{ord(c):04x}" if c < " " else c) for c in text)


# The writer reads text sixteen bytes at a time: escapes, wide characters and span ends on either side
# of a block's edge, a widest character only in the last bytes, and runs long enough that a count per
# position would pass 255.
@pytest.mark.parametrize("first, second", [
    ("a" * 15 + '"', "b"), ("a" * 16 + "\x01", "\\"), ("a" * 15 + "é", "x"), ("a" * 14 + "€", "y" * 17),
    ("a" * 40, "b" * 5 + "😀"), ("é" * 8, "\u0100"), ("\x1f" * 16, "ÿ" * 16), ("€" * 11, "a" * 33),
    ("x" * 31, "\n"), ('"' * 4085, "é"), ('"' * 4200, "\x00" * 4100 + "é"), ("😀" * 1100, "\\\n" * 3000), ("", "a" * 16),
])
def test_json_blocks_edges_and_long_runs(first, second):
    out = Runekit.parse("§a" + first + "§l" + second).to_json()
    expected = ('[{"text":""},{"text":"' + json_escaped(first) + '","color":"green"},{"text":"'
                + json_escaped(second) + '","color":"green","bold":true}]') if first else (
                '{"text":"' + json_escaped(second) + '","color":"green","bold":true}')
    assert out == expected
    assert same_storage(out, expected)


@pytest.mark.parametrize("text", ["\ud800", "abcdefghijé\udfff", "€\udbff€", "😀 x \ud800"])
def test_surrogates_raise_the_codecs_error(text):
    with pytest.raises(UnicodeEncodeError) as expected:
        text.encode("utf-8")
    for call in (runekit.strip_codes, runekit.count_visible_chars, Runekit.parse, lambda s: FS.measure(s, 16)):
        with pytest.raises(UnicodeEncodeError) as info:
            call(text)
        assert str(info.value) == str(expected.value)


@pytest.mark.parametrize("wide", ["", "é", "€", "😀"])
def test_every_kind_reads_json_alike(wide):
    source = '[{"text":"§cRé' + wide + 'd","bold":true}, "x' + wide + '\\u00e9\\n", {"t' + wide + '":"no"}]'
    escaped = json.dumps(json.loads(source))  # the same component in ASCII
    assert Runekit.parse_json(source).to_json() == Runekit.parse_json(escaped).to_json()
    # Error columns count UTF-8 bytes, whatever the str's own storage.
    with pytest.raises(ValueError, match="^invalid JSON: expected value at line 2 column 8$"):
        Runekit.parse_json('["é' + wide + '",\n "é", ' + wide + 'x]')


# A str of Latin-1 characters reads as its UTF-8 form: the same spans, and errors at the same UTF-8 columns.
@pytest.mark.parametrize("source, expected", [
    ('{"text":"caf\xe9","color":"red"}', None),
    ('["\xa7cR\xe9d",{"t\xe9xt":"no","text":"\xa7l\xff\\n\\u00e9\x80"}]', None),
    ('["\xe9\\t\xe9\\"", "plain", "\\u0041\xe9"]', None),
    ("\xe9", "expected value at line 1 column 1"),
    ('["\xe9\xe9", \xe9]', "expected value at line 1 column 10"),
    ('["\xe9', "EOF while parsing a string at line 1 column 4"),
    ('["\xe9\x01"]', "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 5"),
    ('["\xe9\\x"]', "invalid escape at line 1 column 6"),
    ('{"\xe9":1}\xe9\xe9', "trailing characters at line 1 column 9"),
    ('["\xe9",\n"\xe9\xe9",\n\xe9\xe9]', "expected value at line 3 column 1"),
    ('["\xe9\xe9"\n', "EOF while parsing a list at line 2 column 0"),
])
def test_latin1_strs_read_json_as_their_utf8_form(source, expected):
    assert max(map(ord, source)) <= 0xFF
    if expected is None:
        escaped = json.dumps(json.loads(source))  # the same component in ASCII
        assert Runekit.parse_json(source).to_json() == Runekit.parse_json(escaped).to_json()
    else:
        with pytest.raises(ValueError) as info:
            Runekit.parse_json(source)
        assert str(info.value) == "invalid JSON: " + expected


def reference_strip(text):
    """A section sign and the character after it go; so does a final sign."""
    out, i = [], 0
    while i < len(text):
        if text[i] == "§":
            i += 2
            continue
        out.append(text[i])
        i += 1
    return "".join(out)


@pytest.mark.parametrize("wide", ["", "é", "€", "😀"])
@pytest.mark.parametrize("text", ["", "§", "§§", "§§§", "a§", "x§cy", "§é§€x§", "§" * 9 + "k", "ab§ecd§§ef§",
                                  "ab§ecd§é" * 127 + "§", "ab§ecd§é" * 128 + "§l"])  # short and long lines
def test_every_kind_strips_and_counts_alike(text, wide):
    # Each wide character puts the same text in another storage kind.
    text = wide + text + wide
    stripped = runekit.strip_codes(text)
    assert stripped == reference_strip(text)
    assert same_storage(stripped, stripped)
    assert runekit.count_visible_chars(text) == len(stripped)
    plain = Runekit.parse(text).plain_text()
    assert plain in (stripped, stripped + "§")


@pytest.mark.parametrize(
    "text, kept",
    [("§éabc", "abc"), ("abc§ÿ", "abc"), ("§\xa7§\xe9x", "x"), ("§€abc", "abc"), ("é§€x", "éx"),
     ("a§😀€", "a€"), ("§😀é" + "x" * 70, "é" + "x" * 70), ("€" * 70 + "§€", "€" * 70)],
)
def test_codes_that_alone_needed_the_width_leave_a_narrower_str(text, kept):
    result = runekit.strip_codes(text)
    assert result == kept
    assert same_storage(result, kept)


@pytest.mark.parametrize("text", ["", "abc", "é", "\u00ff", "\u0100", "€", "😀", "é€😀" * 5, "ÿabcdefghijklmnop"])
def test_json_is_written_in_the_kind_of_its_texts(text):
    cases = [
        ("§a" + text + '"\\\n\x01', '{"text":"' + text + '\\"\\\\\\n\\u0001","color":"green"}'),
        ("§c" + text + "y§lx§",
         '[{"text":""},{"text":"' + text + 'y","color":"red"},{"text":"x§","color":"red","bold":true}]'),
    ]
    for legacy, expected in cases:
        out = Runekit.parse(legacy).to_json()
        assert out == expected
        assert same_storage(out, expected)


@pytest.mark.parametrize("wide", ["é", "€", "😀", "\udc00"])
def test_a_wide_character_anywhere_across_blocks(wide):
    # ASCII texts up to past two blocks of sixteen, with the wide character at each position.
    ascii = "".join(chr(0x20 + (i * 37 + 11) % 0x5F) for i in range(40)).replace("§", "s")
    for n in range(1, 41):
        for at in range(n):
            text = ascii[:at] + wide + ascii[at + 1:n]
            source = json.dumps({"text": text}, ensure_ascii=False)
            if wide == "\udc00":
                with pytest.raises(UnicodeEncodeError) as info:
                    Runekit.parse_json(source)
                with pytest.raises(UnicodeEncodeError) as expected:
                    source.encode("utf-8")
                assert str(info.value) == str(expected.value)
                continue
            for result in (Runekit.parse_json(source).plain_text(), Runekit.parse(text).plain_text()):
                assert result == text
                assert same_storage(result, text)
