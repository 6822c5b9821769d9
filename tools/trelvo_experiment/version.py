"""The version CMake gives the project, which trelvo and trelvo-run report too."""

import re
from pathlib import Path


def version():
    """Installed: the version written at build time; from the source tree: the project's."""
    try:
        from ._version import VERSION  # written by CMake when installed

        return VERSION
    except ImportError:
        pass
    cmake = Path(__file__).resolve().parents[2] / "CMakeLists.txt"
    try:
        found = re.search(r"project\(\s*Trelvo\s+VERSION\s+([0-9.]+)", cmake.read_text(encoding="utf-8"))
    except OSError:
        found = None
    return found.group(1) if found else "unknown"
