"""Minecraft formatted text: legacy codes and JSON components in and out, measured and rendered with
embedded game-style pixel fonts."""

import sys
from collections.abc import Iterable, Mapping
if sys.version_info >= (3, 12):
    from collections.abc import Buffer
else:
    from typing_extensions import Buffer
from typing import Any, ClassVar, SupportsIndex, final

__all__ = [
    "Runekit",
    "SpanBuilder",
    "Span",
    "Color",
    "Style",
    "strip_codes",
    "count_visible_chars",
    "named_colors",
    "FontFamily",
    "FontSystem",
    "LayoutOptions",
    "RenderResult",
    "render",
    "render_family",
]

@final
class Runekit:
    """Formatted text: an ordered list of spans, each a text with an optional colour and a style.

    A value never changes; every method returns new objects. ``len()`` counts the characters of the plain
    text, ``str()`` is the plain text, and an empty text is false.

        >>> Runekit.parse("§cHello §lWorld").plain_text()
        'Hello World'
    """
    def __new__(cls) -> Runekit:
        """The empty text: no spans. Start a builder from it with ``span()``."""
    @staticmethod
    def parse(text: str) -> Runekit:
        """Reads legacy text, where ``§`` and one code character switch colour or style.

        ``0``-``9`` and ``a``-``f`` pick a named colour and clear the flags; ``l`` bold, ``o`` italic,
        ``n`` underlined, ``m`` strikethrough, ``k`` obfuscated set a flag; ``r`` resets. Codes are
        case-insensitive, unknown codes vanish, and a ``§`` at the very end stays as text.

            >>> [s.text for s in Runekit.parse("§cHello §lWorld").spans()]
            ['Hello ', 'World']
        """
    @staticmethod
    def parse_json(json: str) -> Runekit:
        """Reads a JSON text component (a string, an array or an object with text, color, flags, translate and extra).

        Children inherit colour and flags; unknown keys and wrongly typed values are ignored. Legacy codes
        inside a text are read when it holds a colour code. Raises ValueError ("invalid JSON: ...", with line
        and column) when the input is not strict JSON or nests deeper than 127 levels.

            >>> Runekit.parse_json('{"text":"Hi","color":"gold"}').to_legacy()
            '§6Hi'
        """
    def plain_text(self) -> str:
        """The texts of all spans joined, without any colour or style."""
    def to_legacy(self) -> str:
        """Writes legacy text: for each span its colour code (named colours only), its flag codes, its text.

        No reset code is ever written, and RGB colours have no legacy form.

            >>> Runekit.parse("§c§lHi").to_legacy()
            '§c§lHi'
        """
    def to_json(self) -> str:
        """Writes a JSON text component: one flat object per span, no whitespace.

        One span is written as its object, several as an array led by an empty root component ``{"text":""}``.
        Named colours are written by name, RGB colours as lower-case ``#rrggbb``; false flags are left out.

            >>> Runekit.parse("§cHi").to_json()
            '{"text":"Hi","color":"red"}'
        """
    def spans(self) -> list[Span]:
        """A new list of new Span objects, one per span, in order."""
    def is_empty(self) -> bool:
        """True when there are no spans or every span's text is empty."""
    def concat(self, other: Runekit) -> Runekit:
        """A new text with this text's spans followed by ``other``'s; nothing is merged at the seam."""
    def span(self, text: str) -> SpanBuilder:
        """Starts a builder holding this text's spans and a new current span ``text`` (taken literally, ``§`` included).

            >>> Runekit().span("Hi ").bold().then("there").color("red").build().to_legacy()
            '§lHi §cthere'
        """
    @staticmethod
    def from_component(component: Any, *, lang: Mapping[str, str] | None = None) -> Runekit:
        """Reads a component as ``json.loads`` gives it (str, int, float, bool, None, list or tuple, dict), as the game shows it.

        Like ``parse_json`` on the same JSON, and further: ``translate`` fills its template (``lang[key]``,
        else a str ``fallback``, else the key) with the components of ``with`` at ``%s`` and ``%N$s``;
        without ``text`` or ``translate``, a ``score`` value, a ``selector`` or a ``keybind`` (through
        ``lang``) is shown; numbers and booleans are text; format codes are read even without a colour.

        Unlike ``parse_json``, a list (or tuple) is read as the game reads it: its first element is the
        parent and the others are appended to that element's children, so they inherit its colour and
        style (``[{"text": "", "color": "dark_purple"}, "lore"]`` is purple; an empty list gives nothing).
        A flag may be a bool or the int 0 or 1; ``font`` (str), ``shadow_color`` (an ARGB int, signed or
        unsigned 32-bit, or ``[r, g, b, a]`` of numbers from 0 to 1), ``insertion`` (str) and the click and
        hover events (``click_event``/``hover_event``, or the older ``clickEvent``/``hoverEvent``) are read
        and inherited like the colour; an event that is not a dict, has an unknown action or lacks its field
        is dropped. ``type`` naming a kind (text, translatable, score, selector, keybind, nbt, object) reads
        only that kind's key; ``nbt`` and ``object`` components show nothing. A dict whose only key is
        ``""`` stands for its value.

        Another type, or a dict key that is not a str, raises ``TypeError`` naming where it is; nesting
        deeper than 127 lists and dicts raises ``ValueError``. Keys it does not read are not looked at.

            >>> Runekit.from_component({"translate": "chat.hi", "with": [{"text": "Alex", "color": "gold"}]},
            ...                        lang={"chat.hi": "Hi %s!"}).to_legacy()
            'Hi §6Alex!'
        """
    def __len__(self) -> int:
        """The number of characters of the plain text (not spans, not bytes)."""
    @staticmethod
    def parse_legacy(text: str, *, char: str = "§", hex: bool = True, bedrock: bool = False) -> Runekit:
        """Reads legacy text whose codes start with ``char`` (plugins and configuration files write ``&``).

        The codes and their rules are those of ``parse``. With any ``char`` but ``§``, a ``char`` before a
        character that is no code (or at the very end) stays as text. With ``hex``, ``char`` ``x`` and six
        pairs of ``char`` and a hex digit, or ``char`` ``#`` and six hex digits, set an RGB colour and clear
        the flags; a form cut short is read piece by piece. ``parse_legacy(t, hex=False)`` is ``parse(t)``.
        With ``bedrock``, the colours Bedrock Edition adds are read as RGB colours: g #DDD605, h #E3D4D1,
        i #CECACA, j #443A3B, m #971607, n #B4684D, p #DEB12D, q #47A036, s #2CBAA8, t #21497B, u #9A5CC6,
        v #EB7114 (so m and n are colours, not flags). Raises ValueError when ``char`` is not exactly one
        character.

            >>> [(s.text, s.color and s.color.to_hex()) for s in Runekit.parse_legacy("&&cX &#ff8800Y", char="&").spans()]
            [('&', None), ('X ', '#FF5555'), ('Y', '#FF8800')]
        """
    def to_legacy_with(self, *, char: str = "§", hex: bool = True) -> str:
        """Writes legacy text with ``char`` that ``parse_legacy`` with the same options reads back right.

        Only what changes is written: a colour code (``char`` ``r`` for no colour) and the span's flags, or
        only the flags added to the same colour. RGB colours are written in the ``char`` ``x`` form with
        ``hex``, and as the nearest named colour without it. Holds for texts that do not contain ``char``.

            >>> Runekit.parse("§c§lHi§r there").to_legacy_with(char="&")
            '&c&lHi&r there'
        """
    def to_ansi(self, *, colors: str = "truecolor") -> str:
        """Writes the text with ANSI escape sequences for a terminal.

        ``colors`` is ``'truecolor'`` (24-bit), ``'256'`` (the nearest of xterm's cube and grey ramp),
        ``'16'`` (the nearest named colour) or ``'none'``; any other value raises ValueError. Each span
        with text starts with a full reset; control characters other than tab and line feed, and the
        bidirectional embeddings, overrides and isolates (U+202A..U+202E, U+2066..U+2069), become U+FFFD.

            >>> Runekit.parse("§cHi").to_ansi(colors="16")
            '\\x1b[0;91mHi\\x1b[0m'
        """
    def to_html(self) -> str:
        """Writes the text as HTML: a ``<span>`` with an inline style for each styled run, escaped text.

        Obfuscated runs carry ``class="obfuscated"``; control characters other than tab, line feed and
        carriage return, and the bidirectional controls that ``to_ansi`` replaces, become U+FFFD.

            >>> Runekit.parse("§c§lA&B").to_html()
            '<span style="color:#FF5555;font-weight:bold">A&amp;B</span>'
        """
    def compact(self) -> Runekit:
        """A new text with empty spans dropped and neighbouring spans of equal colour and style merged.

            >>> len(Runekit.parse("§aA§aB§r§aC").compact().spans())
            1
        """
    def to_component(self, *, legacy_events: bool = False) -> dict[str, Any]:
        """The text as component data that ``from_component`` reads back to the same spans.

        ``{"text": "", "extra": [...]}`` with one dict per span (``{"text": ""}`` for no spans): ``text``
        first, then only what is set: ``color`` (its name or ``#RRGGBB``), the five flags when true,
        ``font``, ``shadow_color`` (a signed 32-bit int, as the game writes it), ``insertion``,
        ``click_event`` and ``hover_event``. With ``legacy_events`` the events are written as ``clickEvent``
        (the field under ``value``) and ``hoverEvent`` (the payload under ``contents``) for older servers.
        A ``§`` in a span's text is read back as a code, as the game reads it.

            >>> Runekit.parse("§cHi").to_component()
            {'text': '', 'extra': [{'text': 'Hi', 'color': 'red'}]}
        """
    @staticmethod
    def parse_snbt(text: str, *, lang: Mapping[str, str] | None = None) -> Runekit:
        r"""Reads a component written as SNBT, as commands and data packs write them since 1.21.5, then reads
        it as ``from_component`` does (a compound is a dict, a list a list, numbers are numbers).

        Compounds ``{key: value, ...}`` keep every key (a repeated key: the last counts); lists ``[...]`` and
        the arrays ``[B;...]``, ``[I;...]``, ``[L;...]`` may mix types and end in a comma. Strings are quoted
        with ``"`` or ``'`` (escapes ``\\ \" \' \n \t \b \f \r \s \xHH \uHHHH \UHHHHHHHH``) or unquoted
        (``0-9 A-Z a-z _ - . +``, not starting with a digit, ``+``, ``-`` or ``.``; keys may). ``true`` and
        ``false`` (any case) are the bytes 1 and 0. Integers are decimal (no leading zero), ``0x`` hex or
        ``0b`` binary, with ``_`` between digits and a suffix ``b s i l`` (int by default; either case) that
        ``u`` or ``s`` may precede; hex and binary are unsigned unless marked, and an unsigned value keeps
        the type's bits (``0xFFub`` is -1). Floats have a ``.``, an exponent or a suffix ``f`` or ``d``
        (double by default), and read as the float or double of that type (``0.1f`` is
        0.10000000149011612). Whitespace is Java's around every token.

        Input that does not read raises ``ValueError`` "invalid SNBT: DESCRIPTION at position N", N the
        character (from 0) where the problem is noticed, or the length of the text when it ends early; the
        descriptions: "expected a value", "expected a key", "expected ':'", "expected ',' or ']'",
        "expected ',' or '}'", "expected an integer" (in an array), "array element of another type",
        "unterminated string", "invalid escape", "invalid code point", "invalid UTF-8", "invalid number",
        "'_' not between digits", "leading zero", "number out of range" (also a float too large for its
        type; one too small is zero), "negative unsigned number", "trailing characters", "nested deeper
        than 127 levels", and, for what the game reads but this does not, "unsupported escape \N{...}"
        and "unsupported operation" (``bool(...)``, ``uuid(...)``). Then as ``from_component``.

            >>> Runekit.parse_snbt("{text: 'Hi', color: red, extra: [' there']}").to_legacy()
            '§cHi§c there'
        """
    @staticmethod
    def from_nbt(data: Buffer, *, lang: Mapping[str, str] | None = None) -> Runekit:
        r"""Reads a component as the game sends it on the network since 1.20.2: binary NBT of one tag type
        byte, then that tag's payload with no name, then read as ``from_component`` does.

        ``data`` is any contiguous buffer (bytes, bytearray, memoryview), all of it the one tag; another
        object raises ``TypeError``. Every tag is read: compounds as dicts, lists and the byte, int and long
        arrays as lists, strings as str, numbers as int or float. Big-endian; strings are the JVM's modified
        UTF-8 after a two-byte length (U+0000 as ``C0 80``, a character past U+FFFF as a surrogate pair of
        three bytes each).

        Input that does not read raises ``ValueError`` "invalid NBT: DESCRIPTION at byte N", N the offset
        from 0 where the offending item starts; the descriptions: "truncated WHAT" (the input ends inside
        it, or a length claims more than is left, checked before anything is read; WHAT is tag type,
        byte, short, int, long, float, double, string, list, byte array, int array or long array),
        "unknown tag type T" (above 12, or 0 where a value must be), "negative length L", "list of end
        tags", "invalid string" (at the first byte that is not modified UTF-8, or that starts a lone
        surrogate), "nested deeper than 127 levels" and "trailing bytes". Then as ``from_component``.

            >>> Runekit.from_nbt(b"\x0a\x08\x00\x04text\x00\x02Hi\x08\x00\x05color\x00\x04gold\x00").to_legacy()
            '§6Hi'
        """
    def to_snbt(self) -> str:
        """The text's ``to_component()`` data written as SNBT, which ``parse_snbt`` reads back to the same
        spans: keys unquoted where the grammar allows, strings in double quotes, flags as ``1b``.

            >>> Runekit.parse("§c§lHi").to_snbt()
            '{text:"",extra:[{text:"Hi",color:"red",bold:1b}]}'
        """
    @staticmethod
    def parse_minimessage(
        text: str,
        *,
        strict: bool = False,
        lang: Mapping[str, str] | None = None,
        placeholders: Mapping[str, str | Runekit] | None = None,
    ) -> Runekit:
        """Reads MiniMessage, the tag markup plugin configs are written in (``<gold>Hi <b>there</b>``).

        Tags set what their content looks like until closed (``</b>``) or to the end; inner tags win.
        Colours: the named colours (``grey`` too), ``<#rrggbb>``, ``<color:X>``; flags ``b``/``bold``,
        ``i``/``em``/``italic``, ``u``/``underlined``, ``st``/``strikethrough``, ``obf``/``obfuscated``
        (``<b:false>`` or ``<!b>`` clears); ``<shadow:#RRGGBBAA>`` or ``<shadow:COLOR[:ALPHA]>``,
        ``<font:KEY>``, ``<insert:TEXT>``, ``<click:ACTION:VALUE>``, ``<hover:show_text:MARKUP>`` (also
        ``show_item`` and ``show_entity``), ``<newline>``/``<br>``, ``<key:K>``, ``<lang:K:ARG...>``
        (``lang_or`` with a fallback), ``<sel:...>``; ``<gradient:C1:C2...[:PHASE]>``,
        ``<rainbow[:[!]PHASE]>``, ``<transition:C...:PHASE>`` and ``<pride[:FLAG]>`` colour their content.
        ``<reset>`` closes every tag. Unknown tags and tags with bad arguments stay as text; ``\\<`` is a
        ``<``. The spans come back compacted.

        ``lang`` looks ``key`` and ``lang`` names up as in ``from_component``. ``placeholders`` maps tag
        names to a str, inserted as literal text and never read as markup (safe for player names and chat),
        or to a ``Runekit``, whose spans keep what they set and take the rest from around; they win over
        tags of the same name and are filled into hover texts and lang arguments, not into other arguments.

        With ``strict`` a ``<reset>``, a closing tag that skips open tags, a tag left open at the end and a
        ``§`` legacy code in text raise ``ValueError("invalid MiniMessage: WHY at position N")``, N counted
        in characters from 0 (an error inside a hover text or lang argument is reported at its tag). Tags
        nested deeper than 127 (counting those inside hover texts) raise it in either mode. A placeholder
        name that is not a tag name (lower-case letters, digits, ``_`` and ``-``) raises ``ValueError``, a
        value that is neither str nor Runekit ``TypeError``; markup that would expand past 256 MiB of text
        (a large placeholder used many times) raises ``ValueError``.

            >>> Runekit.parse_minimessage("<gold>Hi <player>!", placeholders={"player": "<red>Alex"}).to_legacy()
            '§6Hi <red>Alex!'
        """
    def to_minimessage(self) -> str:
        """Writes the text as MiniMessage that ``parse_minimessage`` reads back, lenient or strict, to the same spans.

        Colours are written by name or as ``<#rrggbb>``, true flags by their full names, and every tag is
        closed; ``\\`` and ``<`` in text are escaped, free-text arguments quoted. Empty spans vanish and
        equal neighbours merge on the way back. MiniMessage cannot write every event: ``show_dialog`` and
        ``custom`` clicks, ``show_item`` hovers with item components and fonts that are no valid resource
        location are left out.

            >>> Runekit.parse("§cHi §lthere").to_minimessage()
            '<red>Hi <bold>there</bold></red>'
        """

