"""Finding and loading libvexocrypt, and the prototypes of its functions (include/vexocrypt.h)."""

from __future__ import annotations

import ctypes
import ctypes.util
import os
import threading
from typing import Mapping, Optional, Sequence

# The name the loader knows the library by (its SONAME), also the name of the copy that may lie
# beside this package.
SONAME = "libvexocrypt.so.0"


class Buffer(ctypes.Structure):
    """struct vexo_buffer: bytes of the library's own, released with vexo_buffer_free."""

    _fields_ = [("data", ctypes.POINTER(ctypes.c_ubyte)), ("size", ctypes.c_size_t)]


# void (*progress)(uint64_t done, uint64_t total, void* context)
ProgressFunction = ctypes.CFUNCTYPE(None, ctypes.c_uint64, ctypes.c_uint64, ctypes.c_void_p)


class FileOptions(ctypes.Structure):
    """struct vexo_file_options."""

    _fields_ = [("struct_size", ctypes.c_size_t), ("threads", ctypes.c_uint), ("progress", ProgressFunction),
                ("context", ctypes.c_void_p), ("cancel", ctypes.POINTER(ctypes.c_int))]


# Short names for the table below.
_c = ctypes
_OptionsPtr = ctypes.POINTER(FileOptions)
_BufferPtr = ctypes.POINTER(Buffer)
_size_ptr = ctypes.POINTER(ctypes.c_size_t)

# name: (result type, argument types), as the header declares them.
_PROTOTYPES = {
    "vexo_encrypt_file": (_c.c_int, [_c.c_char_p, _c.c_char_p, _c.c_char_p, _c.c_int]),
    "vexo_decrypt_file": (_c.c_int, [_c.c_char_p, _c.c_char_p, _c.c_char_p, _c.c_int]),
    "vexo_encrypt_file_ex": (_c.c_int, [_c.c_char_p, _c.c_char_p, _c.c_char_p, _c.c_int, _OptionsPtr]),
    "vexo_decrypt_file_ex": (_c.c_int, [_c.c_char_p, _c.c_char_p, _c.c_char_p, _c.c_int, _OptionsPtr]),
    "vexo_encrypt_cfg": (_c.c_int, [_c.c_char_p, _c.c_size_t, _c.c_char_p, _c.c_size_t, _BufferPtr, _BufferPtr]),
    "vexo_decrypt_cfg": (_c.c_int, [_c.c_char_p, _c.c_size_t, _c.c_char_p, _c.c_size_t, _BufferPtr, _BufferPtr]),
    "vexo_encrypt_bytes": (_c.c_int, [_c.c_void_p, _c.c_size_t, _c.c_char_p, _c.c_size_t]),
    "vexo_decrypt_bytes": (_c.c_int, [_c.c_void_p, _c.c_size_t, _c.c_char_p, _c.c_size_t]),
    "vexo_stream_new": (_c.c_void_p, [_c.c_int, _c.c_char_p, _c.c_size_t]),
    "vexo_stream_update": (_c.c_int, [_c.c_void_p, _c.c_char_p, _c.c_size_t, _c.c_void_p, _c.c_size_t, _size_ptr]),
    "vexo_stream_finish": (_c.c_int, [_c.c_void_p, _c.c_void_p, _c.c_size_t, _size_ptr]),
    "vexo_stream_free": (None, [_c.c_void_p]),
    "vexo_check_cfg": (_c.c_int, [_c.c_char_p, _c.c_size_t]),
    "vexo_buffer_free": (None, [_BufferPtr]),
    "vexo_message_utf8": (_c.c_char_p, [_c.c_char_p, _c.c_size_t]),
    "vexo_result_string": (_c.c_char_p, [_c.c_int]),
    "vexo_last_error": (_c.c_uint32, []),
    "vexo_version": (_c.c_char_p, []),
}


def library_candidates(package_dir: str, environ: Mapping[str, str]) -> Sequence[str]:
    """Where the library is looked for, in this order: the copy beside the package (when there
    is one), $VEXOCRYPT_LIBRARY (when set), what ctypes.util.find_library finds, and the SONAME
    on the loader's search path."""
    candidates = []
    beside = os.path.join(package_dir, SONAME)
    if os.path.isfile(beside):
        candidates.append(beside)
    if environ.get("VEXOCRYPT_LIBRARY"):
        candidates.append(environ["VEXOCRYPT_LIBRARY"])
    found = ctypes.util.find_library("vexocrypt")
    if found:
        candidates.append(found)
    candidates.append(SONAME)
    return candidates


class _Loaded:
    """The library once loaded, and the path it was loaded from."""

    def __init__(self, lib: ctypes.CDLL, path: str) -> None:
        self.lib = lib
        self.path = path


_lock = threading.Lock()
_loaded: Optional[_Loaded] = None


def _open(path: str) -> ctypes.CDLL:
    lib = ctypes.CDLL(path)
    for name, (restype, argtypes) in _PROTOTYPES.items():
        function = getattr(lib, name)
        function.restype = restype
        function.argtypes = argtypes
    return lib


def load(path: Optional[str] = None) -> str:
    """Loads libvexocrypt from `path`, or from the first of library_candidates() that loads, in
    place of any library loaded before; answers the path it was loaded from. Raises OSError
    when none loads."""
    global _loaded
    candidates = [path] if path is not None else library_candidates(os.path.dirname(__file__), os.environ)
    errors = []
    for candidate in candidates:
        try:
            lib = _open(candidate)
        except OSError as error:
            # The loader's message names the file already ("libvexocrypt.so.0: cannot open ...").
            reason = str(error)
            errors.append(reason if reason.startswith(candidate) else f"{candidate}: {reason}")
            continue
        with _lock:
            _loaded = _Loaded(lib, candidate)
        return candidate
    raise OSError("libvexocrypt could not be loaded (" + "; ".join(errors) + "): "
                  + "build it with cmake --build --preset native, or set VEXOCRYPT_LIBRARY")


def lib() -> ctypes.CDLL:
    """The loaded library, loaded by load() on first use."""
    if _loaded is None:
        load()
    assert _loaded is not None
    return _loaded.lib


def library_path() -> str:
    """The path the library was loaded from, loading it first when needed."""
    lib()
    assert _loaded is not None
    return _loaded.path
