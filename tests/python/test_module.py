"""The module as a Python citizen: import, registration, argument conventions and class behaviour."""
import ast
import pathlib
import pydoc
import re
import subprocess
import sys
import weakref

import pytest

import runekit

ALL = [
    "Runekit", "SpanBuilder", "Span", "Color", "Style", "strip_codes", "count_visible_chars", "named_colors",
    "FontFamily", "FontSystem", "LayoutOptions", "RenderResult", "render", "render_family",
]


def test_import_returns_the_cached_module():
    import importlib

    again = importlib.import_module("runekit")
    assert again is runekit
    del sys.modules["runekit"]
    try:
        assert importlib.import_module("runekit") is runekit
    finally:
        sys.modules["runekit"] = runekit


def test_registration_order_and_docstring():
    assert runekit.__all__ == ALL
    assert [name for name in dir(runekit) if not name.startswith("__")] == sorted(ALL)
    assert runekit.__doc__ == ""


def test_subinterpreter_import_is_refused():
    interpreters = pytest.importorskip("_xxsubinterpreters")
    interp = interpreters.create()
    try:
        code = (
            "try:\n"
            "    import runekit\n"
            "    result = 'imported'\n"
            "except ImportError as e:\n"
            "    result = 'ImportError: ' + str(e)\n"
            "assert result.startswith('ImportError'), result\n"
        )
        interpreters.run_string(interp, code)
    finally:
        interpreters.destroy(interp)


def test_only_the_entry_point_is_exported():
    out = subprocess.run(["nm", "-D", "--defined-only", runekit.__file__], capture_output=True, text=True, check=True)
    symbols = [line.split()[-1] for line in out.stdout.splitlines() if line.strip()]
    assert symbols == ["PyInit_runekit"]


def test_module_functions():
    assert runekit.strip_codes(text="§aX") == "X"
    assert runekit.strip_codes("§cHello §lWorld") == "Hello World"
    assert runekit.count_visible_chars("§c§lHi") == 2
    assert runekit.count_visible_chars("§aé€😀") == 3
    colors = runekit.named_colors()
    assert len(colors) == 16 and colors is not runekit.named_colors()
    assert colors[0] == ("black", "0", (0, 0, 0))
    assert colors[10] == ("green", "a", (85, 255, 85))
    assert colors[-1] == ("white", "f", (255, 255, 255))
    for f in (runekit.strip_codes, runekit.count_visible_chars, runekit.named_colors):
        assert f.__module__ == "runekit"
    assert runekit.strip_codes.__text_signature__ == "(text)"
    assert runekit.named_colors.__text_signature__ == "()"


@pytest.mark.parametrize(
    "call, message",
    [
        (lambda: runekit.strip_codes(), "strip_codes() missing 1 required positional argument: 'text'"),
        (lambda: runekit.strip_codes("a", "b"), "strip_codes() takes 1 positional arguments but 2 were given"),
        (lambda: runekit.strip_codes(txt="a"), "strip_codes() got an unexpected keyword argument 'txt'"),
        (lambda: runekit.strip_codes("a", text="a"), "strip_codes() got multiple values for argument 'text'"),
        (lambda: runekit.Runekit("x"), "Runekit.__new__() takes 0 positional arguments but 1 was given"),
        (lambda: runekit.Runekit(x=1), "Runekit.__new__() got an unexpected keyword argument 'x'"),
        (lambda: runekit.Runekit().concat(), "Runekit.concat() missing 1 required positional argument: 'other'"),
        (lambda: runekit.FontSystem.legacy().measure(),
         "FontSystem.measure() missing 2 required positional arguments: 'text' and 'size'"),
        (lambda: runekit.FontSystem.legacy().measure_family("a"),
         "FontSystem.measure_family() missing 2 required positional arguments: 'size' and 'family'"),
        (lambda: runekit.render(),
         "render() missing 5 required positional arguments: 'font_system', 'text', 'width', 'height', and 'options'"),
        (lambda: runekit.LayoutOptions(), "LayoutOptions.__new__() missing 1 required positional argument: 'size'"),
        (lambda: runekit.count_visible_chars(None),
         "argument 'text': 'NoneType' object cannot be converted to 'PyString'"),
        (lambda: runekit.Runekit().concat("x"), "argument 'other': 'str' object cannot be converted to 'Runekit'"),
        (lambda: runekit.LayoutOptions(16).with_shadow(1), "argument 'shadow': 'int' object cannot be converted to 'PyBool'"),
        (lambda: runekit.FontSystem.legacy().measure("a", "16"), "argument 'size': must be real number, not str"),
        (lambda: runekit.render(runekit.FontSystem.legacy(), runekit.Runekit(), "1", 1, runekit.LayoutOptions(1)),
         "argument 'width': 'str' object cannot be interpreted as an integer"),
    ],
)
def test_argument_errors(call, message):
    with pytest.raises(TypeError) as info:
        call()
    assert str(info.value) == message


