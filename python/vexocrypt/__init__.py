"""vexocrypt: files and configuration strings in the legacy layout of VexoCryptFile.dll, through
libvexocrypt (the C interface, include/vexocrypt.h) and ctypes.

DES and MD5 are broken: this package reads and writes data of that existing format only, and
protects nothing new.

    | function                    | does                                                     |
    |-----------------------------|----------------------------------------------------------|
    | encrypt_file, decrypt_file  | file -> file, or a file in place                         |
    | encrypt_cfg, decrypt_cfg    | configuration string -> encrypted one, and back          |
    | check_cfg                   | True when an encrypted configuration string is intact    |
    | encrypt_bytes, decrypt_bytes| bytes -> the file layout, as new bytes                   |
    | encrypt_into, decrypt_into  | the same in place, in a writable buffer                  |
    | Stream, Encryptor, Decryptor| the file layout of bytes given in pieces                 |
    | library_version             | the library's version; __version__ is the package's      |
    | load, library_path          | which libvexocrypt is used                               |

Keys: bytes-like (the key text's bytes, as the C functions take them) or str, which is encoded
as UTF-8: the library reads key bytes as UTF-8 text, so a str key means the same text. Only the
bytes before a first zero byte count; the empty key is the key text "????????".

Failures raise VexoError (see vexocrypt._errors): the file functions' failures with a system
error are OSError too (VexoFileNotFoundError for a missing source, errno ENOENT). Arguments of
a wrong type raise TypeError before the library is called.

The library: the copy of libvexocrypt.so.0 beside this package when there is one, else
$VEXOCRYPT_LIBRARY, else what ctypes.util.find_library("vexocrypt") finds, else
libvexocrypt.so.0 on the loader's search path; load(path) chooses another. It is loaded on
first use.
"""

from __future__ import annotations

import ctypes
import os
from typing import Callable, List, Optional, Union

from ._errors import (
    Cancelled,
    ChecksumMismatch,
    InvalidArgument,
    Result,
    VexoError,
    VexoFileNotFoundError,
    VexoIsADirectoryError,
    VexoOSError,
    VexoPermissionError,
)
from ._errors import make_error as _make_error
from ._native import Buffer as _Buffer
from ._native import FileOptions as _FileOptions
from ._native import ProgressFunction as _ProgressFunction
from ._native import lib as _lib
from ._native import library_path, load
from ._version import __version__

__all__ = [
    "Cancelled", "ChecksumMismatch", "Decryptor", "Encryptor", "InvalidArgument", "Result", "Stream",
    "VexoError", "VexoFileNotFoundError", "VexoIsADirectoryError", "VexoOSError", "VexoPermissionError",
    "__version__", "check_cfg", "decrypt_bytes", "decrypt_cfg", "decrypt_file", "decrypt_into", "encrypt_bytes",
    "encrypt_cfg", "encrypt_file", "encrypt_into", "library_path", "library_version", "load", "result_string",
]

# Bytes-like: anything with the buffer protocol (bytes, bytearray, memoryview, array, ...).
BytesLike = Union[bytes, bytearray, memoryview]
Key = Union[str, bytes, bytearray, memoryview]
Path = Union[str, bytes, "os.PathLike[str]", "os.PathLike[bytes]"]


def library_version() -> str:
    """The library's version, "major.minor.patch"."""
    return _lib().vexo_version().decode("ascii")


def result_string(result: int) -> str:
    """The library's short English description of a result code ("checksum mismatch", say)."""
    return _lib().vexo_result_string(int(result)).decode("ascii")


def _bytes_of(value: object, what: str) -> bytes:
    """The bytes of a bytes-like object; TypeError for anything else (an int or a str too)."""
    if isinstance(value, bytes):
        return value
    try:
        return memoryview(value).tobytes()  # type: ignore[arg-type]
    except TypeError:
        raise TypeError(f"{what} must be bytes-like, not {type(value).__name__}") from None


def _key_bytes(key: Key) -> bytes:
    if isinstance(key, str):
        return key.encode("utf-8")
    return _bytes_of(key, "key")


def _check(result: int, message_cp936: bytes = b"", filename: Optional[object] = None) -> None:
    """Raises the failure that `result` stands for, with the thread's system error; nothing for
    VEXO_OK."""
    if result == Result.OK:
        return
    lib = _lib()
    system_error = int(lib.vexo_last_error())
    message = ""
    if message_cp936:
        utf8 = lib.vexo_message_utf8(message_cp936, len(message_cp936))
        message = utf8.decode("utf-8") if utf8 is not None else message_cp936.decode("cp936", "replace")
    raise _make_error(result, system_error, message, message_cp936, result_string(result), filename)


# --- files -----------------------------------------------------------------------------------


Progress = Callable[[int, int], None]

# vexo_file_options.threads is an unsigned int.
_MAX_THREADS = 2 ** (8 * ctypes.sizeof(ctypes.c_uint)) - 1


