"""Build runekit's face files (the list in fonts/faces.txt) from fonts/designs and GNU Unifont.

    python tools/fontgen/build.py                # every file, the manifest
    python tools/fontgen/build.py illager.ttf    # only the files named

Writes fonts/<file>.z (zlib, flushed into independently inflatable pieces), updates
fonts/manifest.json and fonts/pieces.json. The output depends only on the designs and the
Unifont files: same inputs, same bytes.
"""

import hashlib
import io
import json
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
# Plane 1 of the modern set and of the uniform face: U+12000 to U+1FAA3. Unifont's historic scripts
# below U+12000 would take a file past TrueType's 65,535 glyphs, so they are left out.
MODERN_PLANE1 = (0x12000, 0x1FAA3)

SETS = ("legacy", "modern")
UNIFORM = "uniform"  # Unifont alone, as the game's minecraft:uniform font
ALPHABETS = ("enchanting", "illager")
# Only upright styles are stored: the font system slants them for italic.
STYLE_NAMES = {"regular": "Regular", "bold": "Bold"}


def read_registry(path=os.path.join(FONTS_DIR, "faces.txt")):
    """fonts/faces.txt: {file: [(role, style), ...]}, the files in order of first mention and each file's
    faces in the registry's order; an alphabet's style is "regular"."""
    files = {}
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            fields = line.split()
            if not fields or fields[0].startswith("#"):
                continue
            if len(fields) not in (2, 3):
                raise ValueError(f"{path}:{number}: expected `file role [style]`, got {line.strip()!r}")
            name, role, style = (fields + ["regular"])[:3]
            if role not in SETS + (UNIFORM,) + ALPHABETS or style not in STYLE_NAMES:
                raise ValueError(f"{path}:{number}: unknown role or style in {line.strip()!r}")
            files.setdefault(name, []).append((role, style))
    for name, faces in files.items():
        if len({style for _, style in faces}) != 1 or (len(faces) > 1) != name.endswith(".ttc"):
            raise ValueError(f"{path}: {name} must hold one style, in a .ttc when it holds several faces")
    return files


FILES = read_registry()

COPYRIGHT = (
    "Pixel designs by the runekit developers. Other glyphs derived from GNU Unifont "
    "(Roman Czyborra, Paul Hardy and contributors)."
)
LICENCE = "Licensed under the SIL Open Font License, Version 1.1 (fonts/OFL.txt)."


def _sources(role, style):
    """{code point: Pixels} for a face, and its glyph-0 box."""
    if role in ALPHABETS:
        return pixels.designs(f"{role}.txt"), pixels.box(5, 8)
    legacy = role == "legacy"
    glyphs = pixels.read_unifont_hex(legacy=legacy)
    if not legacy:
        glyphs.update(pixels.read_unifont_upper(*MODERN_PLANE1, legacy=False))
    if role != UNIFORM:
        glyphs.update(pixels.designs("ascii.txt", "latin1.txt", f"{role}.txt", f"{role}-latin1.txt"))
    bold = style == "bold"
    if bold:
        glyphs = {cp: p.emboldened() for cp, p in glyphs.items()}
    return glyphs, pixels.box(6 if bold else 5, 8)


def _shared_glyphs(sources, notdef):
    """The glyphs of the faces of one file, shared between them: one glyph per distinct drawing that
    has one advance in each face drawing it (the alphabets share a rune between cases, Unifont repeats
    some drawings, and the sets and the uniform face draw most characters alike), in code point order.

    Returns the glyphs' pixels, each glyph's {face: advance}, and each face's {code point: glyph}.
    """
    drawings, advances, cmaps = [notdef], [dict.fromkeys(range(len(sources)), notdef.advance)], []
    by_drawing = {}
    cmaps = [{} for _ in sources]
    for cp in sorted(set().union(*sources)):
        for face, glyphs in enumerate(sources):
            p = glyphs.get(cp)
            if p is None:
                continue
            candidates = by_drawing.setdefault((p.rows, p.bottom, p.unit), [])
            glyph = next((g for g in candidates if advances[g].get(face, p.advance) == p.advance), None)
            if glyph is None:
                glyph = len(drawings)
                drawings.append(p)
                advances.append({})
                candidates.append(glyph)
            advances[glyph][face] = p.advance
            cmaps[face][cp] = glyph
    return drawings, advances, cmaps


