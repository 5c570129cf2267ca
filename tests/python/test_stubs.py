"""The type stub installed beside the module describes it exactly."""
import os
import pathlib
import subprocess
import sys

import pytest

import runekit

pytest.importorskip("mypy")

REPO_STUB_DIR = pathlib.Path(__file__).resolve().parents[2] / "bindings" / "python"


def run_mypy(*args, cwd):
    """Runs mypy on the installed stub package, or on the stub in the tree for a module built in place."""
    env = dict(os.environ)
    installed = pathlib.Path(runekit.__file__).with_name("runekit-stubs") / "__init__.pyi"
    if not installed.exists():
        env["MYPYPATH"] = str(REPO_STUB_DIR)
    return subprocess.run([sys.executable, "-m", *args], capture_output=True, text=True, cwd=cwd, env=env)


def test_stubtest_finds_no_mismatch(tmp_path):
    result = run_mypy("mypy.stubtest", "runekit", cwd=tmp_path)
    assert result.returncode == 0, result.stdout + result.stderr


def test_typed_use_checks_strictly(tmp_path):
    pytest.importorskip("numpy")
    pytest.importorskip("PIL")
    (tmp_path / "use.py").write_text(
        "import numpy, PIL.Image, runekit\n"
        "t: runekit.Runekit = runekit.Runekit.parse_json('{\"text\":\"x\"}')\n"
        "spans: list[runekit.Span] = t.spans()\n"
        "color: runekit.Color | None = spans[0].color\n"
        "width: float = runekit.FontSystem.modern().measure_family('a', 16, runekit.FontFamily.Illager)\n"
        "image = runekit.render(runekit.FontSystem.legacy(), t, 8, 8, runekit.LayoutOptions(16).with_shadow(True))\n"
        "data: bytes = image.data()\n"
        "pixels = numpy.asarray(image)\n"
        "picture: PIL.Image.Image = PIL.Image.fromarray(image)\n"
        "wrong: int = t.plain_text()\n"
    )
    result = run_mypy("mypy", "--strict", "use.py", cwd=tmp_path)
    assert result.returncode == 1
    assert result.stdout.count("error:") == 1 and "use.py:10:" in result.stdout, result.stdout