@final
class SpanBuilder:
    """Builds a text span by span; made by ``Runekit.span()``.

    Each call hands its work to the builder it returns and leaves the receiver empty, so chain the calls.
    Style never carries over from one span to the next.
    """
    def color(self, color: str) -> SpanBuilder:
        """Sets the current span's colour: a name (any case, ``grey`` for ``gray``) or ``#`` and six hex digits.

        Anything else leaves the colour as it was, without an error.
        """
    def bold(self) -> SpanBuilder:
        """Makes the current span bold."""
    def italic(self) -> SpanBuilder:
        """Makes the current span italic."""
    def underlined(self) -> SpanBuilder:
        """Makes the current span underlined (kept in the model; not drawn)."""
    def strikethrough(self) -> SpanBuilder:
        """Makes the current span struck through (kept in the model; not drawn)."""
    def obfuscated(self) -> SpanBuilder:
        """Makes the current span obfuscated (kept in the model; not drawn)."""
    def then(self, text: str) -> SpanBuilder:
        """Finishes the current span, even an empty one, and starts a new plain span ``text``."""
    def build(self) -> Runekit:
        """Finishes the current span and returns the text; an emptied builder gives an empty text."""

@final
class Span:
    """One run of text with one colour and one style; a read-only copy made by ``Runekit.spans()``."""
    @property
    def text(self) -> str:
        """The span's text."""
    @property
    def color(self) -> Color | None:
        """The span's colour, or None when it has none (rendered as white)."""
    @property
    def style(self) -> Style:
        """The span's five style flags."""
    @property
    def font(self) -> str | None:
        """The font's resource location as the component wrote it, or None."""
    @property
    def shadow_color(self) -> int | None:
        """The shadow colour as an int 0xAARRGGBB, or None for the colour derived from the text's."""
    @property
    def insertion(self) -> str | None:
        """The text a shift-click inserts into the chat box, or None."""
    @property
    def click_event(self) -> dict[str, Any] | None:
        """The click event as a new dict in the shape the game writes since 1.21.5, or None.

        ``{"action": "open_url", "url": ...}``; ``run_command`` and ``suggest_command`` with ``command``,
        ``change_page`` with ``page`` (an int), ``open_file`` with ``path``, ``copy_to_clipboard`` with
        ``value``; ``show_dialog`` and ``custom`` with their fields as given.
        """
    @property
    def hover_event(self) -> dict[str, Any] | None:
        """The hover event as a new dict in the shape the game writes since 1.21.5, or None.

        ``{"action": "show_text", "value": component}``, ``{"action": "show_item", "id": ..., "count": ...,
        "components": ...}`` or ``{"action": "show_entity", "id": type, "uuid": ..., "name": ...}``.
        """

