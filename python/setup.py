# The extension module: the library's sources and the binding, compiled together. setuptools
# takes sources inside this directory only, so the library's sources (src/ of the repository,
# one level up) are copied into src/ here first; a source distribution carries that copy.
# The console program (its entry point, options, dialogue, run and console) is left out.
import shutil
from pathlib import Path

from pybind11.setup_helpers import ParallelCompile, Pybind11Extension, build_ext
from setuptools import setup

here = Path(__file__).resolve().parent
parts = ("numeric", "input", "spatial", "stats", "report", "driver")
console = {"main.cpp", "cli.cpp", "cli.h", "dialogue.cpp", "dialogue.h", "run.cpp", "run.h", "console.cpp",
           "console.h"}
library = here.parent / "src"
if (library / "varisp.h").exists():
    staged = here / "src"
    shutil.rmtree(staged, ignore_errors=True)
    staged.mkdir()
    shutil.copy2(library / "varisp.h", staged)
    for part in parts:
        (staged / part).mkdir()
        for p in (library / part).iterdir():
            if p.suffix in (".h", ".cpp") and not (part == "driver" and p.name in console):
                shutil.copy2(p, staged / part)
sources = sorted(str(p.relative_to(here)) for part in parts for p in (here / "src" / part).glob("*.cpp"))

# The sources compiled side by side (VARISP_BUILD_JOBS; default: every processor).
ParallelCompile("VARISP_BUILD_JOBS", default=0).install()

setup(
    ext_modules=[
        Pybind11Extension(
            "varisp._core",
            ["varisp/_core.cpp", *sources],
            include_dirs=["src"],
            cxx_std=20,
            # The exactness needs no flag (the sources turn contraction off). -O3 as the
            # command line's build, and without Python's -fwrapv (which keeps the compiler
            # from simplifying the kernels' index arithmetic), so that a run takes no longer.
            extra_compile_args=["-O3", "-fno-wrapv", "-fno-fast-math"],
        )
    ],
    cmdclass={"build_ext": build_ext},
)
