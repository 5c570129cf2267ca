"""RenderResult pixels reach numpy and Pillow through the buffer protocol, without a copy."""
import ctypes
import gc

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


# ---- Buffer requests: every one the layout can honour is, every other is refused ----

class PyBuffer(ctypes.Structure):
    _fields_ = [("buf", ctypes.c_void_p), ("obj", ctypes.c_void_p), ("len", ctypes.c_ssize_t),
                ("itemsize", ctypes.c_ssize_t), ("readonly", ctypes.c_int), ("ndim", ctypes.c_int),
                ("format", ctypes.c_char_p), ("shape", ctypes.POINTER(ctypes.c_ssize_t)),
                ("strides", ctypes.POINTER(ctypes.c_ssize_t)), ("suboffsets", ctypes.POINTER(ctypes.c_ssize_t)),
                ("internal", ctypes.c_void_p)]


get_buffer = ctypes.pythonapi.PyObject_GetBuffer
get_buffer.argtypes = [ctypes.py_object, ctypes.POINTER(PyBuffer), ctypes.c_int]
release_buffer = ctypes.pythonapi.PyBuffer_Release
release_buffer.argtypes = [ctypes.POINTER(PyBuffer)]

WRITABLE, FORMAT, ND, STRIDES = 0x1, 0x4, 0x8, 0x18
C_CONTIGUOUS, F_CONTIGUOUS, ANY_CONTIGUOUS, INDIRECT = 0x38, 0x58, 0x98, 0x118
REQUESTS = {
    "SIMPLE": 0, "ND (CONTIG_RO)": ND, "STRIDED_RO": STRIDES, "RECORDS_RO": STRIDES | FORMAT,
    "FULL_RO": INDIRECT | FORMAT, "C_CONTIGUOUS": C_CONTIGUOUS, "ANY_CONTIGUOUS": ANY_CONTIGUOUS,
    "F_CONTIGUOUS": F_CONTIGUOUS, "WRITABLE": WRITABLE, "CONTIG": ND | WRITABLE, "STRIDED": STRIDES | WRITABLE,
    "FULL": INDIRECT | WRITABLE | FORMAT,
}


def export(obj, flags):
    view = PyBuffer()
    get_buffer(obj, ctypes.byref(view), flags)
    try:
        ndim = view.ndim
        shape = tuple(view.shape[:ndim]) if view.shape else None
        strides = tuple(view.strides[:ndim]) if view.strides else None
        return {"len": view.len, "readonly": view.readonly, "ndim": ndim, "format": view.format, "shape": shape,
                "strides": strides, "bytes": ctypes.string_at(view.buf, view.len)}
    finally:
        release_buffer(ctypes.byref(view))


@pytest.mark.parametrize("with_format", [0, FORMAT])
@pytest.mark.parametrize("name", REQUESTS)
def test_buffer_requests(image, name, with_format):
    flags = REQUESTS[name] | with_format
    if flags & WRITABLE or flags & F_CONTIGUOUS == F_CONTIGUOUS:
        with pytest.raises(BufferError):
            export(image, flags)
        return
    got = export(image, flags)
    assert (got["len"], got["readonly"], got["bytes"]) == (64 * 16 * 4, 1, image.data())
    assert got["format"] == (b"B" if flags & FORMAT else None)
    assert got["ndim"] == (3 if flags & ND else 1)
    assert got["shape"] == ((16, 64, 4) if flags & ND else None)
    assert got["strides"] == ((256, 4, 1) if flags & STRIDES == STRIDES else None)


def test_fortran_order_is_honoured_where_it_is_the_same_layout():
    fonts = runekit.FontSystem.legacy()
    for width, height in [(1, 1), (0, 3)]:
        result = runekit.render_family(fonts, "x", width, height, 16, runekit.FontFamily.Minecraft)
        assert export(result, F_CONTIGUOUS)["shape"] == (height, width, 4)
    assert np.asarray(result, order="F").shape == (3, 0, 4)


# ---- __array_interface__ ----

def test_array_interface_describes_the_buffer(image):
    assert image.__array_interface__ == {
        "shape": (16, 64, 4), "typestr": "|u1", "data": (np.asarray(image).ctypes.data, True), "strides": None,
        "version": 3,
    }
    assert image.__array_interface__ is not image.__array_interface__


def test_pillow_and_numpy_read_the_interface(image):
    Image = pytest.importorskip("PIL.Image")
    picture = Image.fromarray(image)
    assert (picture.mode, picture.size, picture.tobytes()) == ("RGBA", (64, 16), image.data())

    class Exposed:  # offers only the interface, so numpy must read it
        def __init__(self, inner):
            self.inner = inner

        @property
        def __array_interface__(self):
            return self.inner.__array_interface__

    fonts = runekit.FontSystem.legacy()
    result = runekit.render_family(fonts, "abc", 40, 16, 16, runekit.FontFamily.Illager)
    expected = result.data()
    array = np.asarray(Exposed(result))
    del result
    gc.collect()
    churn = [runekit.render_family(fonts, "xyz", 40, 16, 16, runekit.FontFamily.Enchanting) for _ in range(50)]
    assert array.shape == (16, 40, 4) and not array.flags.writeable
    assert array.tobytes() == expected and churn
