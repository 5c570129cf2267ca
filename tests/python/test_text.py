"""Formatted text from Python: parsing, the views of spans, styles and colours, the builder, writing."""
import pytest

from runekit import Runekit

DEFAULT_STYLE = "Style(bold=false, italic=false, underlined=false, strikethrough=false, obfuscated=false)"


def spans_of(text):
    return [(s.text, s.color and (s.color.name or s.color.to_hex()), s.style.bold, s.style.italic) for s in text.spans()]


def test_empty_text():
    t = Runekit()
    assert t.spans() == [] and t.plain_text() == "" and str(t) == "" and len(t) == 0
    assert t.is_empty() is True and not t
    assert Runekit.__text_signature__ == "()"
    assert Runekit.__doc__ == ""


def test_parse_and_views():
    t = Runekit.parse("§cHé")
    (span,) = t.spans()
    assert span.text == "Hé" and len(t) == 2
    assert repr(span.color) == "Color(name='red')"
    assert span.color.name == "red" and span.color.code == "c" and span.color.is_named is True
    assert (span.color.r, span.color.g, span.color.b, span.color.rgb) == (255, 85, 85, (255, 85, 85))
    assert span.color.to_hex() == "#FF5555"
    assert repr(span.style) == str(span.style) == DEFAULT_STYLE
    assert t.spans()[0] is not t.spans()[0] and span.style is not span.style
    assert Runekit.parse("x") != Runekit.parse("x")


def test_spans_outlive_their_text():
    spans = Runekit.parse("a§cb§lc§r" + "d" * 100).concat(Runekit.parse("§9é")).spans()
    import gc
    gc.collect()
    assert [(s.text, s.color and s.color.name, s.style.bold) for s in spans] == [
        ("a", None, False), ("b", "red", False), ("c", "red", True), ("d" * 100, None, False), ("é", "blue", False)]
    assert spans[3].text is not spans[3].text  # made at each read (one-character strs may be shared)


def test_reprs():
    t = Runekit.parse("§c§lHi")
    assert repr(t) == "Runekit('Hi')"
    assert repr(t.spans()[0]) == (
        "Span(text='Hi', color=Some(\"Color(name='red')\"), "
        "style=\"Style(bold=true, italic=false, underlined=false, strikethrough=false, obfuscated=false)\")"
    )
    assert repr(Runekit.parse("x").spans()[0]) == f"Span(text='x', color=None, style=\"{DEFAULT_STYLE}\")"
    assert repr(Runekit.parse("it's")) == "Runekit('it's')"
    rgb = Runekit().span("x").color("#FF0080").build().spans()[0].color
    assert repr(rgb) == "Color(r=255, g=0, b=128)"
    assert (rgb.is_named, rgb.name, rgb.code, rgb.rgb, rgb.to_hex()) == (False, None, None, (255, 0, 128), "#FF0080")


def test_properties_are_read_only():
    span = Runekit.parse("x").spans()[0]
    for name, value in [("text", "y"), ("color", None), ("style", None)]:
        with pytest.raises(AttributeError):
            setattr(span, name, value)
    with pytest.raises(AttributeError):
        span.style.bold = True


def test_legacy_and_plain_out():
    t = Runekit.parse("§AHi §lthere")
    assert t.to_legacy() == "§aHi §a§lthere"
    assert t.plain_text() == str(t) == "Hi there"


def test_concat_copies():
    a, b = Runekit.parse("§cA"), Runekit.parse("§cB")
    joined = a.concat(other=b)
    assert len(joined.spans()) == 2 and len(a.spans()) == 1
    assert len(a.concat(a).spans()) == 2


def test_parse_json_and_errors():
    t = Runekit.parse_json('{"text":"A","color":"red","extra":[{"text":"B","bold":true},"C"]}')
    assert spans_of(t) == [("A", "red", False, False), ("B", "red", True, False), ("C", "red", False, False)]
    assert spans_of(Runekit.parse_json('{"text":"x","color":"#FF5555"}')) == [("x", "#FF5555", False, False)]
    for bad, message in [
        ("", "invalid JSON: EOF while parsing a value at line 1 column 0"),
        ("x", "invalid JSON: expected value at line 1 column 1"),
        ("{}x", "invalid JSON: trailing characters at line 1 column 3"),
        ("[" * 128 + "]" * 128, "invalid JSON: recursion limit exceeded at line 1 column 128"),
    ]:
        with pytest.raises(ValueError) as info:
            Runekit.parse_json(bad)
        assert str(info.value) == message
    assert Runekit.parse_json("[" * 127 + '"deep"' + "]" * 127).plain_text() == "deep"
    with pytest.raises(TypeError, match="^argument 'json': 'bytes' object"):
        Runekit.parse_json(b"{}")


def test_to_json_round_trip():
    t = Runekit().span("Hi").color("red").bold().then("x\"\\\n\t").color("#FF0080").build()
    out = t.to_json()
    assert out == '[{"text":""},{"text":"Hi","color":"red","bold":true},{"text":"x\\"\\\\\\n\\u0009","color":"#ff0080"}]'
    assert spans_of(Runekit.parse_json(out)) == spans_of(t)
    assert Runekit().to_json() == '{"text":""}'


def test_builder_chaining_rules():
    b = Runekit().span("Hello ")
    b2 = b.bold()
    assert b.build().spans() == [] and b.italic().build().spans() == []
    assert spans_of(b2.then("World").color("red").build()) == [("Hello ", None, True, False), ("World", "red", False, False)]

    start = Runekit.parse("§cA")
    assert spans_of(start.span("B").build()) == [("A", "red", False, False), ("B", None, False, False)]
    assert len(start.spans()) == 1

    raw = Runekit().span("§cHi").build()
    assert raw.spans()[0].text == "§cHi" and raw.spans()[0].color is None
    assert spans_of(Runekit.parse(raw.to_legacy())) == [("Hi", "red", False, False)]

    empty = Runekit().span("").build()
    assert len(empty.spans()) == 1 and empty.is_empty()


def test_builder_argument_error_leaves_it_usable():
    b = Runekit().span("x")
    for call in (lambda: b.then(1), lambda: b.color(None)):
        with pytest.raises(TypeError):
            call()
    assert spans_of(b.color("blue").color("nope").build()) == [("x", "blue", False, False)]


def test_text_signatures():
    assert Runekit.parse.__text_signature__ == "(text)"
    assert Runekit.concat.__text_signature__ == "($self, other)"
    assert Runekit.span.__text_signature__ == "($self, text)"
    import runekit

    assert runekit.SpanBuilder.then.__text_signature__ == "($self, text)"
    assert runekit.Color.to_hex.__text_signature__ == "($self)"
