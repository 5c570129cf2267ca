"""The committed faces under fonts/: what the font system and its measurements rely on."""

import functools
import hashlib
import importlib.util
import io
import json
import os
import re
import struct
import zlib

import pytest

pytest.importorskip("fontTools")
from fontTools.pens.recordingPen import DecomposingRecordingPen  # noqa: E402
from fontTools.ttLib import TTFont  # noqa: E402

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
FONTS = os.path.join(ROOT, "fonts")
SETS = ("legacy", "modern")
UNIFORM = "uniform"
STYLES = ("regular", "bold")  # stored; the italic styles are these slanted by the font system
ALPHABETS = ("enchanting", "illager")


def read_registry():
    """fonts/faces.txt: [(file, role, style)] in its order; an alphabet's style is "regular"."""
    with open(os.path.join(FONTS, "faces.txt"), encoding="utf-8") as f:
        lines = [ln.split() for ln in f if ln.split() and not ln.startswith("#")]
    return [tuple((fields + ["regular"])[:3]) for fields in lines]


REGISTRY = read_registry()
FILES = list(dict.fromkeys(file for file, _, _ in REGISTRY))
# Faces by name ("legacy-bold", "illager"): their file and their place in it.
PLACES = {}
for _file, _role, _style in REGISTRY:
    PLACES[_role if _role in ALPHABETS else f"{_role}-{_style}"] = (_file, sum(f == _file for f, _ in PLACES.values()))
FACES = list(PLACES)
PRINTABLE_ASCII = [chr(c) for c in range(0x20, 0x7F)]
DESIGNED = PRINTABLE_ASCII + ["\u00a7"]

ASCII_PIXELS = {2: "!,.:;|i", 3: "`l", 4: "I[]t", 5: "<>fk", 7: "@~"}
LATIN1 = [chr(c) for c in range(0xC0, 0x100)] + list("\u00a1\u00a3\u00ab\u00b0\u00b1\u00b7\u00bb\u00bf")
SET_PIXELS = {"legacy": {"'": 3, **dict.fromkeys("\"()*{}", 5)}, "modern": {"'": 2, **dict.fromkeys("\"()*{}", 4)}}


@functools.lru_cache(maxsize=None)
def file_bytes(file):
    with open(os.path.join(FONTS, f"{file}.z"), "rb") as f:
        return zlib.decompress(f.read())


@functools.lru_cache(maxsize=None)
def face(name):
    file, index = PLACES[name]
    return TTFont(io.BytesIO(file_bytes(file)), lazy=True, fontNumber=index if file.endswith(".ttc") else -1)


@functools.lru_cache(maxsize=None)
def cmap(name):
    return face(name).getBestCmap()


def advance(name, ch):
    f = face(name)
    return f["hmtx"][cmap(name).get(ord(ch), ".notdef")][0]


def contours(name, glyph_name):
    return outline_of(face(name).getGlyphSet(), glyph_name)


def outline_of(glyph_set, glyph_name):
    """The glyph's contours as lists of points; every segment must be straight."""
    pen = DecomposingRecordingPen(glyph_set)
    glyph_set[glyph_name].draw(pen)
    out, current = [], None
    for op, args in pen.value:
        if op == "moveTo":
            current = [args[0]]
            out.append(current)
        elif op == "lineTo":
            current.append(args[0])
        elif op in ("closePath", "endPath"):
            current = None
        else:
            raise AssertionError(f"{glyph_name} has a curve ({op})")
    return out


def inked(outline, unit, columns, rows):
    """Pixel cells (column, row) whose centres the outline covers (non-zero winding)."""
    cells = set()
    for row in rows:
        for col in columns:
            px, py = (col + 0.5) * unit, (row + 0.5) * unit
            winding = 0
            for c in outline:
                for (x0, y0), (x1, y1) in zip(c, c[1:] + c[:1]):
                    if y0 <= py < y1 and (x1 - x0) * (py - y0) - (px - x0) * (y1 - y0) > 0:
                        winding += 1
                    elif y1 <= py < y0 and (x1 - x0) * (py - y0) - (px - x0) * (y1 - y0) < 0:
                        winding -= 1
            if winding:
                cells.add((col, row))
    return cells


def signed_area(c):
    return sum(x0 * y1 - x1 * y0 for (x0, y0), (x1, y1) in zip(c, c[1:] + c[:1])) / 2


