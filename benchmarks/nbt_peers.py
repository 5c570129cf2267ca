"""Pure-Python readers of SNBT text and network NBT into Python data (the peers of Runekit.parse_snbt and
Runekit.from_nbt before the component rules), and the writers that give the corpus in both forms.

The readers follow the same grammar as runekit's: compounds to dicts, lists and typed arrays to lists,
strings to str, true/false to 1/0, numbers to int or float (a float suffix rounds to single precision).
Written as a careful Python programmer would: compiled regular expressions for the tokens, str.find
for string bodies, struct.unpack_from over one memoryview, no per-character loops where a slice does.
"""

import re
import struct

# ---- SNBT ----

_WS = re.compile(r"[\t\n\x0b\x0c\r\x1c-\x1f \u1680\u2000-\u2006\u2008-\u200a\u2028\u2029\u205f\u3000]*")
_UNQUOTED = re.compile(r"[0-9A-Za-z_.+-]+")
_D = r"[0-9](?:[0-9_]*[0-9])?"
_INT_SUFFIX = r"(?:([uUsS])([bBsSiIlL])|([bBsSiIlL]))?"
_FLOAT = re.compile(rf"([+-]?)(?:({_D})?\.({_D})?(?:[eE]([+-]?{_D}))?([fFdD])?|({_D})(?:[eE]([+-]?{_D}))([fFdD])?"
                    rf"|({_D})([fFdD]))")
_HEX = re.compile(rf"([+-]?)0[xX]([0-9a-fA-F](?:[0-9a-fA-F_]*[0-9a-fA-F])?){_INT_SUFFIX}")
_BINARY = re.compile(rf"([+-]?)0[bB]([01](?:[01_]*[01])?){_INT_SUFFIX}")
_DECIMAL = re.compile(rf"([+-]?)(0|[1-9](?:[0-9_]*[0-9])?){_INT_SUFFIX}")
_BITS = {"b": 8, "s": 16, "i": 32, "l": 64}
_ESCAPES = {"\\": "\\", '"': '"', "'": "'", "n": "\n", "t": "\t", "b": "\b", "f": "\f", "r": "\r", "s": " "}
_HEX_LENGTH = {"x": 2, "u": 4, "U": 8}
_NUMBER_START = frozenset("0123456789+-.")
_F32 = struct.Struct(">f")


def _integer(match, base, type_letter=None):
    sign, digits, mark, typed, plain = match.groups()
    kind = (typed or plain or type_letter or "i").lower()
    signed = mark.lower() == "s" if mark else base == 10
    value = int(digits.replace("_", ""), base)
    bits = _BITS[kind]
    if signed:
        value = -value if sign == "-" else value
        if not -(1 << (bits - 1)) <= value < 1 << (bits - 1):
            raise ValueError("number out of range")
        return value
    if sign == "-":
        raise ValueError("negative unsigned number")
    if value >> bits:
        raise ValueError("number out of range")
    return value - (1 << bits) if value >> (bits - 1) else value


def _float(match):
    sign, whole, fraction, power, suffix, whole2, power2, suffix2, whole3, suffix3 = match.groups()
    if match.group() in (".", "+.", "-."):
        raise ValueError("invalid number")
    whole, power, suffix = whole or whole2 or whole3 or "0", power or power2 or "0", suffix or suffix2 or suffix3
    value = float(f"{sign}{whole}.{fraction or '0'}e{power}".replace("_", ""))
    if suffix in ("f", "F"):
        try:
            value = _F32.unpack(_F32.pack(value))[0]
        except OverflowError:
            raise ValueError("number out of range") from None
    if value in (float("inf"), float("-inf")):
        raise ValueError("number out of range")
    return value


