#!/usr/bin/env python3
"""The relayout tool run on a copy of the checkout: it moves a source into its topic folder, and it
reads the contributors' page without ever writing it, naming the path there that the move made
stale. A tree that is no git checkout (an unpacked archive) is put into a repository of its own
first, since the tool moves files with git."""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

TOOL = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "relayout.py")
SOURCE = os.path.abspath(sys.argv.pop(1)) if len(sys.argv) > 1 else os.path.dirname(os.path.dirname(os.path.dirname(TOOL)))


def git(cwd, *args):
    return subprocess.run(["git", "-C", cwd, *args], check=True, capture_output=True, text=True).stdout


def is_checkout(folder):
    """Whether the folder is the top of a git checkout (not a tree unpacked inside another one)."""
    top = subprocess.run(["git", "-C", folder, "rev-parse", "--show-toplevel"], capture_output=True, text=True)
    return top.returncode == 0 and os.path.realpath(top.stdout.strip()) == os.path.realpath(folder)


def repository(scratch):
    """A git repository of the source's files in scratch: a clone of the checkout or, for a tree that
    is none, a repository of the files its .gitignore does not name."""
    tree = os.path.join(scratch, "tree")
    checkout = is_checkout(SOURCE)
    if checkout:
        git(scratch, "clone", "--quiet", "--shared", SOURCE, tree)
    else:
        git(scratch, "init", "--quiet", tree)
        git(tree, "--work-tree=" + SOURCE, "add", "-A")
    git(tree, "config", "user.email", "relayout@test.invalid")
    git(tree, "config", "user.name", "Relayout Test")
    if not checkout:
        git(tree, "commit", "--quiet", "-m", "the tree as it was given")
        git(tree, "reset", "--quiet", "--hard")
    return tree


class Relayout(unittest.TestCase):
    def setUp(self):
        if not shutil.which("git"):
            self.skipTest("this machine lacks git, with which the tool moves files")
        scratch = tempfile.TemporaryDirectory()
        self.addCleanup(scratch.cleanup)
        self.scratch = scratch.name

    def test_the_checkout_is_in_its_layout(self):
        # Every source in its topic folder and every include written from its library's root: the
        # tool finds nothing to do on the tree as it stands.
        tree = SOURCE if is_checkout(SOURCE) else repository(self.scratch)
        run = subprocess.run([sys.executable, TOOL, "--no-format", "--dry-run"], cwd=tree, capture_output=True,
            text=True)
        self.assertEqual(run.returncode, 0, run.stdout + run.stderr)
        self.assertIn("0 files would move, 0 would be rewritten", run.stdout,
            "run tools/relayout.py to put these in place:\n" + run.stdout)

    def test_a_move_leaves_the_contributors_page_alone_and_names_what_it_made_stale(self):
        tree = repository(self.scratch)
        shutil.copy(TOOL, os.path.join(tree, "tools", "relayout.py"))
        # A new source at the top of the loop-media layer, and the page naming it there.
        with open(os.path.join(tree, "Platform/Plinthe/CSearchHint.h"), "w", encoding="utf-8") as stream:
            stream.write("#pragma once\nstruct CSearchHint {};\n")
        page = os.path.join(tree, "CONTRIBUTING.md")
        with open(page, "a", encoding="utf-8") as stream:
            stream.write("\nA hint for searches: `Plinthe/CSearchHint.h`.\n")
        with open(page, "rb") as stream:
            before = stream.read()
        git(tree, "add", "-A")
        git(tree, "commit", "--quiet", "-m", "a source out of place")

        run = subprocess.run([sys.executable, os.path.join(tree, "tools", "relayout.py"), "--no-format"],
            cwd=tree, capture_output=True, text=True)
        self.assertEqual(run.returncode, 0, run.stdout + run.stderr)
        self.assertTrue(os.path.exists(os.path.join(tree, "Platform/Plinthe/Search/CSearchHint.h")), run.stdout)
        self.assertIn("note: CONTRIBUTING.md names Plinthe/CSearchHint.h, which becomes "
            "Plinthe/Search/CSearchHint.h", run.stdout)
        with open(page, "rb") as stream:
            self.assertEqual(stream.read(), before, "the page was written")
        self.assertNotIn("CONTRIBUTING.md", git(tree, "status", "--porcelain"))

        # On the tree in its layout, a second run changes nothing at all.
        again = subprocess.run([sys.executable, os.path.join(tree, "tools", "relayout.py"), "--no-format",
            "--dry-run"], cwd=tree, capture_output=True, text=True)
        self.assertIn("0 files would move, 0 would be rewritten", again.stdout, again.stderr)


if __name__ == "__main__":
    result = unittest.main(exit=False).result
    if result.wasSuccessful() and result.skipped:
        # As the test programs' main says it, for ctest to show the entry as skipped, not passed.
        print(f"{len(result.skipped)} of {result.testsRun} tests were skipped for what this machine lacks")
    sys.exit(0 if result.wasSuccessful() else 1)