@final
class Color:
    """A span's colour: one of the sixteen named colours, or an RGB colour.

    A named colour has a name and a legacy code; an RGB colour has neither, even when its channels equal
    a named colour's.
    """
    @property
    def r(self) -> int:
        """Red, 0 to 255."""
    @property
    def g(self) -> int:
        """Green, 0 to 255."""
    @property
    def b(self) -> int:
        """Blue, 0 to 255."""
    @property
    def rgb(self) -> tuple[int, int, int]:
        """(red, green, blue), each 0 to 255."""
    @property
    def name(self) -> str | None:
        """The colour's name, such as ``'dark_red'``, or None for an RGB colour."""
    @property
    def code(self) -> str | None:
        """The colour's legacy code character, such as ``'4'``, or None for an RGB colour."""
    @property
    def is_named(self) -> bool:
        """True for one of the sixteen named colours."""
    def to_hex(self) -> str:
        """``#`` and six upper-case hex digits, such as ``'#AA0000'``."""

@final
class Style:
    """The five style flags of a span."""
    @property
    def bold(self) -> bool:
        """Bold: drawn with the bold face."""
    @property
    def italic(self) -> bool:
        """Italic: drawn with the italic face."""
    @property
    def underlined(self) -> bool:
        """Underlined (not drawn)."""
    @property
    def strikethrough(self) -> bool:
        """Struck through (not drawn)."""
    @property
    def obfuscated(self) -> bool:
        """Obfuscated (not drawn)."""