def _glyph_names(drawings, cmaps):
    """uniXXXX (uXXXXX) after the first code point mapped to a glyph, with a suffix when taken."""
    first = {}
    for cmap in cmaps:
        for cp, glyph in cmap.items():
            first[glyph] = min(cp, first.get(glyph, cp))
    names, taken = [".notdef"], {".notdef"}
    for glyph in range(1, len(drawings)):
        cp = first[glyph]
        name = f"uni{cp:04X}" if cp <= 0xFFFF else f"u{cp:05X}"
        suffix = 0
        while name in taken:
            suffix += 1
            name = f"{name.split('.')[0]}.{suffix}"
        taken.add(name)
        names.append(name)
    return names


def build_file(file):
    """The bytes of one face file: a TrueType face, or a collection of faces sharing their glyphs."""
    from fontTools.fontBuilder import FontBuilder
    from fontTools.ttLib import TTCollection, newTable
    from fontTools.ttLib.tables._g_l_y_f import Glyph

    members = FILES[file]
    style = members[0][1]
    bold = style == "bold"
    built = [_sources(role, style) for role, _ in members]
    notdef = built[0][1]
    drawings, advances, cmaps = _shared_glyphs([glyphs for glyphs, _ in built], notdef)
    order = _glyph_names(drawings, cmaps)

    cache, glyph_data, boxes = {}, [], []
    max_points = max_contours = 0
    for p in drawings:
        key = (p.rows, p.bottom, p.unit)
        if key not in cache:
            contours = outline.place(outline.trace(p.rows), p.unit, p.bottom)
            cache[key] = (*outline.encode(contours), len(contours))
        data, box, n_points, n_contours = cache[key]
        glyph_data.append(data)
        boxes.append(box if data else None)
        if data:
            max_points = max(max_points, n_points)
            max_contours = max(max_contours, n_contours)
    inked = [b for b in boxes if b]
    x_min, y_min = min(b[0] for b in inked), min(b[1] for b in inked)
    x_max, y_max = max(b[2] for b in inked), max(b[3] for b in inked)

    fonts = []
    for face, (role, _) in enumerate(members):
        # A glyph the face does not map takes the advance another face gives it.
        metrics = {}
        for name, glyph_advances, box in zip(order, advances, boxes):
            metrics[name] = (glyph_advances.get(face, next(iter(glyph_advances.values()))), box[0] if box else 0)
        fb = FontBuilder(UNITS_PER_EM, isTTF=True)
        font = fb.font
        font.recalcBBoxes = False  # the boxes and maxima are computed above
        font.recalcTimestamp = False
        fb.setupGlyphOrder(order)
        fb.setupCharacterMap({cp: order[glyph] for cp, glyph in cmaps[face].items()})
        font["loca"] = newTable("loca")
        font["glyf"] = glyf = newTable("glyf")
        glyf.glyphs = {name: Glyph(data) if data else Glyph() for name, data in zip(order, glyph_data)}
        glyf.glyphOrder = order
        fb.setupHorizontalMetrics(metrics)
        fb.setupHead(
            unitsPerEm=UNITS_PER_EM, created=TIMESTAMP, modified=TIMESTAMP, flags=0x0003,
            xMin=x_min, yMin=y_min, xMax=x_max, yMax=y_max, macStyle=1 if bold else 0,
            lowestRecPPEM=8, fontDirectionHint=2, indexToLocFormat=1,
        )
        inked_metrics = [(metrics[name][0], box) for name, box in zip(order, boxes) if box]
        face_advances = [a for a, _ in metrics.values()]
        fb.setupHorizontalHeader(
            ascent=ASCENDER, descent=DESCENDER, lineGap=0, advanceWidthMax=max(face_advances),
            minLeftSideBearing=min(b[0] for _, b in inked_metrics),
            minRightSideBearing=min(a - b[2] for a, b in inked_metrics),
            xMaxExtent=max(b[2] for _, b in inked_metrics), caretSlopeRise=1, caretSlopeRun=0,
        )
        fb.setupMaxp()
        maxp = font["maxp"]
        maxp.numGlyphs = len(order)
        maxp.maxPoints, maxp.maxContours = max_points, max_contours
        maxp.maxZones = 1

        cmap = cmaps[face]
        nonzero = [a for a in face_advances if a]
        fb.setupOS2(
            version=4, xAvgCharWidth=round(sum(nonzero) / len(nonzero)),
            usWeightClass=700 if bold else 400, fsType=0, fsSelection=0x20 if bold else 0x40,  # USE_TYPO_METRICS clear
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
        fb.setupPost(keepGlyphNames=False, italicAngle=0, underlinePosition=-100, underlineThickness=100)
        fonts.append(font)

    out = io.BytesIO()
    if len(fonts) == 1:
        fonts[0].save(out, reorderTables=True)
    else:
        collection = TTCollection()
        collection.fonts = fonts
        collection.save(out, shareTables=True)  # one glyf and loca for all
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


def _build_and_pack(file):
    start = time.monotonic()
    data = build_file(file)
    packed, starts = pack(data)
    return file, data, packed, starts, time.monotonic() - start


def _load_json(path, default):
    if not os.path.exists(path):
        return default
    with open(path, encoding="utf-8") as f:
        return json.load(f)


def _in_registry_order(table, suffix=""):
    """The table's entries for the registry's files, in its order; entries of other files are dropped."""
    return {f"{name}{suffix}": table[f"{name}{suffix}"] for name in FILES if f"{name}{suffix}" in table}


def write_pieces(path, starts):
    """fonts/pieces.json: the piece size and each file's piece starts, one file a line."""
    lines = [f'    "{name}": {json.dumps(offsets)}' for name, offsets in starts.items()]
    with open(path, "w", encoding="utf-8") as f:
        f.write(f'{{\n  "piece_size": {PIECE_SIZE},\n  "starts": {{\n' + ",\n".join(lines) + "\n  }\n}\n")


def write_files(files, fonts_dir=FONTS_DIR):
    manifest_path = os.path.join(fonts_dir, "manifest.json")
    pieces_path = os.path.join(fonts_dir, "pieces.json")
    manifest = _load_json(manifest_path, {})
    starts = _load_json(pieces_path, {"starts": {}})["starts"]
    # one process per file: a text file takes some twenty seconds, most of it tracing
    with ProcessPoolExecutor(max_workers=min(len(files), os.cpu_count() or 1)) as pool:
        for file, data, packed, file_starts, seconds in pool.map(_build_and_pack, files):
            with open(os.path.join(fonts_dir, f"{file}.z"), "wb") as f:
                f.write(packed)
            manifest[file] = {"length": len(data), "sha256": hashlib.sha256(data).hexdigest()}
            starts[f"{file}.z"] = file_starts
            print(f"{file:20} {len(data):>10} bytes, {len(packed):>9} compressed, {seconds:5.1f} s")
    with open(manifest_path, "w", encoding="utf-8") as f:
        json.dump(_in_registry_order(manifest), f, indent=2)
        f.write("\n")
    write_pieces(pieces_path, _in_registry_order(starts, ".z"))


def main(argv):
    files = argv or list(FILES)
    unknown = [f for f in files if f not in FILES]
    if unknown:
        sys.exit(f"unknown file(s): {', '.join(unknown)}; known: {', '.join(FILES)}")
    start = time.monotonic()
    write_files(files)
    print(f"done in {time.monotonic() - start:.1f} s")


if __name__ == "__main__":
    main(sys.argv[1:])
