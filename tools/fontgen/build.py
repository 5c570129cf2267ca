"""Build runekit's faces (the list in fonts/faces.txt) from fonts/designs and GNU Unifont.

    python tools/fontgen/build.py            # every face, the manifest
    python tools/fontgen/build.py illager    # only the faces named

Writes fonts/<face>.ttf.z (zlib, flushed into independently inflatable pieces), updates
fonts/manifest.json and fonts/pieces.json. The output depends only on the designs and the
Unifont files: same inputs, same bytes.
"""

import hashlib
import io
import json
import math
import os
import sys
import time
import zlib
from concurrent.futures import ProcessPoolExecutor

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import outline  # noqa: E402
import pixels  # noqa: E402

FONTS_DIR = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "fonts"))

UNITS_PER_EM = 1200
ASCENDER = 900
DESCENDER = -200
TIMESTAMP = 3786912000  # 2024-01-01, seconds since 1904: fixed so that rebuilds are identical
# Plane 1 of the modern set and of the uniform face: U+12000 to U+1FAA3. Unifont's historic scripts below U+12000
# would take the face past TrueType's 65,535 glyphs, so they are left out.
MODERN_PLANE1 = (0x12000, 0x1FAA3)

SETS = ("legacy", "modern")
UNIFORM = "uniform"  # Unifont alone, as the game's minecraft:uniform font
ALPHABETS = ("enchanting", "illager")


def read_registry(path=os.path.join(FONTS_DIR, "faces.txt")):
    """fonts/faces.txt: {face: (role, style)} in the registry's order; an alphabet's style is "regular"."""
    faces = {}
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            fields = line.split()
            if not fields or fields[0].startswith("#"):
                continue
            if len(fields) not in (2, 3):
                raise ValueError(f"{path}:{number}: expected `name role [style]`, got {line.strip()!r}")
            name, role, style = (fields + ["regular"])[:3]
            if role not in SETS + (UNIFORM,) + ALPHABETS or style not in STYLE_NAMES:
                raise ValueError(f"{path}:{number}: unknown role or style in {line.strip()!r}")
            faces[name] = (role, style)
    return faces



STYLE_NAMES = {"regular": "Regular", "bold": "Bold", "italic": "Italic", "bolditalic": "Bold Italic"}
FACES = read_registry()

COPYRIGHT = (
    "Pixel designs by the runekit developers. Other glyphs derived from GNU Unifont "
    "(Roman Czyborra, Paul Hardy and contributors)."
)
LICENCE = "Licensed under the SIL Open Font License, Version 1.1 (fonts/OFL.txt)."


def _sources(face):
    """{code point: Pixels} for a face, and its glyph-0 box."""
    version, style = FACES[face]
    if version in ALPHABETS:
        return pixels.designs(f"{version}.txt"), pixels.box(5, 8)
    legacy = version == "legacy"
    glyphs = pixels.read_unifont_hex(legacy=legacy)
    if not legacy:
        glyphs.update(pixels.read_unifont_upper(*MODERN_PLANE1, legacy=False))
    if version != UNIFORM:
        glyphs.update(pixels.designs("ascii.txt", "latin1.txt", f"{version}.txt", f"{version}-latin1.txt"))
    bold = "bold" in style
    if bold:
        glyphs = {cp: p.emboldened() for cp, p in glyphs.items()}
    return glyphs, pixels.box(6 if bold else 5, 8)


def _outline(p, italic, cache):
    key = (p.rows, p.bottom, p.unit)
    contours = cache.get(key)
    if contours is None:
        contours = outline.place(outline.trace(p.rows), p.unit, p.bottom)
        if italic:
            contours = outline.shear(contours)
        cache[key] = contours
    return contours