class _SnbtReader:
    def __init__(self, text):
        self.text = text

    def ws(self, pos):
        return _WS.match(self.text, pos).end()

    def string(self, pos):
        """The quoted string starting at pos: (value, position after it)."""
        text, quote = self.text, self.text[pos]
        pos += 1
        parts = []
        while True:
            end = text.find(quote, pos)
            slash = text.find("\\", pos, end if end >= 0 else len(text))
            if end < 0:
                raise ValueError("unterminated string")
            if slash < 0:
                parts.append(text[pos:end])
                return "".join(parts), end + 1
            parts.append(text[pos:slash])
            letter = text[slash + 1:slash + 2]
            if letter in _ESCAPES:
                parts.append(_ESCAPES[letter])
                pos = slash + 2
            elif letter in _HEX_LENGTH:
                digits = text[slash + 2:slash + 2 + _HEX_LENGTH[letter]]
                if len(digits) != _HEX_LENGTH[letter] or digits.strip("0123456789abcdefABCDEF"):
                    raise ValueError("invalid escape")
                code = int(digits, 16)
                pos = slash + 2 + len(digits)
                if 0xD800 <= code < 0xDC00 and text[pos:pos + 2] in ("\\u", "\\U"):
                    size = 4 if text[pos + 1] == "u" else 8
                    low = int(text[pos + 2:pos + 2 + size], 16)
                    if not 0xDC00 <= low < 0xE000:
                        raise ValueError("invalid code point")
                    code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00)
                    pos += 2 + size
                if code > 0x10FFFF or 0xD800 <= code < 0xE000:
                    raise ValueError("invalid code point")
                parts.append(chr(code))
            elif letter == "N":
                raise ValueError("unsupported escape \\N{...}")
            else:
                raise ValueError("invalid escape")

    def number(self, pos):
        text = self.text
        for pattern, base in ((_HEX, 16), (_BINARY, 2)):
            match = pattern.match(text, pos)
            if match:
                return _integer(match, base), match.end()
        match = _FLOAT.match(text, pos)
        if match:
            return _float(match), match.end()
        match = _DECIMAL.match(text, pos)
        if match is None:
            raise ValueError("invalid number")
        return _integer(match, 10), match.end()

    def array(self, pos, letter):
        """The typed array whose '[X;' starts at pos."""
        text, kind = self.text, letter.lower()
        out = []
        pos = self.ws(pos + 3)
        while text[pos:pos + 1] != "]":
            for pattern, base in ((_HEX, 16), (_BINARY, 2), (_DECIMAL, 10)):
                match = pattern.match(text, pos)
                if match:
                    break
            else:
                raise ValueError("expected an integer")
            typed = (match.group(4) or match.group(5) or kind).lower()
            if typed != kind or _FLOAT.match(text, pos) and _FLOAT.match(text, pos).end() >= match.end():
                raise ValueError("array element of another type")
            out.append(_integer(match, base, kind))
            pos = self.ws(match.end())
            if text[pos:pos + 1] == ",":
                pos = self.ws(pos + 1)
            elif text[pos:pos + 1] != "]":
                raise ValueError("expected ',' or ']'")
        return out, pos + 1

    def value(self, pos, depth):
        text = self.text
        c = text[pos:pos + 1]
        if c == "{":
            return self.compound(pos, depth + 1)
        if c == "[":
            if text[pos + 2:pos + 3] == ";" and text[pos + 1] in "BIL":
                return self.array(pos, text[pos + 1])
            return self.list(pos, depth + 1)
        if c == '"' or c == "'":
            return self.string(pos)
        if c in _NUMBER_START and c:
            return self.number(pos)
        match = _UNQUOTED.match(text, pos)
        if match is None:
            raise ValueError("expected a value")
        word = match.group()
        after = self.ws(match.end())
        if text[after:after + 1] == "(":
            raise ValueError("unsupported operation")
        lower = word.lower()
        return (1 if lower == "true" else 0 if lower == "false" else word), match.end()

    def items(self, pos, depth, close, item):
        if depth > 127:
            raise ValueError("nested deeper than 127 levels")
        text = self.text
        pos = self.ws(pos + 1)
        while text[pos:pos + 1] != close:
            pos = self.ws(item(pos, depth))
            if text[pos:pos + 1] == ",":
                pos = self.ws(pos + 1)
            elif text[pos:pos + 1] != close:
                raise ValueError(f"expected ',' or '{close}'")
        return pos + 1

    def list(self, pos, depth):
        out = []

        def element(pos, depth):
            value, pos = self.value(pos, depth)
            out.append(value)
            return pos

        return out, self.items(pos, depth, "]", element)

    def compound(self, pos, depth):
        out = {}
        text = self.text

        def member(pos, depth):
            if text[pos:pos + 1] in ('"', "'"):
                key, pos = self.string(pos)
            else:
                match = _UNQUOTED.match(text, pos)
                if match is None:
                    raise ValueError("expected a key")
                key, pos = match.group(), match.end()
            pos = self.ws(pos)
            if text[pos:pos + 1] != ":":
                raise ValueError("expected ':'")
            out[key], pos = self.value(self.ws(pos + 1), depth)
            return pos

        return out, self.items(pos, depth, "}", member)


def read_snbt(text):
    """SNBT text to Python data; ValueError when it does not read."""
    reader = _SnbtReader(text)
    value, pos = reader.value(reader.ws(0), 0)
    if reader.ws(pos) != len(text):
        raise ValueError("trailing characters")
    return value


_BARE_KEY = re.compile(r"[A-Za-z_][0-9A-Za-z_.+-]*")
_STRING_ESCAPES = {ord("\\"): "\\\\", ord('"'): '\\"', ord("\n"): "\\n", ord("\t"): "\\t", ord("\r"): "\\r",
                   ord("\b"): "\\b", ord("\f"): "\\f"}
_STRING_ESCAPES.update({c: "\\x%02X" % c for c in [*range(0x20), 0x7F] if c not in _STRING_ESCAPES})


def _quoted(s):
    return '"' + s.translate(_STRING_ESCAPES) + '"'


def write_snbt(value):
    """json.loads data as SNBT, the way runekit's to_snbt writes it."""
    if isinstance(value, str):
        return _quoted(value)
    if isinstance(value, bool):
        return "1b" if value else "0b"
    if isinstance(value, int):
        return str(value) if -(1 << 31) <= value < 1 << 31 else f"{value}L"
    if isinstance(value, float):
        return repr(value) + "d"
    if isinstance(value, dict):
        return "{" + ",".join((k if _BARE_KEY.fullmatch(k) else _quoted(k)) + ":" + write_snbt(v)
                              for k, v in value.items()) + "}"
    return "[" + ",".join(write_snbt(v) for v in value) + "]"