def strip_codes(text: str) -> str:
    """Drops every ``§`` and the character after it (a final lone ``§`` too).

        >>> strip_codes("§cHello §lWorld")
        'Hello World'
    """
def count_visible_chars(text: str) -> int:
    """The number of characters ``strip_codes(text)`` keeps, counted without building the string."""
def named_colors() -> list[tuple[str, str, tuple[int, int, int]]]:
    """The sixteen named colours as (name, code, (r, g, b)), in code order ``0``-``9``, ``a``-``f``."""

@final
class FontFamily:
    """The typeface of ``measure_family`` and ``render_family``: the text font or a decorative alphabet.

    Members equal themselves and their int value (0, 1, 2); they are not hashable.
    """
    Minecraft: ClassVar[FontFamily]
    Enchanting: ClassVar[FontFamily]
    Illager: ClassVar[FontFamily]
    def __int__(self) -> int:
        """The member's value: Minecraft 0, Enchanting 1, Illager 2."""
    def __eq__(self, value: object, /) -> bool:
        """True for the same member, or an int (or bool) of its value; False for anything else."""
    def __ne__(self, value: object, /) -> bool:
        """The opposite of ``==``."""
    __hash__: ClassVar[None]  # type: ignore[assignment]

@final
class FontSystem:
    """One version of the game-style text font, four faces (regular, bold, italic, bold italic).

    Each face is parsed on first use and kept, so make one per version and reuse it.

        >>> FontSystem.legacy().measure("Hello", 16)
        32.0
    """
    @staticmethod
    def modern() -> FontSystem:
        """A font system over the modern faces, which also cover characters beyond U+FFFF."""
    @staticmethod
    def legacy() -> FontSystem:
        """A font system over the legacy faces (Basic Multilingual Plane only)."""
    def measure(self, text: str, size: float) -> float:
        """The width in pixels of ``text`` at ``size`` pixels per em, with the regular face.

        Each ``§`` and the character after it are skipped (a bold code does not widen the text); a space is
        0.4 x size; control characters take no width. The result has single-precision error.
        """
    def measure_family(self, text: str, size: float, family: FontFamily) -> float:
        """The width in pixels of ``text`` at ``size`` with the face of ``family``; ``§`` is measured like any character."""
    def ascent_ratio(self) -> float:
        """The regular face's ascender per em size: the first baseline lies this times the size below the top (0.75)."""
    def text_size(self, text: Runekit, options: LayoutOptions) -> tuple[int, int]:
        """The smallest (width, height) that holds every pixel ``render`` draws for the text and options; (0, 0) when it draws none.

        Obfuscated text is sized as the options' seed draws it (the characters that seed picks, whose ink
        may reach further than the text's own); without a seed, as written.
        Raises ValueError when a drawn pixel would lie beyond 2147483647 or at a place that is not finite
        (a NaN or infinite line spacing, size or width can lead there).
        """
    def render_many(
        self,
        texts: Iterable[Runekit],
        options: LayoutOptions,
        *,
        size: tuple[int, int] | None = None,
        threads: int | None = None,
    ) -> list[RenderResult]:
        """Renders every text with the same options, as ``render`` would, on worker threads of its own.

        ``size`` is the ``(width, height)`` of every image; None gives each text its own ``text_size``.
        ``threads`` is how many worker threads to start (1 to 1024; None: as many as the process may
        run at once). Every argument is read first; then this is the one call of the module that
        releases the interpreter lock while it works, so other Python threads run meanwhile. The
        images equal those of ``render``, in the order of ``texts``. A text that cannot be sized
        (ValueError naming it), an image that cannot be allocated (MemoryError) or Ctrl-C stops every
        worker, and the call raises once they have all ended, returning nothing.

            >>> images = FontSystem.legacy().render_many([Runekit.parse("§aHi"), Runekit.parse("§cThere")],
            ...                                         LayoutOptions(16).with_shadow(True))
            >>> [(image.width, image.height) for image in images]
            [(11, 13), (40, 13)]
        """

