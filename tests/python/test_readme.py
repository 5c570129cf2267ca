"""Every Python sample in the README runs, and every `expression  # -> value` line in it holds."""
import pytest

import samples

BLOCKS = samples.blocks("README.md")


def test_readme_has_samples():
    assert BLOCKS


@pytest.mark.parametrize("index", range(len(BLOCKS)))
def test_readme_sample(index, tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    samples.run(BLOCKS[index], f"README.md sample {index + 1}")


def test_image_sample_checks_strictly(tmp_path):
    """Handing an image to Pillow and numpy as the README shows passes mypy --strict with their own types."""
    pytest.importorskip("mypy")
    from test_stubs import run_mypy

    (block,) = [b for b in BLOCKS if "Image.fromarray" in b]
    (tmp_path / "sample.py").write_text(block)
    result = run_mypy("mypy", "--strict", "sample.py", cwd=tmp_path)
    assert result.returncode == 0, result.stdout + result.stderr
