"""Every Python sample in the user guide and in the package index description, and those recipes whose
methods have arrived, runs, and every `expression  # -> value` line in them holds."""
import pytest

import samples

# Each document with the `## ` sections whose samples run (None: all of them). Recipes join as the
# methods they use arrive.
DOCUMENTS = {
    "docs/guide.md": None,
    "docs/pypi-description.md": None,
    "docs/recipes.md": ["Chat logs with `&` codes", "Chat logs to a terminal or a web page",
                        "A status banner sized to its text", "Underlines, strikethrough and obfuscated text"],
}
BLOCKS = [(document, index, block) for document, headings in DOCUMENTS.items()
          for index, block in enumerate(samples.blocks(document, headings))]


@pytest.mark.parametrize("document", DOCUMENTS)
def test_document_has_samples(document):
    """The document, and each section named for it, has samples (a renamed heading would run none)."""
    for headings in [DOCUMENTS[document]] + [[h] for h in DOCUMENTS[document] or []]:
        assert samples.blocks(document, headings), headings


@pytest.mark.parametrize(("document", "index", "block"), BLOCKS, ids=[f"{d}:{i + 1}" for d, i, _ in BLOCKS])
def test_document_sample(document, index, block, tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    samples.run(block, f"{document} sample {index + 1}")


def test_stub_examples_hold():
    """The `>>>` examples in the stub's docstrings, the ones editors show on hover, give what they show."""
    import ast
    import doctest

    import runekit

    tree = ast.parse((samples.ROOT / "bindings/python/runekit.pyi").read_text(encoding="utf-8"))
    nodes = [n for n in ast.walk(tree) if isinstance(n, (ast.Module, ast.ClassDef, ast.FunctionDef))]
    parser, runner = doctest.DocTestParser(), doctest.DocTestRunner(optionflags=doctest.NORMALIZE_WHITESPACE)
    names = {name: getattr(runekit, name) for name in runekit.__all__}
    examples = 0
    for node in nodes:
        docstring = ast.get_docstring(node)
        if docstring and ">>>" in docstring:
            test = parser.get_doctest(docstring, dict(names), getattr(node, "name", "runekit"), "runekit.pyi", node.lineno)
            examples += len(test.examples)
            runner.run(test)
    assert examples and runner.summarize(verbose=False).failed == 0
