"""The package's version: that of the library it wraps (the CMake project's
version; the package tests compare the two)."""
__version__ = "1.3.0"