# ---- NBT ----

_TAG_OF = {bool: 1, int: 3, float: 6, str: 8, list: 9, dict: 10}
_BYTE, _SHORT, _INT, _LONG = struct.Struct(">b"), struct.Struct(">h"), struct.Struct(">i"), struct.Struct(">q")
_USHORT, _FLOAT32, _DOUBLE = struct.Struct(">H"), struct.Struct(">f"), struct.Struct(">d")
_SCALARS = {1: _BYTE, 2: _SHORT, 3: _INT, 4: _LONG, 5: _FLOAT32, 6: _DOUBLE}
_ARRAYS = {7: "b", 11: "i", 12: "q"}


def _modified_utf8(data):
    """The JVM's modified UTF-8 to str: U+0000 as C0 80, characters past U+FFFF as two 3-byte surrogates."""
    if b"\xc0" not in data and b"\xed" not in data:
        return data.decode("utf-8")
    text = data.replace(b"\xc0\x80", b"\x00").decode("utf-8", "surrogatepass")
    return text.encode("utf-16-be", "surrogatepass").decode("utf-16-be")


class _NbtReader:
    def __init__(self, data):
        self.data = memoryview(data)

    def string(self, pos):
        (length,) = _USHORT.unpack_from(self.data, pos)
        pos += 2
        if pos + length > len(self.data):
            raise ValueError("truncated string")
        return _modified_utf8(bytes(self.data[pos:pos + length])), pos + length

    def payload(self, tag, pos, depth):
        scalar = _SCALARS.get(tag)
        if scalar is not None:
            return scalar.unpack_from(self.data, pos)[0], pos + scalar.size
        if tag == 8:
            return self.string(pos)
        if depth >= 127:
            raise ValueError("nested deeper than 127 levels")
        if tag == 10:
            out = {}
            data = self.data
            while True:
                inner = data[pos]
                pos += 1
                if inner == 0:
                    return out, pos
                key, pos = self.string(pos)
                out[key], pos = self.payload(inner, pos, depth + 1)
        if tag == 9:
            inner, (length,) = self.data[pos], _INT.unpack_from(self.data, pos + 1)
            pos += 5
            if length < 0:
                raise ValueError("negative length")
            scalar = _SCALARS.get(inner)
            if scalar is not None:
                end = pos + length * scalar.size
                if end > len(self.data):
                    raise ValueError("truncated list")
                return list(struct.unpack_from(f">{length}{scalar.format[1:]}", self.data, pos)), end
            out = []
            for _ in range(length):
                value, pos = self.payload(inner, pos, depth + 1)
                out.append(value)
            return out, pos
        letter = _ARRAYS.get(tag)
        if letter is None:
            raise ValueError(f"unknown tag type {tag}")
        (length,) = _INT.unpack_from(self.data, pos)
        if length < 0:
            raise ValueError("negative length")
        return list(struct.unpack_from(f">{length}{letter}", self.data, pos + 4)), pos + 4 + length * struct.calcsize(letter)


def read_nbt(data):
    """Network NBT (a tag type, then its payload with no name) to Python data; ValueError (or
    struct.error at a truncated number) when it does not read."""
    reader = _NbtReader(data)
    tag = data[0]
    if tag == 0:
        raise ValueError("unknown tag type 0")
    value, pos = reader.payload(tag, 1, 0)
    if pos != len(data):
        raise ValueError("trailing bytes")
    return value


def _nbt_string(s):
    units = s.encode("utf-16-be", "surrogatepass")
    data = b"".join(chr(u).encode("utf-8", "surrogatepass")
                    for u in struct.unpack(f">{len(units) // 2}H", units)) if not s.isascii() else s.encode()
    data = data.replace(b"\x00", b"\xc0\x80")
    return _USHORT.pack(len(data)) + data


def _payload(value):
    """(tag, payload) of json.loads data as the game sends it: bools as bytes, ints as ints, floats as
    doubles, and the elements of a list of mixed tags each wrapped in a compound under the empty key."""
    tag = _TAG_OF[type(value)]
    if tag == 1:
        return tag, _BYTE.pack(int(value))
    if tag in _SCALARS:
        return tag, _SCALARS[tag].pack(value)
    if tag == 8:
        return tag, _nbt_string(value)
    if tag == 10:
        body = b"".join(bytes([t]) + _nbt_string(k) + p for k, (t, p) in ((k, _payload(v)) for k, v in value.items()))
        return tag, body + b"\x00"
    items = [_payload(v) for v in value]
    if len({t for t, _ in items}) > 1:
        items = [_payload({"": v}) for v in value]
    inner = items[0][0] if items else 0
    return tag, bytes([inner]) + _INT.pack(len(items)) + b"".join(p for _, p in items)


def write_nbt(value):
    """json.loads data as network NBT."""
    tag, payload = _payload(value)
    return bytes([tag]) + payload
