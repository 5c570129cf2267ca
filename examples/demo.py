"""runekit in one screen: read legacy and JSON text, print its spans, and render it into PNG files.

Usage: python examples/demo.py [OUTPUT_DIR]   (default: examples/out)
"""
import pathlib
import struct
import sys
import zlib

import runekit
from runekit import FontFamily, FontSystem, LayoutOptions, Runekit


def write_png(path, result):
    """A straight-alpha RGBA PNG, written with nothing but zlib."""
    width, height, data = result.width, result.height, result.data()
    stride = width * 4
    raw = b"".join(b"\x00" + data[y * stride:(y + 1) * stride] for y in range(height))

    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))

    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    path.write_bytes(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9))
                     + chunk(b"IEND", b""))


def on_backdrop(result, rgb=(32, 36, 48)):
    """The picture composited over an opaque backdrop, so it reads well in any viewer."""
    out = bytearray(result.data())
    for i in range(0, len(out), 4):
        a = out[i + 3]
        for c in range(3):
            out[i + c] = (out[i + c] * a + rgb[c] * (255 - a)) // 255
        out[i + 3] = 255

    class Flat:
        width, height = result.width, result.height

        def data(self):
            return bytes(out)

    return Flat()


def stack(results, gap=6):
    """Stacks several renders of the same width into one picture, top to bottom."""
    width = max(r.width for r in results)
    rows = []
    for r in results:
        data = r.data()
        for y in range(r.height):
            line = data[y * r.width * 4:(y + 1) * r.width * 4]
            rows.append(line + bytes((width - r.width) * 4))
        rows.extend([bytes(width * 4)] * gap)

    class Stacked:
        height = len(rows)

        def data(self):
            return b"".join(rows)

    Stacked.width = width
    return Stacked()


def main():
    out_dir = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).parent / "out")
    out_dir.mkdir(parents=True, exist_ok=True)

    motd = "§6§lrunekit §r§7- §aformatted §btext §dfor §ePython §8(§féà€§8)"
    text = Runekit.parse(motd)
    print("legacy input :", motd)
    for span in text.spans():
        print("  span       :", repr(span))
    print("plain text   :", text.plain_text())
    print("legacy out   :", text.to_legacy())
    print("JSON out     :", text.to_json())
    print("visible chars:", runekit.count_visible_chars(motd))

    component = Runekit.parse_json(
        '{"text":"JSON ","color":"#FF8800","extra":[{"text":"hex colours","color":"#55CCFF","italic":true},'
        '{"text":" and §cinherited §lstyles","bold":false}]}'
    )
    built = Runekit().span("Built ").color("gold").bold().then("span ").color("aqua").then("by span").italic().build()

    legacy, modern = FontSystem.legacy(), FontSystem.modern()
    print("measured     :", legacy.measure(text.plain_text(), 16), "px at size 16")

    # At size 24 one font pixel is exactly two image pixels, so the pixel font stays crisp.
    size, width, line = 24, 860, 36
    base = LayoutOptions(size).with_shadow(True)
    paragraph = Runekit.parse(
        "§fA §elonger paragraph §fwraps inside a maximum width, keeps its §ccolours §fand "
        "§lbold§r§f words across lines, and is aligned relative to its widest line."
    )
    pictures = {
        "motd": runekit.render(legacy, text, width, line, base),
        "json": runekit.render(modern, component, width, line, base),
        "builder": runekit.render(modern, built, width, line, base),
        "wrapped-center": runekit.render(legacy, paragraph, width, 3 * line, base.with_max_width(640).with_align("center")),
        "wrapped-right": runekit.render(modern, paragraph, width, 3 * line, base.with_max_width(640).with_align("right")),
        "enchanting": runekit.render_family(legacy, "the quick brown fox", width, line, size, FontFamily.Enchanting),
        "illager": runekit.render_family(legacy, "the quick brown fox 123", width, line, size, FontFamily.Illager),
    }
    for name, result in pictures.items():
        write_png(out_dir / f"{name}.png", result)
    showcase = on_backdrop(stack(list(pictures.values())))
    write_png(out_dir / "showcase.png", showcase)
    print(f"wrote {len(pictures) + 1} PNG files to {out_dir}")


if __name__ == "__main__":
    main()
