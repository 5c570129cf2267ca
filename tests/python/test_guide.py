"""Every Python sample in the user guide and in the package index description runs, and every
`expression  # -> value` line in them holds."""
import pytest

import samples

DOCUMENTS = ["docs/guide.md", "docs/pypi-description.md"]
BLOCKS = [(document, index, block) for document in DOCUMENTS for index, block in enumerate(samples.blocks(document))]


@pytest.mark.parametrize("document", DOCUMENTS)
def test_document_has_samples(document):
    assert samples.blocks(document)


@pytest.mark.parametrize(("document", "index", "block"), BLOCKS, ids=[f"{d}:{i + 1}" for d, i, _ in BLOCKS])
def test_document_sample(document, index, block, tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    samples.run(block, f"{document} sample {index + 1}")
