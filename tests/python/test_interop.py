"""RenderResult pixels reach numpy and Pillow through the buffer protocol, without a copy."""
import pytest

import runekit

np = pytest.importorskip("numpy")


@pytest.fixture(scope="module")
def image():
    fonts = runekit.FontSystem.legacy()
    return runekit.render(fonts, runekit.Runekit.parse("§cHi §athere"), 64, 16, runekit.LayoutOptions(12).with_shadow(True))


def test_numpy_views_the_pixels(image):
    a = np.asarray(image)
    assert a.shape == (16, 64, 4) and a.dtype == np.uint8
    assert a.tobytes() == image.data() == image.to_bytes()
    assert np.shares_memory(a, np.asarray(image))  # both views of the one buffer, no copies
    assert not a.flags.writeable
    with pytest.raises(ValueError):
        a[0, 0, 0] = 1


def test_memoryview_layout_and_read_only(image):
    view = memoryview(image)
    assert (view.shape, view.strides, view.format, view.readonly) == ((16, 64, 4), (256, 4, 1), "B", True)
    assert view.tobytes() == image.data()
    assert bytes(image) == image.data()
    with pytest.raises(TypeError):
        view[0, 0, 0] = 1


def test_empty_images_export_empty_buffers():
    fonts = runekit.FontSystem.legacy()
    for width, height in [(0, 5), (5, 0), (0, 0)]:
        result = runekit.render(fonts, runekit.Runekit.parse("x"), width, height, runekit.LayoutOptions(16))
        assert np.asarray(result).shape == (height, width, 4)
        assert memoryview(result).nbytes == 0


def test_pillow_reads_the_buffer(image):
    Image = pytest.importorskip("PIL.Image")
    picture = Image.frombuffer("RGBA", (image.width, image.height), image, "raw", "RGBA", 0, 1)
    assert picture.tobytes() == image.data()
    assert picture.getpixel((63, 15)) == (0, 0, 0, 0)


def test_the_image_outlives_its_views():
    fonts = runekit.FontSystem.modern()
    view = memoryview(runekit.render_family(fonts, "abc", 30, 16, 16, runekit.FontFamily.Illager))
    assert view.obj.width == 30 and any(view.tobytes())
