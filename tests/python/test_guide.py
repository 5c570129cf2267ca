"""Every Python sample in the user guide, the recipes and the package index description runs, and every
`expression  # -> value` line in them holds."""
import pytest

import samples

DOCUMENTS = ["docs/guide.md", "docs/recipes.md", "docs/pypi-description.md"]
BLOCKS = [(document, index, block) for document in DOCUMENTS for index, block in enumerate(samples.blocks(document))]


@pytest.mark.parametrize("document", DOCUMENTS)
def test_document_has_samples(document):
    assert samples.blocks(document)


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
