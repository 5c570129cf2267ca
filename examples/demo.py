"""runekit in one screen: read legacy and JSON text, print its spans, and render it into images.

Usage: python examples/demo.py [OUTPUT_DIR]   (default: examples/out)
"""
import pathlib
import sys

from PIL import Image

import runekit
from runekit import FontSystem, LayoutOptions, Runekit


def image_of(result):
    """The picture as a Pillow image (straight-alpha RGBA)."""
    return Image.frombytes("RGBA", (result.width, result.height), result.data())


def write_png(path, result):
    image_of(result).save(path)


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


def stack(results, gap=6, margin=12):
    """Stacks several renders into one picture, top to bottom, with a margin all round so that no text
    touches an edge."""
    width = max(r.width for r in results) + 2 * margin
    rows = [bytes(width * 4)] * (margin - gap)
    for r in results:
        rows.extend([bytes(width * 4)] * gap)
        data = r.data()
        for y in range(r.height):
            line = data[y * r.width * 4:(y + 1) * r.width * 4]
            rows.append(bytes(margin * 4) + line + bytes((width - margin - r.width) * 4))
    rows.extend([bytes(width * 4)] * margin)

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
        # Enchanting-table and illager text as the game sends it: a component whose font names the alphabet.
        "enchanting": runekit.render(legacy, Runekit.from_component(
            {"text": "the quick brown fox", "color": "gray", "font": "minecraft:alt"}), width, line, base),
        "illager": runekit.render(legacy, Runekit.from_component(
            {"text": "the quick brown fox 123", "color": "gray", "font": "minecraft:illageralt"}), width, line, base),
        "chat": chat_line(modern),
        "tooltip": item_tooltip(modern, 24),
        "tooltip-small": item_tooltip(modern, 12),
    }
    for name, result in pictures.items():
        write_png(out_dir / f"{name}.png", result)
    showcase = on_backdrop(stack(list(pictures.values())))
    write_png(out_dir / "showcase.png", showcase)
    write_png(out_dir / "server-entry.png", on_backdrop(server_entry(legacy)))
    write_obfuscated_gif(out_dir / "obfuscated.gif", legacy)
    print(f"wrote {len(pictures) + 2} PNG files and a GIF to {out_dir}")


def item_tooltip(fonts, size):
    """An item's tooltip as the game frames it: the name, an enchantment, and lore that arrives as a
    component array, whose first element styles the rest (dark purple italic), with one obfuscated word."""
    name = Runekit.from_component({"text": "Sword of the Fallen King", "color": "aqua"})
    enchantment = Runekit.parse("\n§7Sharpness V")
    lore = Runekit.from_component([{"text": "", "color": "dark_purple", "italic": True},
                                   "\nForged in fire, ", {"text": "cursed", "obfuscated": True}, " by a king"])
    tooltip = name.concat(enchantment).concat(lore)
    options = LayoutOptions(size).with_tooltip(True).with_obfuscation(7)
    width, height = fonts.text_size(tooltip, options)
    return runekit.render(fonts, tooltip, width, height, options)


def chat_line(fonts):
    """A chat line on the game's translucent black strip."""
    line = Runekit.parse("§7<§aSteve§7> §fanyone up for the §6Nether§f tonight?")
    options = LayoutOptions(24).with_shadow(True).with_background(0x80000000, padding=4).with_origin(4, 0)
    width, height = fonts.text_size(line, options)
    return runekit.render(fonts, line, width, height, options)


def server_entry(fonts, padding=8):
    """A server-list entry: the name line and a two-line message of the day with hex colours and lines,
    sized to the pixels it draws, with padding on every side."""
    entry = Runekit.parse_legacy(
        "§e§lCrafting Realm§r §7(42/100)\n"
        "§x§5§5§f§f§5§5Survival §7| §x§5§5§c§c§f§f§nnew map tonight§r §7| §x§f§f§a§a§0§0§mclosed beta\n"
        "§b1.21 §7- §d§kxx§r §6Join now! §d§kxx"
    )
    options = LayoutOptions(16).with_shadow(True).with_decorations(True).with_obfuscation(0).with_origin(padding, padding)
    width, height = fonts.text_size(entry, options)
    return runekit.render(fonts, entry, width + padding, height + padding, options)


def write_obfuscated_gif(path, fonts, frames=12):
    """The game's flicker: one frame per seed."""
    line = Runekit.parse_legacy("§7Secret: §d§kmagic words§r §7(seed by frame)")
    options = LayoutOptions(24).with_shadow(True).with_origin(6, 6)
    width, height = fonts.text_size(line, options)
    pictures = [image_of(on_backdrop(runekit.render(fonts, line, width + 6, height + 6, options.with_obfuscation(seed))))
                for seed in range(frames)]
    pictures[0].save(path, save_all=True, append_images=pictures[1:], duration=90, loop=0)


if __name__ == "__main__":
    main()
