#!/usr/bin/env python3
"""Fails when a C or C++ source of the tree differs from what clang-format makes of it.

Usage: format-check.py SOURCE_DIR. Build folders and the repository's own folder are skipped.
Mend a failure with: clang-format -i FILE...
"""
import concurrent.futures
import os
import shutil
import subprocess
import sys

SUFFIXES = (".c", ".cc", ".cpp", ".h", ".hpp")
SKIPPED = {".git", "build", "screenshots"}


def sources(root):
    for folder, subfolders, files in os.walk(root):
        subfolders[:] = sorted(d for d in subfolders if d not in SKIPPED and not d.startswith("build"))
        for name in sorted(files):
            if name.endswith(SUFFIXES):
                yield os.path.join(folder, name)


def main():
    root = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else ".")
    tool = shutil.which("clang-format")
    if not tool:
        print("clang-format is not installed (scripts/install-deps.sh installs it)")
        return 1
    files = list(sources(root))
    def check(batch):
        run = subprocess.run([tool, "--dry-run", "--Werror", *batch], capture_output=True, text=True, cwd=root)
        return [os.path.relpath(line.split(":", 1)[0], root) for line in run.stderr.splitlines() if ": error:" in line]

    batches = [files[start:start + 100] for start in range(0, len(files), 100)]
    with concurrent.futures.ThreadPoolExecutor(max_workers=os.cpu_count() or 2) as pool:
        unformatted = [path for found in pool.map(check, batches) for path in found]
    unformatted = sorted(set(unformatted))
    for path in unformatted:
        print(f"{path}: not as clang-format writes it")
    if unformatted:
        print(f"{len(unformatted)} of {len(files)} sources need: clang-format -i FILE...")
        return 1
    print(f"{len(files)} sources formatted")
    return 0


if __name__ == "__main__":
    sys.exit(main())
