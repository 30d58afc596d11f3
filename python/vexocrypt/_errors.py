"""The result codes of the C interface and the exceptions that stand for its failures."""

from __future__ import annotations

import enum
import errno as _errno
import os
from typing import Dict, Optional, Type


class Result(enum.IntEnum):
    """enum vexo_result of include/vexocrypt.h."""

    OK = 0
    FAILED = 1
    IO_ERROR = 2
    OUT_OF_MEMORY = 3
    CHECKSUM_MISMATCH = 4
    INVALID_ARGUMENT = 5
    INTERNAL_ERROR = 6
    CANCELLED = 7


class VexoError(Exception):
    """A call of the library that did not answer VEXO_OK.

    result: the Result code (an int for a code that this package does not know).
    errno: the system error code behind the failure (vexo_last_error), 0 when there is none.
    message: the library's message in UTF-8 text ("" when it gave none); the configuration-
      string functions give one, the other functions none.
    message_cp936: the same message as the library gives it, in code page 936 bytes.
    description: the library's short English description of the result code.
    """

    result: int
    errno: int
    message: str
    message_cp936: bytes
    description: str

    def __init__(self, result: int, system_error: int, message: str, message_cp936: bytes, description: str) -> None:
        text = description
        if message:
            text += ": " + message
        if system_error:
            text += f" ({os.strerror(system_error)}, errno {system_error})"
        super().__init__(text)
        self._set(result, system_error, message, message_cp936, description)

    def _set(self, result: int, system_error: int, message: str, message_cp936: bytes, description: str) -> None:
        try:
            self.result = Result(result)
        except ValueError:
            self.result = result
        self.errno = system_error
        self.message = message
        self.message_cp936 = message_cp936
        self.description = description


class ChecksumMismatch(VexoError):
    """An encrypted configuration string whose first 32 bytes are not the checksum of the rest."""


class InvalidArgument(VexoError, ValueError):
    """An argument that the library refused."""


class Cancelled(VexoError):
    """A file job that was cancelled."""


class VexoOSError(VexoError, OSError):
    """A file function's failure with a system error code: `errno`, `strerror` and `filename`
    are those of OSError (the source's path as given)."""

    def __init__(self, result: int, system_error: int, message: str, message_cp936: bytes, description: str,
                 filename: object = None) -> None:
        OSError.__init__(self, system_error, f"{description}: {os.strerror(system_error)}", filename)
        self._set(result, system_error, message, message_cp936, description)


class VexoFileNotFoundError(VexoOSError, FileNotFoundError):
    """A file function's source that does not exist (errno ENOENT)."""


class VexoIsADirectoryError(VexoOSError, IsADirectoryError):
    """A file function's path that is a folder (errno EISDIR)."""


class VexoPermissionError(VexoOSError, PermissionError):
    """A file function refused by the system's permissions (errno EACCES or EPERM)."""


# The class of a failure: by its system error for the file functions, else by its result.
_BY_ERRNO: Dict[int, Type[VexoOSError]] = {
    _errno.ENOENT: VexoFileNotFoundError,
    _errno.EISDIR: VexoIsADirectoryError,
    _errno.EACCES: VexoPermissionError,
    _errno.EPERM: VexoPermissionError,
}
_BY_RESULT: Dict[int, Type[VexoError]] = {
    Result.CHECKSUM_MISMATCH: ChecksumMismatch,
    Result.INVALID_ARGUMENT: InvalidArgument,
    Result.CANCELLED: Cancelled,
}


def make_error(result: int, system_error: int, message: str, message_cp936: bytes, description: str,
               filename: Optional[object] = None) -> VexoError:
    """The exception for a failure; a system error makes it an OSError too."""
    if system_error:
        os_class = _BY_ERRNO.get(system_error, VexoOSError)
        return os_class(result, system_error, message, message_cp936, description, filename)
    return _BY_RESULT.get(result, VexoError)(result, system_error, message, message_cp936, description)
