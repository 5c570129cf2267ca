"""Runs the Python samples of a Markdown document: every `expression  # -> value` line is checked."""
import pathlib
import re

ROOT = pathlib.Path(__file__).resolve().parents[2]


def blocks(document):
    """The ```python blocks of a document under the project root, in order."""
    text = (ROOT / document).read_text(encoding="utf-8")
    return re.findall(r"```python\n(.*?)```", text, flags=re.S)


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


def run(block, name):
    """Runs one block in a namespace of its own."""
    exec(compile(checked(block), name, "exec"), {})
