"""What a component's font and shadow colour do to rendering."""
import pytest

from runekit import FontFamily, FontSystem, LayoutOptions, Runekit, render, render_family

SYSTEMS = [FontSystem.legacy(), FontSystem.modern()]


def pixels_of(image):
    data = image.data()
    return [tuple(data[i:i + 4]) for i in range(0, len(data), 4)]


@pytest.mark.parametrize("fonts", SYSTEMS, ids=["legacy", "modern"])
@pytest.mark.parametrize("font, family", [
    ("minecraft:alt", FontFamily.Enchanting), ("alt", FontFamily.Enchanting),
    ("minecraft:illageralt", FontFamily.Illager), ("minecraft:default", FontFamily.Minecraft),
    ("example:alt", FontFamily.Minecraft),
])
@pytest.mark.parametrize("size", [12, 17.5])
def test_a_span_font_draws_with_its_alphabet(fonts, font, family, size):
    # White text on nothing: the layout path and the single-face path agree pixel for pixel.
    text = Runekit.from_component({"text": "abc xyz", "font": font})
    assert render(fonts, text, 120, 30, LayoutOptions(size)).data() == \
        render_family(fonts, "abc xyz", 120, 30, size, family).data()


def test_uniform_draws_unifont_in_the_spans_style():
    fonts = SYSTEMS[0]
    options = LayoutOptions(16)
    images = {}
    for bold in (False, True):
        uniform = Runekit.from_component({"text": "Abc", "font": "minecraft:uniform", "bold": bold})
        plain = Runekit.from_component({"text": "Abc", "bold": bold})
        images[bold] = render(fonts, uniform, 60, 20, options).data()
        assert images[bold] != render(fonts, plain, 60, 20, options).data()
        assert fonts.text_size(uniform, options) != fonts.text_size(plain, options)
    assert images[False] != images[True]


def test_fonts_mix_within_a_line_and_size_it():
    fonts = SYSTEMS[0]
    mixed = Runekit.from_component({"text": "Enchant ", "extra": [{"text": "wxyz", "font": "minecraft:alt"}, "!"]})
    plain = Runekit.parse("Enchant wxyz!")
    options = LayoutOptions(16).with_shadow(True)
    assert fonts.text_size(mixed, options) != fonts.text_size(plain, options)
    # measure of a str knows no spans, so it stays the set's advances
    assert fonts.measure("wxyz", 16) == fonts.measure_family("wxyz", 16, FontFamily.Minecraft)
    width, height = fonts.text_size(mixed, options)
    exact = pixels_of(render(fonts, mixed, width, height, options))
    big = render(fonts, mixed, width + 10, height + 10, options)
    rows = pixels_of(big)
    assert [rows[y * (width + 10):y * (width + 10) + width] for y in range(height)] == \
        [exact[y * width:(y + 1) * width] for y in range(height)]
    assert not any(p[3] for y in range(height + 10) for p in rows[y * (width + 10) + width:(y + 1) * (width + 10)])
    assert any(p[3] for p in exact[(height - 1) * width:]) and any(exact[y * width + width - 1][3] for y in range(height))


@pytest.mark.parametrize("shadow, expected", [
    (0xFF00FF00, (0, 255, 0, 255)), (-16711936, (0, 255, 0, 255)), ([0.0, 1.0, 0.0, 1.0], (0, 255, 0, 255)),
    (0x8000FF00, (0, 255, 0, 128)), (0x0000FF00, None),
])
def test_shadow_colour_replaces_the_derived_shadow(shadow, expected):
    fonts = SYSTEMS[1]
    options = LayoutOptions(12).with_shadow(True)
    text = Runekit.from_component({"text": "|", "color": "red", "shadow_color": shadow})
    derived = pixels_of(render(fonts, Runekit.parse("§c|"), 8, 12, options))
    image = pixels_of(render(fonts, text, 8, 12, options))
    shadow_only = [i for i, p in enumerate(derived) if p == (63, 21, 21, 255)]
    assert shadow_only
    assert {image[i] for i in shadow_only} == {expected or (0, 0, 0, 0)}
    assert [p for i, p in enumerate(image) if i not in shadow_only] == \
        [p for i, p in enumerate(derived) if i not in shadow_only]
    # a shadow with no alpha draws nothing, and the size is the text's alone
    no_shadow = fonts.text_size(Runekit.parse("§c|"), LayoutOptions(12))
    assert fonts.text_size(text, options) == (no_shadow if expected is None else fonts.text_size(Runekit.parse("|"), options))


def test_tooltip_draws_fonts_and_shadow_colours_too():
    fonts = SYSTEMS[1]
    text = Runekit.from_component([{"text": "", "color": "gold"}, {"text": "Sword", "font": "minecraft:alt",
                                                                    "shadow_color": 0xFF0000FF}])
    options = LayoutOptions(24).with_tooltip(True)
    width, _ = fonts.text_size(text, options)
    assert width == 16 + int(fonts.measure_family("Sword", 24, FontFamily.Enchanting) + 0.5)
    assert (0, 0, 255, 255) in pixels_of(render(fonts, text, *fonts.text_size(text, options), options))