def test_unsigned_range_errors_carry_no_prefix():
    fonts, text, options = runekit.FontSystem.legacy(), runekit.Runekit(), runekit.LayoutOptions(16)
    for bad in (4294967296, -1):
        with pytest.raises(OverflowError) as info:
            runekit.render(fonts, text, bad, 1, options)
        assert str(info.value) == "out of range integral type conversion attempted"
    assert runekit.render(fonts, text, True, 1, options).width == 1


def test_prefixed_error_keeps_the_cause():
    class Weird:
        def __float__(self):
            try:
                raise KeyError("inner")
            except KeyError as e:
                raise TypeError("no float here") from e

    with pytest.raises(TypeError) as info:
        runekit.LayoutOptions(Weird())
    assert str(info.value) == "argument 'size': no float here"
    assert isinstance(info.value.__cause__, KeyError)


def test_surrogates_raise_the_interpreters_error():
    with pytest.raises(UnicodeEncodeError):
        runekit.strip_codes("\ud800")


def test_float_and_bool_conversions():
    np = pytest.importorskip("numpy")
    fonts = runekit.FontSystem.legacy()
    assert fonts.measure("A", True) == fonts.measure("A", 1.0) == fonts.measure("A", 1)

    class Index:
        def __index__(self):
            return 16

    assert fonts.measure("A", Index()) == 8.0
    assert fonts.measure(" ", 1e300) == float("inf")  # narrowed to single precision
    options = runekit.LayoutOptions(16)
    assert options.with_shadow(np.bool_(True)) is not options
    with pytest.raises(TypeError, match="^argument 'shadow': 'float' object cannot be converted to 'PyBool'$"):
        options.with_shadow(1.0)


CLASSES = ["Runekit", "SpanBuilder", "Span", "Color", "Style", "FontFamily", "FontSystem", "LayoutOptions", "RenderResult"]


@pytest.mark.parametrize("name", CLASSES)
def test_class_properties(name):
    cls = getattr(runekit, name)
    assert cls.__module__ == "builtins"
    assert cls.__qualname__ == name
    with pytest.raises(TypeError):
        type("Sub", (cls,), {})
    assert not hasattr(cls, "__dict__") or "__dict__" not in cls.__dict__
    assert "__weakref__" not in dir(cls)


@pytest.mark.parametrize("name", ["SpanBuilder", "Span", "Color", "Style", "FontFamily", "FontSystem", "RenderResult"])
def test_no_constructor(name):
    with pytest.raises(TypeError) as info:
        getattr(runekit, name)()
    assert str(info.value) == f"No constructor defined for {name}"


def test_instances_have_no_dict_and_no_weakrefs():
    text = runekit.Runekit.parse("§cx")
    for obj in (text, text.spans()[0], text.spans()[0].style, text.spans()[0].color):
        with pytest.raises(AttributeError):
            obj.anything = 1
        with pytest.raises(TypeError):
            weakref.ref(obj)


def test_internal_failure_is_a_base_exception():
    fonts = runekit.FontSystem.legacy()
    with pytest.raises(BaseException) as info:
        runekit.render(fonts, runekit.Runekit(), 4294967295, 4294967295, runekit.LayoutOptions(16))
    assert not isinstance(info.value, Exception)
    assert type(info.value).__bases__ == (BaseException,)
    assert str(info.value) == "capacity overflow"
    assert runekit.strip_codes("§ax") == "x"  # still usable