def build_face(face):
    """The TrueType bytes of one face."""
    from fontTools.fontBuilder import FontBuilder
    from fontTools.ttLib import newTable
    from fontTools.ttLib.tables._g_l_y_f import Glyph

    glyphs, notdef = _sources(face)
    role, style = FACES[face]
    italic = "italic" in style

    # One glyph per distinct pixel glyph (the alphabets share a rune between cases, Unifont
    # repeats some drawings), in code point order.
    order, cmap, by_source = [".notdef"], {}, {}
    sources = [notdef]
    for cp in sorted(glyphs):
        p = glyphs[cp]
        name = by_source.get(p)
        if name is None:
            name = f"uni{cp:04X}" if cp <= 0xFFFF else f"u{cp:05X}"
            by_source[p] = name
            order.append(name)
            sources.append(p)
        cmap[cp] = name

    cache, glyph_table, metrics = {}, {}, {}
    max_points = max_contours = 0
    x_min = y_min = 1 << 30
    x_max = y_max = -(1 << 30)
    min_lsb = min_rsb = 1 << 30
    max_extent = -(1 << 30)
    for name, p in zip(order, sources):
        contours = _outline(p, italic, cache)
        data, (gx0, gy0, gx1, gy1), n_points = outline.encode(contours)
        glyph = Glyph()
        if data:
            glyph = Glyph(data)
            max_points = max(max_points, n_points)
            max_contours = max(max_contours, len(contours))
            x_min, y_min = min(x_min, gx0), min(y_min, gy0)
            x_max, y_max = max(x_max, gx1), max(y_max, gy1)
            min_lsb = min(min_lsb, gx0)
            min_rsb = min(min_rsb, p.advance - gx1)
            max_extent = max(max_extent, gx1)
        glyph_table[name] = glyph
        metrics[name] = (p.advance, gx0)

    fb = FontBuilder(UNITS_PER_EM, isTTF=True)
    font = fb.font
    font.recalcBBoxes = False  # the boxes and maxima are computed above
    font.recalcTimestamp = False
    fb.setupGlyphOrder(order)
    fb.setupCharacterMap(cmap)
    font["loca"] = newTable("loca")
    font["glyf"] = glyf = newTable("glyf")
    glyf.glyphs = glyph_table
    glyf.glyphOrder = order
    fb.setupHorizontalMetrics(metrics)

    bold = "bold" in style
    mac_style = (1 if bold else 0) | (2 if italic else 0)
    fb.setupHead(
        unitsPerEm=UNITS_PER_EM, created=TIMESTAMP, modified=TIMESTAMP, flags=0x0003,
        xMin=x_min, yMin=y_min, xMax=x_max, yMax=y_max, macStyle=mac_style,
        lowestRecPPEM=8, fontDirectionHint=2, indexToLocFormat=1,
    )
    advances = [a for a, _ in metrics.values()]
    fb.setupHorizontalHeader(
        ascent=ASCENDER, descent=DESCENDER, lineGap=0, advanceWidthMax=max(advances),
        minLeftSideBearing=min_lsb, minRightSideBearing=min_rsb, xMaxExtent=max_extent,
        caretSlopeRise=4 if italic else 1, caretSlopeRun=1 if italic else 0,
    )
    fb.setupMaxp()
    maxp = font["maxp"]
    maxp.numGlyphs = len(order)
    maxp.maxPoints, maxp.maxContours = max_points, max_contours
    maxp.maxZones = 1

    fs_selection = (0x20 if bold else 0) | (0x01 if italic else 0) or 0x40  # USE_TYPO_METRICS (0x80) clear
    nonzero = [a for a in advances if a]
    fb.setupOS2(
        version=4, xAvgCharWidth=round(sum(nonzero) / len(nonzero)),
        usWeightClass=700 if bold else 400, fsType=0, fsSelection=fs_selection,
        sTypoAscender=ASCENDER, sTypoDescender=DESCENDER, sTypoLineGap=0,
        usWinAscent=max(ASCENDER, y_max), usWinDescent=max(-DESCENDER, -y_min),
        sxHeight=500, sCapHeight=700, usDefaultChar=0, usBreakChar=0x20, usMaxContext=0,
        usFirstCharIndex=min(cmap), usLastCharIndex=min(max(cmap), 0xFFFF),
        ulUnicodeRange1=1, ulUnicodeRange2=0, ulUnicodeRange3=0, ulUnicodeRange4=0,
        ulCodePageRange1=1, ulCodePageRange2=0, achVendID="RNKT",
    )
    family = f"Runekit {role.capitalize()}"
    style_name = STYLE_NAMES[style]
    fb.setupNameTable(
        {
            "copyright": COPYRIGHT,
            "familyName": family,
            "styleName": style_name,
            "uniqueFontIdentifier": f"{family} {style_name} 1.0",
            "fullName": f"{family} {style_name}",
            "version": "Version 1.0",
            "psName": f"{family}-{style_name}".replace(" ", ""),
            "licenseDescription": LICENCE,
        },
        mac=False,
    )
    fb.setupPost(
        keepGlyphNames=False, italicAngle=-math.degrees(math.atan(0.25)) if italic else 0,
        underlinePosition=-100, underlineThickness=100,
    )
    out = io.BytesIO()
    font.save(out, reorderTables=True)
    return out.getvalue()


