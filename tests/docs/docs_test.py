"""Runs every command of README.md, docs/*.md, r/README.md and python/README.md as written, in a
scratch directory that stands for a clone (each top-level entry of the repository linked in)
with the test command's own builds: the programs of BUILD, the R package installed in R_LIB,
the Python package in VENV. Blocks of sh run in bash, r in Rscript, python in VENV's Python;
the blocks of a page and language run in one session (the shell's first), page after page. A few commands are not
run here, each for the reason the table below gives. Then no tracked file may have changed,
and the pictures drawn as docs/plot.md says must be those of docs/.

Usage: docs_test.py ROOT BUILD R_LIB VENV
"""

import os
import re
import subprocess
import sys
import tempfile
from pathlib import Path

# What is not run here, and why (a command or a block is matched by its first line).
NOT_RUN = {
    "cmake -S . -B build-mpi": "the MPI stage builds it",
    "cmake --build build-mpi": "the MPI stage builds it",
    "bash tools/test-all.sh": "the test command itself",
    "cmake -S . -B build": "the test command's own normal build (reconfiguring it would break its stages)",
    "cmake --build build -j && ./build/bench/varisp_workloads all": "a benchmark of minutes, for an idle machine",
    "time sh -c": "a benchmark, for an idle machine",
    "/usr/bin/time": "a benchmark of minutes, for an idle machine",
    "./build/bench/varisp_tree_counts": "a measure of minutes (L1's 100,000 individuals)",
    "./build/bench/varisp_workloads --write L1": "the workload of the benchmarks beside it",
    "R_LIBS=... bash bench/frontends.sh": "a benchmark of minutes, for an idle machine",
    "bash bench/pass-times.sh": "a benchmark of minutes, for an idle machine",
    "git ls-files '*.cpp' '*.h' | xargs clang-format -i": "the format stage checks it (--dry-run -Werror)",
    "mpirun -np 4": "the MPI stage runs the MPI program (tools/test-mpi.sh); big.txt stands for the user's file",
    "srun ": "a cluster's batch script",
    "bash tools/build-r-package.sh": "the R stage runs it (its package is R_LIB's)",
    'install.packages("varisp_2.0.tar.gz"': "the R stage installs the package it built (R CMD INSTALL)",
    "bash tools/install-python-package.sh venv": "the Python stage runs it (its environment is VENV)",
}


def blocks(text):
    """The fenced blocks of a page: (language, lines)."""
    out, language, lines = [], None, []
    for line in text.split("\n"):
        fence = re.match(r"^\s*```(\w*)\s*$", line)
        if fence and language is None:
            language, lines = fence.group(1) or "text", []
        elif fence:
            out.append((language, lines))
            language = None
        elif language is not None:
            lines.append(line)
    return out


def commands(lines):
    """The commands of an sh block, continuation lines joined, comments kept with them."""
    out, current = [], ""
    for line in lines:
        current += line.rstrip("\\") + ("\n" if line.endswith("\\") else "")
        if not line.endswith("\\"):
            if current.strip():
                out.append(current)
            current = ""
    return out


def skipped(command):
    for start, why in NOT_RUN.items():
        if command.strip().startswith(start):
            return why
    return None


def tracked_state(root):
    return subprocess.run(["git", "-C", root, "status", "--porcelain"], capture_output=True, text=True,
                          check=True).stdout


def main(root, build, r_lib, venv):
    root, build, r_lib, venv = (os.path.abspath(p) for p in (root, build, r_lib, venv))
    os.chdir(root)
    pages = ["README.md"] + sorted(f"docs/{p.name}" for p in Path("docs").glob("*.md")) + ["r/README.md",
                                                                                          "python/README.md"]
    before = tracked_state(root)
    scratch = tempfile.mkdtemp(prefix="varisp-docs-")
    for entry in sorted({p.split("/")[0] for p in subprocess.run(["git", "ls-files"], capture_output=True,
                                                                  text=True, check=True).stdout.split()}):
        os.symlink(os.path.join(root, entry), os.path.join(scratch, entry))
    os.symlink(build, os.path.join(scratch, "build"))
    os.symlink(venv, os.path.join(scratch, "venv"))
    env = dict(os.environ, R_LIBS=r_lib, MPLBACKEND="Agg")
    failures, ran, not_run = [], 0, []
    for page in pages:
        sessions = {}
        for language, lines in blocks(Path(page).read_text()):
            if language == "sh":
                for command in commands(lines):
                    why = skipped(command)
                    if why:
                        not_run.append(f"{page}: {command.strip().splitlines()[0]} ({why})")
                    else:
                        sessions.setdefault("sh", []).append(command)
            elif language in ("r", "python"):
                why = skipped(lines[0]) if lines else None
                if why:
                    not_run.append(f"{page}: {lines[0].strip()} ({why})")
                else:
                    sessions.setdefault(language, []).append("\n".join(lines))
        # The shell's commands first: they make what the R and Python sessions read.
        for language, parts in sorted(sessions.items(), key=lambda item: item[0] != "sh"):
            ran += len(parts)
            if language == "sh":
                argv = ["bash", "-euo", "pipefail", "-c", "\n".join(parts)]
            elif language == "r":
                argv = ["Rscript", "-e", "\n".join(parts)]
            else:
                argv = [os.path.join(venv, "bin", "python"), "-c", "\n".join(parts)]
            done = subprocess.run(argv, cwd=scratch, env=env, stdin=subprocess.DEVNULL, capture_output=True,
                                  text=True, timeout=900)
            if done.returncode != 0:
                failures.append(f"{page} ({language}): exit {done.returncode}\n{done.stdout[-3000:]}\n"
                                f"{done.stderr[-3000:]}")
    # The pictures of docs/ are those that docs/plot.md's commands draw.
    for drawn, shown in (("woodland.svg", "docs/woodland-correlogram.svg"),
                         ("meadow.svg", "docs/meadow-correlogram.svg")):
        path = os.path.join(scratch, drawn)
        if not os.path.exists(path) or Path(path).read_bytes() != Path(shown).read_bytes():
            failures.append(f"{shown} is not the picture that docs/plot.md's commands draw ({drawn})")
    after = tracked_state(root)
    if after != before:
        failures.append(f"the commands changed the repository:\n{after}")
    subprocess.run(["rm", "-rf", scratch], check=False)
    for line in not_run:
        print(f"docs: not run here: {line}")
    for failure in failures:
        print(f"docs: FAILED: {failure}")
    print(f"docs: {ran - len(failures) if ran >= len(failures) else 0} passed, {len(failures)} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    if len(sys.argv) != 5:
        print(__doc__, file=sys.stderr)
        sys.exit(2)
    sys.exit(main(*sys.argv[1:]))
