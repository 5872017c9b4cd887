# The extension module: the binding and the library's sources (the folders of src/ that
# src/LIBRARY names, one level up) compiled together. The library is compiled straight from
# the repository into the build directory and linked in, so no copy of its sources stands in
# this directory.
import re
from pathlib import Path

from pybind11.setup_helpers import ParallelCompile, Pybind11Extension, build_ext
from setuptools import setup

here = Path(__file__).resolve().parent
library = here.parent / "src"
folders = (library / "LIBRARY").read_text().split() if (library / "LIBRARY").exists() else []
sources = sorted(str(p) for part in folders for p in (library / part).glob("*.cpp"))
# The exactness needs no flag (the sources turn contraction off). -O3 as the command line's
# build, and without Python's -fwrapv (which keeps the compiler from simplifying the kernels'
# index arithmetic), so that a run takes no longer.
flags = ["-std=c++20", "-O3", "-fno-wrapv", "-fno-fast-math"]


class build_with_library(build_ext):
    """Compiles the library's sources and links their objects into every extension."""

    def build_extensions(self):
        if not (library / "varisp.h").exists():
            raise RuntimeError(f"the library's sources are not at {library}: build from a clone")
        objects = self.compiler.compile(sources, output_dir=self.build_temp, include_dirs=[str(library)],
                                        extra_postargs=flags)
        for ext in self.extensions:
            ext.extra_objects = objects + list(ext.extra_objects or [])
            # Linked again whenever an object is newer than the module (a build directory that
            # is kept would otherwise keep a module of the library as it was).
            ext.depends = list(ext.depends or []) + objects
            ext.include_dirs.append(str(library))
        super().build_extensions()


# The sources compiled side by side (VARISP_BUILD_JOBS; default: every processor).
ParallelCompile("VARISP_BUILD_JOBS", default=0).install()

# The package's version is the program's: kVersion in src/varisp.h.
header = (library / "varisp.h").read_text() if (library / "varisp.h").exists() else ""
match = re.search(r'kVersion = "([0-9.]+)"', header)

setup(
    version=match.group(1) if match else "0",
    ext_modules=[Pybind11Extension("varisp._core", ["varisp/_core.cpp"], cxx_std=20,
                                   extra_compile_args=flags[1:])],
    cmdclass={"build_ext": build_with_library},
)