def text_design_files(version):
    return ("ascii.txt", "latin1.txt", f"{version}.txt", f"{version}-latin1.txt")


def read_designs(*files):
    """{char: set of inked (column, row)}; rows count up from the baseline, -1 below it."""
    glyphs = {}
    for name in files:
        with open(os.path.join(FONTS, "designs", name), encoding="utf-8") as f:
            blocks = [b for b in re.split(r"\n\s*\n", f.read()) if b.strip()]
        for block in blocks:
            lines = [ln.strip() for ln in block.strip().split("\n") if not ln.startswith(";")]
            if not lines:
                continue
            cps = [int(t[2:], 16) for t in lines[0].split() if t.startswith("U+")]
            grid = lines[1:]
            cells = {(x, len(grid) - 2 - y) for y, r in enumerate(grid) for x, c in enumerate(r) if c == "#"}
            for cp in cps:
                glyphs[chr(cp)] = cells
    return glyphs


def glyph_boxes(name):
    """{glyph id: (x_min, y_min, x_max, y_max)} straight from glyf and loca, None for empty glyphs."""
    f = face(name)
    glyf = f.reader["glyf"]
    long_loca = f["head"].indexToLocFormat == 1
    loca = f.reader["loca"]
    count = f["maxp"].numGlyphs
    offsets = struct.unpack(f">{count + 1}{'I' if long_loca else 'H'}", loca[: (count + 1) * (4 if long_loca else 2)])
    scale = 1 if long_loca else 2
    return {
        gid: struct.unpack(">4h", glyf[offsets[gid] * scale + 2 : offsets[gid] * scale + 10])
        if offsets[gid + 1] > offsets[gid] else None
        for gid in range(count)
    }


# ---------------------------------------------------------------- files and tables

def test_registry_holds_each_set_and_the_uniform_face_in_every_style_and_each_alphabet_once():
    roles = [(role, style) for _, role, style in REGISTRY]
    assert len(set(roles)) == len(roles) and len(set(FACES)) == len(FACES)
    styled = {(s, v) for s in SETS + (UNIFORM,) for v in STYLES}
    assert styled | {(a, "regular") for a in ALPHABETS} == set(roles)
    assert all(os.path.exists(os.path.join(FONTS, f"{file}.z")) for file in FILES)


def test_manifest_lists_every_file_with_its_length_and_digest():
    with open(os.path.join(FONTS, "manifest.json"), encoding="utf-8") as f:
        manifest = json.load(f)
    assert list(manifest) == FILES
    for file in FILES:
        data = file_bytes(file)
        assert manifest[file] == {"length": len(data), "sha256": hashlib.sha256(data).hexdigest()}


def directory(data, at=0):
    """{tag: (offset, length)} of the sfnt table directory at `at`."""
    count = struct.unpack(">H", data[at + 4 : at + 6])[0]
    records = [struct.unpack(">4sIII", data[at + 12 + 16 * i : at + 28 + 16 * i]) for i in range(count)]
    return {tag.decode(): (offset, length) for tag, _, offset, length in records}


@pytest.mark.parametrize("file", FILES)
def test_a_collection_stores_its_glyphs_once(file):
    data = file_bytes(file)
    members = [name for name, (f, _) in PLACES.items() if f == file]
    if not file.endswith(".ttc"):
        assert data[:4] == b"\0\1\0\0" and len(members) == 1, "a single TrueType face"
        return
    tag, _, count = struct.unpack(">4sII", data[:12])
    assert tag == b"ttcf" and count == len(members)
    dirs = [directory(data, at) for at in struct.unpack(f">{count}I", data[12 : 12 + 4 * count])]
    assert all(d.keys() == dirs[0].keys() for d in dirs)
    assert len({d["glyf"] for d in dirs}) == len({d["loca"] for d in dirs}) == 1
    assert len({d["cmap"] for d in dirs}) == len({d["hmtx"] for d in dirs}) == count