def _file(function_name: str, source: Path, destination: Optional[Path], key: Key, delete_source: bool,
          threads: int, progress: Optional[Progress]) -> None:
    source_bytes = os.fsencode(source)
    in_place = destination is None
    destination_bytes = source_bytes if in_place else os.fsencode(destination)  # type: ignore[arg-type]
    delete = 1 if (in_place or delete_source) else 0
    key_bytes = _key_bytes(key)
    # ctypes would wrap a count beyond C's unsigned int silently (2**32 + 1 as 1).
    if not isinstance(threads, int) or not 0 <= threads <= _MAX_THREADS:
        raise TypeError(f"threads must be an int from 0 to {_MAX_THREADS}")
    lib = _lib()
    if threads == 1 and progress is None:
        _check(getattr(lib, function_name)(source_bytes, destination_bytes, key_bytes, delete), filename=source)
        return

    # An exception that progress raises cannot cross the C frames: it is kept, stops the job
    # through the cancel flag, and is raised again here.
    raised: List[BaseException] = []
    cancel = ctypes.c_int(0)

    def report(done: int, total: int, _context: object) -> None:
        if raised or progress is None:
            return
        try:
            progress(done, total)
        except BaseException as error:
            raised.append(error)
            cancel.value = 1

    callback = _ProgressFunction(report)
    options = _FileOptions(ctypes.sizeof(_FileOptions), threads, callback, None, ctypes.pointer(cancel))
    result = getattr(lib, function_name + "_ex")(source_bytes, destination_bytes, key_bytes, delete,
                                                 ctypes.byref(options))
    if raised:
        raise raised[0]
    _check(result, filename=source)


def encrypt_file(source: Path, destination: Optional[Path] = None, *, key: Key, delete_source: bool = False,
                 threads: int = 1, progress: Optional[Progress] = None) -> None:
    """Encrypts the file `source` into the file `destination` (vexo_encrypt_file).

    destination None encrypts the file in place (the C function's same file with delete_source).
    delete_source: delete the source after success. Naming the same file as destination without
    delete_source is refused (VexoOSError, errno EINVAL), and so is deleting a source that is a
    symbolic link, which would leave the file it names. A source that another program writes to
    meanwhile is neither replaced nor deleted (VexoOSError, errno EBUSY).
    threads: threads that share the blocks of a file of 1 MiB or more; 0 for as many as the
      process may use, 1 (the default) for the calling thread only, at most 192 run; more than
      C's unsigned int holds (2**32 - 1) raises TypeError. The output is the same.
    progress: called on the calling thread as progress(done, total) with the bytes done and the
      source's size, at most every few MiB and at the end. An exception it raises stops the job
      (as a cancel, where the job has more of the source to read; nothing is then left behind)
      and is raised by this call.

    The result is put in place in one atomic step: a failure leaves the source and an existing
    destination as they were. Raises VexoOSError (VexoFileNotFoundError for a missing source)
    or VexoError; TypeError for a path, key or threads of a wrong type.
    """
    _file("vexo_encrypt_file", source, destination, key, delete_source, threads, progress)


def decrypt_file(source: Path, destination: Optional[Path] = None, *, key: Key, delete_source: bool = False,
                 threads: int = 1, progress: Optional[Progress] = None) -> None:
    """Decrypts the file `source` into `destination`; otherwise as encrypt_file. A wrong key is no
    failure: the result is other bytes of the same length."""
    _file("vexo_decrypt_file", source, destination, key, delete_source, threads, progress)


# --- configuration strings -------------------------------------------------------------------


def _cfg(function_name: str, data: BytesLike, key: Key) -> bytes:
    source = _bytes_of(data, "data")
    key_bytes = _key_bytes(key)
    lib = _lib()
    output, message = _Buffer(), _Buffer()
    try:
        result = getattr(lib, function_name)(source, len(source), key_bytes, len(key_bytes), ctypes.byref(output),
                                             ctypes.byref(message))
        message_cp936 = ctypes.string_at(message.data, message.size) if message.data else b""
        _check(result, message_cp936)
        return ctypes.string_at(output.data, output.size) if output.data else b""
    finally:
        lib.vexo_buffer_free(ctypes.byref(output))
        lib.vexo_buffer_free(ctypes.byref(message))


def encrypt_cfg(data: BytesLike, key: Key) -> bytes:
    """The encrypted configuration string of `data`: the MD5 digest of the cipher bytes as 32
    uppercase hexadecimal digits, then the cipher bytes (32 + len(data) bytes, not text).
    Raises VexoError (result FAILED, with the library's message) for empty data."""
    return _cfg("vexo_encrypt_cfg", data, key)


def decrypt_cfg(data: BytesLike, key: Key) -> bytes:
    """The plain configuration string of an encrypted one. Raises ChecksumMismatch when the
    checksum does not match (a changed or cut string, lowercase digits, fewer than 32 bytes);
    VexoError (result FAILED) for an empty string or the checksum of nothing. A wrong key is no
    failure: it decrypts, to other bytes."""
    return _cfg("vexo_decrypt_cfg", data, key)


