#!/usr/bin/env python3
"""scripts/check-format on changes made in scratch git repositories.

    check_format.py CHECK_FORMAT_SCRIPT CLANG_FORMAT_CONFIG

Each case builds a repository holding the script and the style, with one file
whose old line is not formatted, makes a change (committed or not, on a branch
or merged, in a clone as CI has it) and runs the script as CI does. The old
line must never count; the changed lines must.
"""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

SCRIPT, CONFIG = sys.argv[1], sys.argv[2]

# Not as .clang-format lays it out, and left alone by every case.
OLD = "int  old( ){return 1;}\n"
FORMATTED = "int added()\n{\n    return 2;\n}\n"
UNFORMATTED = "int added( ) {return 2;}\n"

ENV = dict(os.environ, GIT_AUTHOR_NAME="t", GIT_AUTHOR_EMAIL="t@t", GIT_COMMITTER_NAME="t",
           GIT_COMMITTER_EMAIL="t@t", GIT_CONFIG_NOSYSTEM="1", HOME=tempfile.gettempdir())


def git(repo, *args):
    subprocess.run(["git", "-C", repo, *args], check=True, env=ENV,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def write(repo, name, text, mode="a"):
    path = os.path.join(repo, name)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, mode) as f:
        f.write(text)


def commit(repo, name, text):
    write(repo, name, text)
    git(repo, "add", "-A")
    git(repo, "commit", "-q", "-m", "change " + name)


def new_repo(root, name="work"):
    repo = os.path.join(root, name)
    git(root, "init", "-q", "-b", "main", repo)
    os.makedirs(os.path.join(repo, "scripts"))
    shutil.copy(SCRIPT, os.path.join(repo, "scripts", "check-format"))
    shutil.copy(CONFIG, os.path.join(repo, ".clang-format"))
    commit(repo, "src/a.cpp", OLD)
    return repo


def clone(root, upstream):
    """A fresh clone of main, as CI tests it."""
    repo = os.path.join(root, "ci")
    subprocess.run(["git", "clone", "-q", upstream, repo], check=True, env=ENV)
    return repo


# Each case makes a change in a fresh repository and returns the repository
# to check there.
def committed(text, name="src/a.cpp"):
    def make(root):
        repo = new_repo(root)
        commit(repo, name, text)
        return repo
    return make


def uncommitted(root):
    repo = new_repo(root)
    commit(repo, "src/b.cpp", FORMATTED)
    write(repo, "src/a.cpp", UNFORMATTED)
    return repo



def branch_earlier_commit_unformatted(root):
    # Under review: the branch left origin/main two commits ago.
    upstream = new_repo(root, "upstream")
    repo = clone(root, upstream)
    git(repo, "checkout", "-q", "-b", "topic")
    commit(repo, "src/a.cpp", UNFORMATTED)
    commit(repo, "src/a.cpp", "// A second change, formatted.\n")
    return repo


def base_moved_on(root):
    # main took an unformatted commit after the branch left it.
    repo = new_repo(root)
    git(repo, "checkout", "-q", "-b", "topic")
    commit(repo, "src/b.cpp", FORMATTED)
    git(repo, "checkout", "-q", "main")
    commit(repo, "src/a.cpp", UNFORMATTED)
    git(repo, "checkout", "-q", "topic")
    return repo


def merged_branch_unformatted(root):
    upstream = new_repo(root, "upstream")
    git(upstream, "checkout", "-q", "-b", "topic")
    commit(upstream, "src/a.cpp", UNFORMATTED)
    commit(upstream, "src/a.cpp", "// A second change, formatted.\n")
    git(upstream, "checkout", "-q", "main")
    git(upstream, "merge", "-q", "--no-ff", "-m", "merge topic", "topic")
    return clone(root, upstream)


def main_last_commit_formatted(root):
    # An earlier commit of main was checked when it came; the last one is the change.
    upstream = new_repo(root, "upstream")
    commit(upstream, "src/a.cpp", UNFORMATTED)
    commit(upstream, "src/b.cpp", FORMATTED)
    return clone(root, upstream)


CASES = [
    # name, change, arguments, exit code, text the output must hold
    ("formatted lines pass, the old line around them does not count",
     committed(FORMATTED), [], 0, "are formatted"),
    ("an unformatted line fails and is shown formatted",
     committed(UNFORMATTED), [], 1, "+int added()"),
    ("a new unformatted header fails",
     committed("struct  S{int a;};\n", "src/b.h"), [], 1, "src/b.h"),
    ("an uncommitted unformatted line fails",
     uncommitted, [], 1, "src/a.cpp"),
    ("files other than C++ do not count",
     committed("x  =  1\n", "tools/x.py"), [], 0, "are formatted"),
    ("a branch is checked from where it left origin/main",
     branch_earlier_commit_unformatted, [], 1, "+int added()"),
    ("a base that moved on counts from where the branch left it",
     base_moved_on, ["main"], 0, "are formatted"),
    ("in CI's clone a merge is checked whole",
     merged_branch_unformatted, [], 1, "+int added()"),
    ("in CI's clone only the last commit is checked",
     main_last_commit_formatted, [], 0, "are formatted"),
    ("a base given covers every commit since",
     main_last_commit_formatted, ["HEAD~2"], 1, "+int added()"),
    ("a first commit is checked whole, its unformatted line too",
     new_repo, [], 1, "src/a.cpp"),
    ("a base that names no commit is an error",
     committed(FORMATTED), ["no-such-commit"], 2, "names no commit"),
]


class CheckFormat(unittest.TestCase):
    def test_cases(self):
        for name, change, args, code, text in CASES:
            with self.subTest(name), tempfile.TemporaryDirectory() as root:
                repo = change(root)
                run = subprocess.run([os.path.join(repo, "scripts", "check-format"), *args], env=ENV,
                                     stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
                self.assertEqual(run.returncode, code, run.stdout)
                self.assertIn(text, run.stdout)
                if change is not new_repo:
                    self.assertNotIn("-int  old(", run.stdout)


if __name__ == "__main__":
    for tool in ("git", "clang-format", "git-clang-format"):
        if not shutil.which(tool):
            print(f"{tool} is not installed (package clang-format, git): cannot run the check")
            sys.exit(77)
    unittest.main(argv=sys.argv[:1])