# Uncompressed bytes per piece: the font system inflates only the pieces FreeType reads.
PIECE_SIZE = 1 << 16


def pack(data):
    """One zlib stream with a full flush after every PIECE_SIZE bytes, and the offset in it at
    which each piece's deflate data starts. A full flush byte-aligns the stream and forgets the
    window, so every piece inflates on its own."""
    packer = zlib.compressobj(9)
    out = bytearray()
    starts = []
    for at in range(0, len(data), PIECE_SIZE):
        starts.append(len(out) if at else 2)  # the first piece follows the two-byte zlib header
        out += packer.compress(data[at:at + PIECE_SIZE])
        if at + PIECE_SIZE < len(data):
            out += packer.flush(zlib.Z_FULL_FLUSH)
    out += packer.flush()
    return bytes(out), starts


def _build_and_pack(face):
    start = time.monotonic()
    data = build_face(face)
    packed, starts = pack(data)
    return face, data, packed, starts, time.monotonic() - start


def _load_json(path, default):
    if not os.path.exists(path):
        return default
    with open(path, encoding="utf-8") as f:
        return json.load(f)


def _in_face_order(table, suffix):
    order = list(FACES)
    return {k: table[k] for k in sorted(table, key=lambda k: order.index(k[: -len(suffix)]))}


def write_pieces(path, starts):
    """fonts/pieces.json: the piece size and each face's piece starts, one face a line."""
    lines = [f'    "{name}": {json.dumps(offsets)}' for name, offsets in starts.items()]
    with open(path, "w", encoding="utf-8") as f:
        f.write(f'{{\n  "piece_size": {PIECE_SIZE},\n  "starts": {{\n' + ",\n".join(lines) + "\n  }\n}\n")


def write_faces(faces, fonts_dir=FONTS_DIR):
    manifest_path = os.path.join(fonts_dir, "manifest.json")
    pieces_path = os.path.join(fonts_dir, "pieces.json")
    manifest = _load_json(manifest_path, {})
    starts = _load_json(pieces_path, {"starts": {}})["starts"]
    # one process per face: a text face takes some twenty seconds, most of it tracing
    with ProcessPoolExecutor(max_workers=min(len(faces), os.cpu_count() or 1)) as pool:
        for face, data, packed, face_starts, seconds in pool.map(_build_and_pack, faces):
            with open(os.path.join(fonts_dir, f"{face}.ttf.z"), "wb") as f:
                f.write(packed)
            manifest[f"{face}.ttf"] = {"length": len(data), "sha256": hashlib.sha256(data).hexdigest()}
            starts[f"{face}.ttf.z"] = face_starts
            print(f"{face:20} {len(data):>10} bytes, {len(packed):>9} compressed, {seconds:5.1f} s")
    with open(manifest_path, "w", encoding="utf-8") as f:
        json.dump(_in_face_order(manifest, ".ttf"), f, indent=2)
        f.write("\n")
    write_pieces(pieces_path, _in_face_order(starts, ".ttf.z"))


def main(argv):
    faces = argv or list(FACES)
    unknown = [f for f in faces if f not in FACES]
    if unknown:
        sys.exit(f"unknown face(s): {', '.join(unknown)}; known: {', '.join(FACES)}")
    start = time.monotonic()
    write_faces(faces)
    print(f"done in {time.monotonic() - start:.1f} s")


if __name__ == "__main__":
    main(sys.argv[1:])