@final
class LayoutOptions:
    """The settings of ``render``: size, alignment, wrapping width, line spacing and shadow.

    Each ``with_`` method returns a new object; the receiver never changes.

        >>> options = LayoutOptions(24).with_shadow(True).with_max_width(300).with_align("center")
    """
    def __new__(cls, size: float) -> LayoutOptions:
        """Options for text of ``size`` pixels per em: left aligned, no wrapping, line spacing -1.0, no shadow."""
    def with_align(self, align: str) -> LayoutOptions:
        """Aligns lines: exactly ``"center"`` or ``"right"``, anything else is left; relative to the widest line."""
    def with_shadow(self, shadow: bool) -> LayoutOptions:
        """Draws a drop shadow: each glyph again, size/12 right and down, in its colour divided by 4."""
    def with_max_width(self, width: float) -> LayoutOptions:
        """Wraps lines at spaces to stay within ``width`` pixels; a word wider than that is split."""
    def with_line_spacing(self, spacing: float) -> LayoutOptions:
        """Sets the pixels added between lines (may be negative; the default is -1.0)."""
    def with_origin(self, x: float, y: float) -> LayoutOptions:
        """Sets where the block's top-left corner lies in the image (the default is 0.0, 0.0).

        Raises ValueError when either is not finite (as a 32-bit float).
        """
    def with_decorations(self, enabled: bool) -> LayoutOptions:
        """Draws the lines of underlined and struck-through text when true (the default is False)."""
    def with_obfuscation(self, seed: SupportsIndex | None) -> LayoutOptions:
        """Draws obfuscated text as characters of the same advance picked by the seed (0 to 2**64 - 1); None draws it as it is.

        The seed is any integer-like value but a bool; one out of range raises ValueError.
        """
    def with_tooltip(self, enabled: bool) -> LayoutOptions:
        """Frames the text as the game's item tooltip when true (the default is False).

        With p = size / 12: lines 10p apart with 2p more under the first, each with its shadow
        (``with_line_spacing`` has no effect); the dark background and purple gradient border around
        them, 4p wide, with clear corners. The tooltip's outer top-left corner is the origin, and
        ``FontSystem.text_size`` gives its outer extent. A text with no glyph draws nothing.
        """
    def with_background(self, color: int | None, *, padding: float = 0.0) -> LayoutOptions:
        """Fills a rectangle under the text in ``color`` (0xAARRGGBB, 0 to 0xFFFFFFFF; None, the default, for none).

        The rectangle is the block of the lines' cells (the block width, from the first line's cell top
        to the last line's cell bottom) widened by ``padding`` pixels (finite, at least 0) on every side;
        ``FontSystem.text_size`` includes it. A text with no glyph draws nothing. With ``with_tooltip``
        the tooltip's frame is drawn instead.
        """

