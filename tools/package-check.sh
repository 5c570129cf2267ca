#!/usr/bin/env bash
# Builds the sdist and the wheel, checks what the wheel holds, then installs the sdist into a fresh
# virtual environment (compiling it there) and imports it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
[ -x .venv/bin/python ] || python3 -m venv .venv
.venv/bin/pip install -q --disable-pip-version-check build
rm -rf dist
.venv/bin/python -m build -q --outdir dist . >/dev/null
wheel=$(ls dist/*.whl)
echo "wheel: $(basename "$wheel"), $(du -k "$wheel" | cut -f1) kB; sdist: $(du -k dist/*.tar.gz | cut -f1) kB"
case "$wheel" in *-cp311-abi3-*) ;; *) echo "wheel is not tagged abi3 for 3.11+: $wheel" >&2; exit 1 ;; esac
.venv/bin/python - "$wheel" <<'PY'
import sys, zipfile
names = sorted(zipfile.ZipFile(sys.argv[1]).namelist())
expected_top = {"runekit.abi3.so", "runekit-stubs/__init__.pyi"}
info = [n for n in names if ".dist-info/" in n]
payload = set(names) - set(info)
assert payload == expected_top, f"unexpected wheel payload: {sorted(payload)}"
licences = sorted(n.rsplit("/", 1)[-1] for n in info if "/licenses/" in n)
assert licences == ["LICENSE", "OFL.txt"], licences
print("wheel holds:", ", ".join(sorted(payload)), "+ licences", ", ".join(licences))
PY
fresh=$(mktemp -d)
trap 'rm -rf "$fresh"' EXIT
python3 -m venv "$fresh/venv"
"$fresh/venv/bin/pip" install -q --disable-pip-version-check dist/*.tar.gz
(cd "$fresh" && venv/bin/python -c "
import runekit
text = runekit.Runekit.parse('§cHello §lWorld')
assert text.plain_text() == 'Hello World'
assert runekit.FontSystem.legacy().measure('Hello', 16) == 32.0
image = runekit.render(runekit.FontSystem.modern(), text, 120, 20, runekit.LayoutOptions(16))
assert len(image.data()) == 120 * 20 * 4 and any(image.data())
print('sdist installs and works:', runekit.__file__)
")