# Every callable's text signature, and the docstring left once the signature is taken off.
SIGNATURES = {
    "Runekit": "()", "Runekit.parse": "(text)", "Runekit.parse_json": "(json)", "Runekit.plain_text": "($self)",
    "Runekit.to_legacy": "($self)", "Runekit.to_json": "($self)", "Runekit.spans": "($self)",
    "Runekit.is_empty": "($self)", "Runekit.concat": "($self, other)", "Runekit.span": "($self, text)",
    # Defaults stay ASCII ('\xa7' for the section sign): inspect.signature refuses anything else.
    "Runekit.parse_legacy": "(text, *, char='\\xa7', hex=True, bedrock=False)",
    "Runekit.to_legacy_with": "($self, *, char='\\xa7', hex=True)",
    "Runekit.to_ansi": "($self, *, colors='truecolor')", "Runekit.to_html": "($self)", "Runekit.compact": "($self)",
    "Runekit.from_component": "(component, *, lang=None)", "Runekit.to_component": "($self, *, legacy_events=False)",
    "Runekit.parse_snbt": "(text, *, lang=None)", "Runekit.from_nbt": "(data, *, lang=None)",
    "Runekit.to_snbt": "($self)",
    "Runekit.parse_minimessage": "(text, *, strict=False, lang=None, placeholders=None)",
    "Runekit.to_minimessage": "($self)",
    "SpanBuilder.color": "($self, color)", "SpanBuilder.bold": "($self)", "SpanBuilder.italic": "($self)",
    "SpanBuilder.underlined": "($self)", "SpanBuilder.strikethrough": "($self)", "SpanBuilder.obfuscated": "($self)",
    "SpanBuilder.then": "($self, text)", "SpanBuilder.build": "($self)", "Color.to_hex": "($self)",
    "strip_codes": "(text)", "count_visible_chars": "(text)", "named_colors": "()",
    "FontSystem.modern": "()", "FontSystem.legacy": "()", "FontSystem.measure": "($self, text, size)",
    "FontSystem.measure_family": "($self, text, size, family)", "FontSystem.ascent_ratio": "($self)",
    "FontSystem.text_size": "($self, text, options)",
    "FontSystem.render_many": "($self, texts, options, *, size=None, threads=None)",
    "LayoutOptions": "(size)", "LayoutOptions.with_align": "($self, align)",
    "LayoutOptions.with_shadow": "($self, shadow)", "LayoutOptions.with_max_width": "($self, width)",
    "LayoutOptions.with_line_spacing": "($self, spacing)", "LayoutOptions.with_origin": "($self, x, y)",
    "LayoutOptions.with_decorations": "($self, enabled)", "LayoutOptions.with_obfuscation": "($self, seed)",
    "LayoutOptions.with_tooltip": "($self, enabled)",
    "LayoutOptions.with_background": "($self, color, *, padding=0.0)",
    "RenderResult.data": "($self)",
    "RenderResult.to_bytes": "($self)", "render": "(font_system, text, width, height, options)",
    "render_family": "(font_system, text, width, height, size, family)",
}


def callables():
    """Every function, method and constructor the module offers, by dotted name."""
    found = {}
    for name in runekit.__all__:
        obj = getattr(runekit, name)
        if not isinstance(obj, type):
            found[name] = obj
            continue
        if obj.__text_signature__ is not None:
            found[name] = obj
        for member, value in vars(obj).items():
            # Properties are getset descriptors, or read-only slots (Style's flags).
            properties = (type(vars(runekit.Span)["text"]), type(vars(runekit.Style)["bold"]))
            if not member.startswith("__") and not isinstance(value, (obj, *properties)):
                found[f"{name}.{member}"] = getattr(obj, member)
    return found


# The first release's members keep the bare text signature as their docstring; every method added since
# carries the stub's text.
sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[2] / "bindings/python"))
from stub_docs import SIGNATURE_ONLY  # noqa: E402

DOCUMENTED = set(SIGNATURES) - SIGNATURE_ONLY - {"Runekit", "FontSystem", "LayoutOptions", "RenderResult"}


def stub_docstrings():
    """The stub's docstring of each function and method, by dotted name."""
    tree = ast.parse((pathlib.Path(__file__).resolve().parents[2] / "bindings/python/runekit.pyi").read_text("utf-8"))
    found = {}
    for node in tree.body:
        for member in node.body if isinstance(node, ast.ClassDef) else [node]:
            if isinstance(member, ast.FunctionDef):
                owner = f"{node.name}." if isinstance(node, ast.ClassDef) else ""
                found[owner + member.name] = ast.get_docstring(member)
    return found


def test_every_callable_has_its_signature_and_only_added_ones_a_doc():
    found, stub = callables(), stub_docstrings()
    assert sorted(found) == sorted(SIGNATURES)
    for name, obj in found.items():
        assert obj.__text_signature__ == SIGNATURES[name], name
        if name in DOCUMENTED:
            assert obj.__doc__ == stub[name] and "\n--\n" not in obj.__doc__, name
        else:
            assert obj.__doc__ == ("" if isinstance(obj, type) else None), name


def test_help_shows_the_documentation_of_added_methods():
    text = pydoc.render_doc(runekit.Runekit.to_ansi, renderer=pydoc.plaintext)
    # From 3.13 pydoc names the class after the signature, on the same line.
    assert re.search(r"to_ansi\(self, /, \*, colors='truecolor'\)( unbound builtins\.Runekit method)?\n"
                     r"    Writes the text with ANSI escape sequences", text), text
