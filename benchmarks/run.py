#!/usr/bin/env python3
"""The benchmark suite's one command. Sets up benchmarks/.venv (the peers Pillow, orjson, msgspec and
mcstatus from PyPI, and runekit built from this tree) when needed, then runs suite.py in it. See
README.md."""

import argparse
import os
import shutil
import subprocess
import sys
from pathlib import Path

HERE = Path(__file__).resolve().parent
ROOT = HERE.parent
VENV = HERE / ".venv"
PYTHON = VENV / "bin" / "python"
# Import name -> PyPI name of the peers runekit is timed against; they live in this venv only.
PEERS = {"PIL": "Pillow", "orjson": "orjson", "msgspec": "msgspec", "mcstatus": "mcstatus"}


def pip(*args):
    done = subprocess.run([str(PYTHON), "-m", "pip", "--disable-pip-version-check", "-q", *args],
                          capture_output=True, text=True)
    if done.returncode != 0:
        sys.stderr.write(done.stdout + done.stderr)
        sys.exit(f"benchmarks: pip {' '.join(args)} failed")


def has_modules(*names):
    code = "import " + ", ".join(names)
    return subprocess.run([str(PYTHON), "-c", code], capture_output=True).returncode == 0


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--module-path", default=os.environ.get("RUNEKIT_MODULE_PATH"),
                        help="directory holding an already built runekit module (skips installing it); "
                             "also read from RUNEKIT_MODULE_PATH")
    parser.add_argument("--quick", action="store_true",
                        help="growth table up to 10 MB and 100,000 spans instead of 100 MB and 1,000,000")
    args = parser.parse_args()

    if not PYTHON.exists():
        print("benchmarks: creating", VENV, file=sys.stderr)
        subprocess.run([sys.executable, "-m", "venv", str(VENV)], check=True)
    env = dict(os.environ)
    if args.module_path:
        module_path = Path(args.module_path).resolve()
        env["RUNEKIT_MODULE_PATH"] = str(module_path)
        if not has_modules(*PEERS):
            pip("install", *PEERS.values())
    else:
        env.pop("RUNEKIT_MODULE_PATH", None)
        if not has_modules(*PEERS, "scikit_build_core"):
            tools = [*PEERS.values(), "scikit-build-core"]
            tools += [t for t in ("cmake", "ninja") if shutil.which(t) is None]
            print("benchmarks: installing", ", ".join(tools), file=sys.stderr)
            pip("install", *tools)
        # Rebuilt every run so the figures are of this tree; the build directory is kept for speed and
        # lives in the venv so it never meets other builds of the project.
        print("benchmarks: building runekit from", ROOT, file=sys.stderr)
        pip("install", "--no-build-isolation", "--no-deps", "--force-reinstall",
            f"--config-settings=build-dir={VENV / 'build'}", str(ROOT))
    os.execve(str(PYTHON), [str(PYTHON), str(HERE / "suite.py"), *(["--quick"] if args.quick else [])], env)


if __name__ == "__main__":
    main()
