"""The installed distribution describes itself: its version and the metadata the package index shows."""
import importlib.metadata
import tomllib

import samples


def test_version_is_the_projects():
    project = tomllib.loads((samples.ROOT / "pyproject.toml").read_text(encoding="utf-8"))["project"]
    assert importlib.metadata.version("runekit") == project["version"]


def test_metadata_names_licences_versions_and_links():
    metadata = importlib.metadata.metadata("runekit")
    assert metadata["License-Expression"] == "MIT AND OFL-1.1"
    classifiers = set(metadata.get_all("Classifier"))
    assert {f"Programming Language :: Python :: 3.{minor}" for minor in (11, 12, 13)} <= classifiers
    links = dict(url.split(", ", 1) for url in metadata.get_all("Project-URL"))
    assert set(links) == {"Homepage", "Source", "Documentation", "Issues"}
    assert metadata["Description-Content-Type"] == "text/markdown"
    assert "https://raw.githubusercontent.com/runekit/runekit/main/docs/showcase.png" in metadata.json["description"]