@pytest.mark.parametrize("name", FACES)
def test_tables_and_vertical_metrics(name):
    f = face(name)
    assert sorted(f.reader.keys()) == sorted(["OS/2", "cmap", "glyf", "head", "hhea", "hmtx", "loca", "maxp", "name", "post"])
    assert f["head"].unitsPerEm == 1200
    hhea, os2 = f["hhea"], f["OS/2"]
    assert (hhea.ascent, hhea.descent, hhea.lineGap) == (900, -200, 0)
    assert (os2.sTypoAscender, os2.sTypoDescender, os2.sTypoLineGap) == (900, -200, 0)
    assert not os2.fsSelection & (1 << 7), "USE_TYPO_METRICS must stay clear"
    assert all(adv % 50 == 0 for adv, _ in f["hmtx"].metrics.values())
    all_boxes = glyph_boxes(name)
    boxes = [b for b in all_boxes.values() if b]
    head = f["head"]  # the bounds of every glyph of the file, shared by its faces
    assert (head.xMin, head.yMin) == (min(b[0] for b in boxes), min(b[1] for b in boxes))
    assert (head.xMax, head.yMax) == (max(b[2] for b in boxes), max(b[3] for b in boxes))
    gids = {glyph_name: gid for gid, glyph_name in enumerate(f.getGlyphOrder())}
    mapped = [all_boxes[gids[g]] for g in set(cmap(name).values()) if all_boxes[gids[g]]]
    low, high = (-200, 1000) if name.startswith("modern") else (-100, 800)
    assert low <= min(b[1] for b in mapped) and max(b[3] for b in mapped) <= high


@pytest.mark.parametrize("name", FACES)
def test_glyph_zero_is_a_hollow_box(name):
    bold = "bold" in name
    width = 600 if bold else 500
    f = face(name)
    assert f.getGlyphOrder()[0] == ".notdef"
    assert f["hmtx"][".notdef"][0] == width + 100
    outer, inner = sorted(contours(name, ".notdef"), key=lambda c: -abs(signed_area(c)))
    assert signed_area(outer) < 0 < signed_area(inner), "outer clockwise, hole counter-clockwise"
    ys = {y for c in (outer, inner) for _, y in c}
    assert ys == {0, 100, 700, 800}
    assert {x for x, _ in outer} == {0, width}
    assert {x for x, _ in inner} == {100, width - 100}


# ---------------------------------------------------------------- advances

@pytest.mark.parametrize("version", SETS)
def test_ascii_advance_table(version):
    name = f"{version}-regular"
    expected = {ch: 6 for ch in DESIGNED}
    for px, chars in ASCII_PIXELS.items():
        expected.update(dict.fromkeys(chars, px))
    expected.update(SET_PIXELS[version])
    expected[" "] = 4
    assert {ch: advance(name, ch) for ch in DESIGNED} == {ch: px * 100 for ch, px in expected.items()}
    assert sum(advance(name, ch) for ch in "Hello") == 2400


def test_sets_differ_in_exactly_seven_ascii_advances():
    differ = {ch for ch in DESIGNED if advance("legacy-regular", ch) != advance("modern-regular", ch)}
    assert differ == set("\"'(){}*")


@pytest.mark.parametrize("version", SETS + (UNIFORM,))
def test_bold_advances(version):
    regular, bold = face(f"{version}-regular"), face(f"{version}-bold")
    maps = [cmap(f"{version}-{s}") for s in STYLES]
    assert maps[0].keys() == maps[1].keys()
    for ch in DESIGNED:
        widened = 50 if version == UNIFORM else 100  # a Unifont pixel, or a font pixel
        assert advance(f"{version}-bold", ch) == advance(f"{version}-regular", ch) + widened, repr(ch)
    for cp in maps[0]:
        r, b = regular["hmtx"][maps[0][cp]][0], bold["hmtx"][maps[1][cp]][0]
        assert b - r in (50, 100), f"U+{cp:04X}"


