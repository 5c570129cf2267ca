"""Every Python sample in the user guide runs, and every `expression  # -> value` line in it holds."""
import pytest

import samples

BLOCKS = samples.blocks("docs/guide.md")


def test_guide_has_samples():
    assert BLOCKS


@pytest.mark.parametrize("index", range(len(BLOCKS)))
def test_guide_sample(index, tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    samples.run(BLOCKS[index], f"docs/guide.md sample {index + 1}")
