"""mcstatus's message-of-the-day parser as a peer, used through its public API only: Motd.parse, its
list of parsed components, to_ansi and to_html. Its rules differ from runekit's in places, so only the
spans of legacy text are compared, and only where both agree (the suite counts where they do)."""

from mcstatus.motd import Motd
from mcstatus.motd.components import JavaFormatting, JavaMinecraftColor

from peers import BOLD, ITALIC, OBFUSCATED, STRIKETHROUGH, UNDERLINED

COLOR_INDEX = {color: int(color.value, 16) for color in JavaMinecraftColor}
FLAG_BIT = {JavaFormatting.BOLD: BOLD, JavaFormatting.ITALIC: ITALIC, JavaFormatting.UNDERLINED: UNDERLINED,
            JavaFormatting.STRIKETHROUGH: STRIKETHROUGH, JavaFormatting.OBFUSCATED: OBFUSCATED}
RESET = JavaFormatting.RESET

parse = Motd.parse


def walk(motd):
    """The parsed components as the peers' span tuples (text, colour index, style bits): a colour
    clears the flags, a reset clears both, anything else (an unknown code) changes nothing."""
    spans, color, style = [], None, 0
    for part in motd.parsed:
        kind = type(part)
        if kind is str:
            if part:
                spans.append((part, color, style))
        elif kind is JavaMinecraftColor:
            color, style = COLOR_INDEX[part], 0
        elif kind is JavaFormatting:
            if part is RESET:
                color, style = None, 0
            else:
                style |= FLAG_BIT[part]
    return spans


def parse_and_walk(text):
    return walk(parse(text))


def to_ansi(motd):
    return motd.to_ansi()


def to_html(motd):
    return motd.to_html()