def check_cfg(data: BytesLike) -> bool:
    """True when the first 32 bytes of `data` are the 32 uppercase hexadecimal digits of the MD5
    of the rest, the check decrypt_cfg makes first (it needs no key); False otherwise, for an
    empty string too. It raises nothing but TypeError for data that is not bytes-like."""
    source = _bytes_of(data, "data")
    return _lib().vexo_check_cfg(source, len(source)) == Result.OK


# --- bytes -----------------------------------------------------------------------------------


def _into(function_name: str, buffer: object, key: Key) -> None:
    try:
        view = memoryview(buffer)  # type: ignore[arg-type]
    except TypeError:
        raise TypeError(f"buffer must be a writable bytes-like object, not {type(buffer).__name__}") from None
    if view.readonly:
        raise TypeError("buffer must be writable")
    if not view.c_contiguous:
        raise TypeError("buffer must be contiguous")
    key_bytes = _key_bytes(key)
    size = view.nbytes
    if size == 0:
        return
    # The library writes straight into the buffer's memory; ctypes keeps the view alive.
    target = (ctypes.c_char * size).from_buffer(view.cast("B"))
    _check(getattr(_lib(), function_name)(ctypes.addressof(target), size, key_bytes, len(key_bytes)))


def encrypt_into(buffer: Union[bytearray, memoryview], key: Key) -> None:
    """Encrypts a writable, contiguous buffer (a bytearray, a writable memoryview, ...) in place into
    the file layout: every whole 8-byte block is one DES block, the last 0 to 7 bytes stay."""
    _into("vexo_encrypt_bytes", buffer, key)


def decrypt_into(buffer: Union[bytearray, memoryview], key: Key) -> None:
    """Decrypts a writable, contiguous buffer in place; otherwise as encrypt_into."""
    _into("vexo_decrypt_bytes", buffer, key)


def _through_copy(function_name: str, data: BytesLike, key: Key) -> bytes:
    copy = bytearray(_bytes_of(data, "data"))
    _into(function_name, copy, key)
    return bytes(copy)


def encrypt_bytes(data: BytesLike, key: Key) -> bytes:
    """The file layout of `data` (bytes, bytearray, memoryview, ...) as new bytes: what
    encrypt_file writes for a file of them. `data` itself is not changed (encrypt_into changes a
    writable buffer in place)."""
    return _through_copy("vexo_encrypt_bytes", data, key)


def decrypt_bytes(data: BytesLike, key: Key) -> bytes:
    """The reverse of encrypt_bytes, as new bytes."""
    return _through_copy("vexo_decrypt_bytes", data, key)


# --- streams ---------------------------------------------------------------------------------


class Stream:
    """The file layout of bytes given in pieces: the pieces of one run, however they are cut, come
    out as encrypt_bytes (decrypt_bytes) of all of them.

    update(chunk) gives the whole 8-byte blocks completed so far; finish() gives the 0 to 7
    bytes held back, unchanged, and starts a new run with the same key. close() (or the end of a
    `with` block) releases the C stream; a closed stream raises ValueError.
    """

    def __init__(self, encrypt: bool, key: Key) -> None:
        key_bytes = _key_bytes(key)
        self._lib = _lib()
        self._stream: Optional[int] = self._lib.vexo_stream_new(1 if encrypt else 0, key_bytes, len(key_bytes))
        if not self._stream:
            raise MemoryError("vexo_stream_new answered no stream")

    def _handle(self) -> int:
        if not self._stream:
            raise ValueError("the stream is closed")
        return self._stream

    def update(self, chunk: BytesLike) -> bytes:
        """Takes `chunk` and answers the whole blocks it completes, encrypted (decrypted)."""
        data = _bytes_of(chunk, "chunk")
        handle = self._handle()
        out = ctypes.create_string_buffer(len(data) + 7)
        written = ctypes.c_size_t(0)
        _check(self._lib.vexo_stream_update(handle, data, len(data), out, len(out), ctypes.byref(written)))
        return out.raw[:written.value]

    def finish(self) -> bytes:
        """The 0 to 7 bytes held back, unchanged; the stream then starts a new run."""
        handle = self._handle()
        out = ctypes.create_string_buffer(7)
        written = ctypes.c_size_t(0)
        _check(self._lib.vexo_stream_finish(handle, out, len(out), ctypes.byref(written)))
        return out.raw[:written.value]

    def close(self) -> None:
        """Releases the C stream, zeroing what it held; closing twice is fine."""
        if self._stream:
            self._lib.vexo_stream_free(self._stream)
            self._stream = None

    @property
    def closed(self) -> bool:
        return not self._stream

    def __enter__(self) -> "Stream":
        self._handle()
        return self

    def __exit__(self, *exc_info: object) -> None:
        self.close()

    def __del__(self) -> None:
        if getattr(self, "_stream", None):
            self.close()


class Encryptor(Stream):
    """Stream(True, key)."""

    def __init__(self, key: Key) -> None:
        super().__init__(True, key)


class Decryptor(Stream):
    """Stream(False, key)."""

    def __init__(self, key: Key) -> None:
        super().__init__(False, key)