@final
class RenderResult:
    """An RGBA image: width x height pixels of 4 bytes, rows top to bottom, straight alpha.

    Exports its pixels through the buffer protocol, read-only, as height x width x 4 bytes, so
    ``memoryview(image)`` and ``np.asarray(image)`` use them without a copy.
    """
    if sys.version_info >= (3, 12):
        def __buffer__(self, flags: int, /) -> memoryview:
            """A read-only view of the pixels, shaped (height, width, 4), of unsigned bytes."""
        def __release_buffer__(self, buffer: memoryview, /) -> None:
            """Releases a view made by ``__buffer__``."""
    def data(self) -> bytes:
        """A copy of the pixels: width x height x 4 bytes, RGBA."""
    def to_bytes(self) -> bytes:
        """A copy of the pixels, the same as ``data()``."""
    @property
    def width(self) -> int:
        """The image width in pixels."""
    @property
    def height(self) -> int:
        """The image height in pixels."""
    @property
    def __array_interface__(self) -> dict[str, Any]:
        """numpy's array interface over the same read-only (height, width, 4) pixels, for
        ``np.asarray(image)`` and ``Image.fromarray(image)``."""

def render(font_system: FontSystem, text: Runekit, width: int, height: int, options: LayoutOptions) -> RenderResult:
    """Draws ``text`` into a new transparent width x height image, laid out from the top-left corner.

    Text without a colour is white; bold and italic choose their faces; glyphs outside the image are
    clipped. Widths and heights are ints from 0 to 4294967295.
    """
def render_family(
    font_system: FontSystem, text: str, width: int, height: int, size: float, family: FontFamily
) -> RenderResult:
    """Draws a plain string on one line, in white, with the face of ``family``, at ``size`` pixels per em.

    Codes are not read and newlines are skipped; each covered pixel is set to (255, 255, 255, coverage)
    without blending. The image is a new transparent width x height one.
    """