@pytest.mark.parametrize("version", SETS + (UNIFORM,))
def test_unifont_glyph_advances_follow_their_used_columns(version):
    """Trimmed Unifont glyphs start at x=0; the advance comes from the columns they use."""
    f = face(f"{version}-regular")
    gids = {name: gid for gid, name in enumerate(f.getGlyphOrder())}
    boxes = glyph_boxes(f"{version}-regular")
    designed = set() if version == UNIFORM else {ord(ch) for ch in read_designs(*text_design_files(version))}
    for cp, name in cmap(f"{version}-regular").items():
        if cp in designed:
            continue
        adv, box = f["hmtx"][name][0], boxes[gids[name]]
        if box is None:
            assert adv in (0, 400, 800), f"U+{cp:04X}"
            continue
        assert box[0] == 0 and box[1] % 50 == 0 and box[3] % 50 == 0, f"U+{cp:04X}"
        used = box[2] // 50
        assert adv == (used // 2 + 1) * 100 if version == "legacy" else adv == used * 50 + 100, f"U+{cp:04X}"


def test_alphabet_advances():
    runes = dict(zip("ABCDEFGHIJKLMNOPQRSTUVWXYZ", [6, 6, 3, 6, 6, 6, 4, 6, 2, 2, 6, 4, 6, 5, 5, 4, 6, 5, 3, 6, 6, 6, 6, 6, 4, 6]))
    for ch, px in runes.items():
        assert advance("enchanting", ch) == advance("enchanting", ch.lower()) == px * 100
    assert (advance("enchanting", " "), advance("enchanting", "\u200c")) == (300, 0)
    assert sum(advance("enchanting", ch) for ch in "abc") * 16 / 1200 == 20.0
    assert sum(advance("enchanting", ch) for ch in "Hello") == 2500
    assert sum(advance("enchanting", ch) for ch in "123") == 1800, "digits are glyph 0"
    for ch in "!,-.0123456789?ABCXYZabcxyz":
        assert advance("illager", ch) == 600
    assert (advance("illager", " "), advance("illager", "\u200c")) == (400, 0)


# ---------------------------------------------------------------- coverage

def test_text_coverage():
    legacy, modern = set(cmap("legacy-regular")), set(cmap("modern-regular"))
    controls = set(range(0x20)) | set(range(0x7F, 0xA0))
    for mapped in (legacy, modern):
        assert not mapped & controls
        assert not mapped & {0x0378, 0x2FE0, 0xFDD0, 0xFFFE}, "unassigned and noncharacters are glyph 0"
        assert {ord(ch) for ch in DESIGNED} | {0xA0, 0x2B1B, 0x4E00, 0xAC00, 0xFFFD} <= mapped
    assert max(legacy) <= 0xFFFF
    assert legacy == {cp for cp in modern if cp <= 0xFFFF}
    plane1 = {cp for cp in modern if cp > 0xFFFF}
    assert {0x1F600, 0x1D538} <= plane1 and max(plane1) <= 0x1FAA3
    assert len(face("modern-regular").getGlyphOrder()) <= 0xFFFF


def test_uniform_face_maps_what_the_modern_set_maps_all_from_unifont():
    assert cmap("uniform-regular").keys() == cmap("modern-regular").keys()
    # Beyond the designs the two are the same glyphs; the designed characters are Unifont's in uniform.
    assert [advance("uniform-regular", ch) for ch in "Ai W\u4e00\U0001F600"] == [400, 350, 400, 400, 850, 850]
    for ch in "\u4e00\uac00\u0416\U0001F600":
        assert contours("uniform-regular", cmap("uniform-regular")[ord(ch)]) == contours(
            "modern-regular", cmap("modern-regular")[ord(ch)])


def test_alphabet_coverage():
    letters = {ord(c) for c in "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"}
    assert set(cmap("enchanting")) == letters | {0x20, 0x200C}
    assert set(cmap("illager")) == letters | {ord(c) for c in " !,-.0123456789?"} | {0x200C}


# ---------------------------------------------------------------- outlines

UPRIGHT = [f"{s}-{v}" for s in SETS for v in ("regular", "bold")]


@pytest.mark.parametrize("name", UPRIGHT + list(ALPHABETS))
def test_designed_outlines_cover_exactly_the_designed_pixels(name):
    version = name.split("-")[0]
    if name in ALPHABETS:
        designs = read_designs(f"{name}.txt")
    else:
        designs = read_designs(*text_design_files(version))
        assert set(DESIGNED + LATIN1) <= designs.keys()
    for ch, cells in designs.items():
        if "bold" in name:
            cells = cells | {(x + 1, y) for x, y in cells}
        outline = contours(name, cmap(name)[ord(ch)])
        assert inked(outline, 100, range(-1, 9), range(-2, 11)) == cells, repr(ch)
        for c in outline:
            assert all(x % 100 == 0 and y % 100 == 0 for x, y in c), repr(ch)
            for a, b, d in zip(c, c[1:] + c[:1], c[2:] + c[:2]):
                assert (b[0] - a[0]) * (d[1] - b[1]) != (b[1] - a[1]) * (d[0] - b[0]), f"{ch!r}: collinear at {b}"
        assert sum(signed_area(c) for c in outline) == -len(cells) * 100 * 100, f"{ch!r}: winding"


UNIFONT_HEX = "/usr/share/unifont/unifont.hex"
UNIFONT_UPPER = "/usr/share/fonts/opentype/unifont/unifont_upper.otf"


def normalised(cells):
    left = min(x for x, _ in cells)
    return {(x - left, y) for x, y in cells}


@pytest.mark.skipif(not os.path.exists(UNIFONT_HEX), reason="GNU Unifont (Debian package unifont) not installed")
@pytest.mark.parametrize("cp", [0x0041, 0x0067, 0x00E9, 0x0101, 0x0416, 0x2603, 0x4E00, 0x9F98, 0xAC00, 0xFFFD])
def test_bmp_glyphs_are_unifont_pixels(cp):
    with open(UNIFONT_HEX, encoding="ascii") as f:
        data = next(line.split(":")[1].strip() for line in f if int(line.split(":")[0], 16) == cp)
    width = len(data) // 4  # 16 rows of width/4 hex digits each
    bits = [int(data[r * width // 4 : (r + 1) * width // 4], 16) for r in range(16)]
    expected = {(x, 13 - r) for r in range(16) for x in range(width) if bits[r] >> (width - 1 - x) & 1}
    for version in SETS + (UNIFORM,) if cp > 0xFF else (UNIFORM,):  # the sets draw Latin-1 themselves
        outline = contours(f"{version}-regular", cmap(f"{version}-regular")[cp])
        assert normalised(inked(outline, 50, range(0, 18), range(-2, 14))) == normalised(expected)


@pytest.mark.skipif(not os.path.exists(UNIFONT_UPPER), reason="GNU Unifont (Debian package fonts-unifont) not installed")
@pytest.mark.parametrize("cp", [0x1F600, 0x1D538, 0x1F3A8])
def test_plane1_glyphs_are_unifont_pixels(cp):
    upper = TTFont(UNIFONT_UPPER)
    source = outline_of(upper.getGlyphSet(), upper.getBestCmap()[cp])
    expected = inked(source, 4, range(-16, 18), range(-2, 14))  # 4 units per Unifont pixel there
    for name in ("modern-regular", "uniform-regular"):
        outline = contours(name, cmap(name)[cp])
        assert normalised(inked(outline, 50, range(0, 18), range(-2, 14))) == normalised(expected)


# ---------------------------------------------------------------- reproducibility

@pytest.mark.parametrize("file", [f"{name}.ttf" for name in ALPHABETS])
def test_generator_rebuilds_the_alphabet_byte_for_byte(file):
    # loaded by path: "build" is also the name of a common PyPI package
    module_spec = importlib.util.spec_from_file_location("fontgen_build", os.path.join(ROOT, "tools", "fontgen", "build.py"))
    build = importlib.util.module_from_spec(module_spec)
    module_spec.loader.exec_module(build)
    assert build.build_file(file) == file_bytes(file)


# ---------------------------------------------------------------- pieces

@functools.lru_cache(maxsize=None)
def pieces():
    with open(os.path.join(FONTS, "pieces.json"), encoding="utf-8") as f:
        return json.load(f)


def fontgen_build():
    module_spec = importlib.util.spec_from_file_location("fontgen_build", os.path.join(ROOT, "tools", "fontgen", "build.py"))
    build = importlib.util.module_from_spec(module_spec)
    module_spec.loader.exec_module(build)
    return build


@pytest.mark.parametrize("file", FILES)
def test_every_piece_inflates_alone_to_its_part_of_the_file(file):
    size, starts = pieces()["piece_size"], pieces()["starts"][f"{file}.z"]
    data = file_bytes(file)
    with open(os.path.join(FONTS, f"{file}.z"), "rb") as f:
        packed = f.read()
    assert len(starts) == -(-len(data) // size)
    ends = starts[1:] + [len(packed)]
    for i, (begin, end) in enumerate(zip(starts, ends)):
        assert zlib.decompressobj(-15).decompress(packed[begin:end]) == data[i * size:(i + 1) * size], i


def test_generator_packs_a_file_byte_for_byte():
    file = "text-bold.ttc"
    with open(os.path.join(FONTS, f"{file}.z"), "rb") as f:
        committed = f.read()
    build = fontgen_build()
    assert build.PIECE_SIZE == pieces()["piece_size"]
    assert build.pack(file_bytes(file)) == (committed, pieces()["starts"][f"{file}.z"])
