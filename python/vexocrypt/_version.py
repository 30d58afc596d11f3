"""The package's version: the project's version, which python/CMakeLists.txt checks against."""

__version__ = "0.1.0"
