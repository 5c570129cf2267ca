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



@pytest.fixture
def document_samples(tmp_path):
    """The samples of the README and the guides, one module each, as a user's code."""
    pytest.importorskip("numpy")
    pytest.importorskip("PIL")
    import samples

    for document in ["README.md", "docs/guide.md", "docs/recipes.md", "docs/pypi-description.md"]:
        for index, block in enumerate(samples.blocks(document)):
            (tmp_path / f"{pathlib.Path(document).stem.replace('-', '_')}_{index + 1}.py").write_text(block, "utf-8")
    return tmp_path


# 3.12 is the first version whose types spell the buffer protocol that memoryview(image) uses.
def test_document_samples_check_under_mypy_strict(document_samples):
    result = run_mypy("mypy", "--strict", "--python-version", "3.12", ".", cwd=document_samples)
    assert result.returncode == 0, result.stdout + result.stderr


def test_document_samples_check_under_pyright_strict(document_samples):
    """basedpyright carries pyright and its Node.js in wheels, so it runs without any other download."""
    checker = pathlib.Path(sys.executable).with_name("basedpyright")
    if not checker.exists():
        pytest.skip("basedpyright is not installed")
    # The samples are lines of bare expressions whose values the text shows.
    (document_samples / "pyrightconfig.json").write_text(
        '{"typeCheckingMode": "strict", "pythonVersion": "3.12", "reportUnusedExpression": false}')
    env = dict(os.environ)
    if not (pathlib.Path(runekit.__file__).with_name("runekit-stubs") / "__init__.pyi").exists():
        env["PYTHONPATH"] = str(REPO_STUB_DIR)  # pyright also finds a stub beside a module built in place
    result = subprocess.run([str(checker), "--pythonpath", sys.executable], capture_output=True, text=True,
                            cwd=document_samples, env=env)
    assert result.returncode == 0, result.stdout + result.stderr
