"""Every Python sample in the README runs, and every `expression  # -> value` line in it holds."""
import pathlib
import re

import pytest

README = pathlib.Path(__file__).resolve().parents[2] / "README.md"
BLOCKS = re.findall(r"```python\n(.*?)```", README.read_text(encoding="utf-8"), flags=re.S)


def checked(block):
    """The block with each `expression  # -> value` line turned into an assertion."""
    lines = []
    for line in block.splitlines():
        code, sep, expected = line.partition("# -> ")
        if sep:
            indent = code[: len(code) - len(code.lstrip())]
            lines.append(f"{indent}assert ({code.strip()}) == ({expected.strip()}), {code.strip()!r}")
        else:
            lines.append(line)
    return "\n".join(lines)


def test_readme_has_samples():
    assert BLOCKS


@pytest.mark.parametrize("index", range(len(BLOCKS)))
def test_readme_sample(index, tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    exec(compile(checked(BLOCKS[index]), f"README.md sample {index + 1}", "exec"), {})
