#!/usr/bin/env python3
"""A Python host of libvexocrypt through ctypes: does what examples/c/vexocrypt_example.c does
and prints the same lines.

    usage: vexocrypt_example.py [--library PATH] [FOLDER]

The library is PATH, else $VEXOCRYPT_LIBRARY, else what ctypes.util.find_library("vexocrypt")
finds, else libvexocrypt.so.0 on the loader's search path. The sample files go into FOLDER, by
default the current folder. Exits with 0 when every call answered as expected.

Only the standard library is used. The wrapper (class VexoCrypt) can be copied as it is.
"""

import argparse
import ctypes
import ctypes.util
import os
import sys

# The result codes of include/vexocrypt.h (enum vexo_result).
VEXO_OK = 0
VEXO_FAILED = 1
VEXO_IO_ERROR = 2
VEXO_OUT_OF_MEMORY = 3
VEXO_CHECKSUM_MISMATCH = 4
VEXO_INVALID_ARGUMENT = 5
VEXO_INTERNAL_ERROR = 6


class Buffer(ctypes.Structure):
    """struct vexo_buffer: bytes of the library's own, released with vexo_buffer_free."""

    _fields_ = [("data", ctypes.POINTER(ctypes.c_ubyte)), ("size", ctypes.c_size_t)]


class VexoCrypt:
    """The C interface with Python types: bytes in, (result code, bytes) out."""

    def __init__(self, path):
        lib = ctypes.CDLL(path)
        for name in ("vexo_encrypt_file", "vexo_decrypt_file"):
            f = getattr(lib, name)
            f.argtypes = [ctypes.c_char_p, ctypes.c_char_p, ctypes.c_char_p, ctypes.c_int]
            f.restype = ctypes.c_int
        for name in ("vexo_encrypt_cfg", "vexo_decrypt_cfg"):
            f = getattr(lib, name)
            f.argtypes = [ctypes.c_char_p, ctypes.c_size_t, ctypes.c_char_p, ctypes.c_size_t,
                          ctypes.POINTER(Buffer), ctypes.POINTER(Buffer)]
            f.restype = ctypes.c_int
        lib.vexo_buffer_free.argtypes = [ctypes.POINTER(Buffer)]
        lib.vexo_buffer_free.restype = None
        lib.vexo_message_utf8.argtypes = [ctypes.c_void_p, ctypes.c_size_t]
        lib.vexo_message_utf8.restype = ctypes.c_char_p
        lib.vexo_result_string.argtypes = [ctypes.c_int]
        lib.vexo_result_string.restype = ctypes.c_char_p
        lib.vexo_last_error.argtypes = []
        lib.vexo_last_error.restype = ctypes.c_uint32
        lib.vexo_version.argtypes = []
        lib.vexo_version.restype = ctypes.c_char_p
        self._lib = lib

    def version(self):
        return self._lib.vexo_version().decode("ascii")

    def result_string(self, result):
        return self._lib.vexo_result_string(result).decode("ascii")

    def last_error(self):
        return self._lib.vexo_last_error()

    # Paths and keys are bytes: os.fsencode gives the file system's form of a str path.
    def encrypt_file(self, source, destination, key, delete_source=False):
        return self._lib.vexo_encrypt_file(os.fsencode(source), os.fsencode(destination), key,
                                           1 if delete_source else 0)

    def decrypt_file(self, source, destination, key, delete_source=False):
        return self._lib.vexo_decrypt_file(os.fsencode(source), os.fsencode(destination), key,
                                           1 if delete_source else 0)

    def encrypt_cfg(self, source, key):
        """(result, output bytes, message bytes in code page 936)."""
        return self._cfg(self._lib.vexo_encrypt_cfg, source, key)

    def decrypt_cfg(self, source, key):
        return self._cfg(self._lib.vexo_decrypt_cfg, source, key)

    def message_utf8(self, message):
        """The UTF-8 text of a known message, decoded, or None."""
        text = self._lib.vexo_message_utf8(message, len(message))
        return None if text is None else text.decode("utf-8")

    def _cfg(self, function, source, key):
        output, message = Buffer(), Buffer()
        result = function(source, len(source), key, len(key), ctypes.byref(output), ctypes.byref(message))
        try:
            return result, self._bytes(output), self._bytes(message)
        finally:
            self._lib.vexo_buffer_free(ctypes.byref(output))
            self._lib.vexo_buffer_free(ctypes.byref(message))

    @staticmethod
    def _bytes(buffer):
        return ctypes.string_at(buffer.data, buffer.size) if buffer.data else b""


def find_library(explicit):
    return (explicit or os.environ.get("VEXOCRYPT_LIBRARY") or ctypes.util.find_library("vexocrypt")
            or "libvexocrypt.so.0")


KEY = b"vexo-key"  # ASCII: the same DES key on every platform
SAMPLE = b"vexocrypt example\n"


class Example:
    def __init__(self, vexo):
        self.vexo = vexo
        self.failures = 0

    def report(self, label, result, expected):
        line = f"{label}: {self.vexo.result_string(result)}"
        if result == VEXO_IO_ERROR:
            line += f" (system error {self.vexo.last_error()})"
        if result != expected:
            self.failures += 1
        return line

    def files(self, folder):
        plain, cipher, back = (os.path.join(folder, "vexo_example" + ext) for ext in (".txt", ".enc", ".dec"))
        with open(plain, "wb") as f:
            f.write(SAMPLE)
        # Two whole blocks are enciphered, the last two bytes stay as they are.
        result = self.vexo.encrypt_file(plain, cipher, KEY)
        line = self.report("file encrypt", result, VEXO_OK)
        if result == VEXO_OK:
            with open(cipher, "rb") as f:
                line += " " + f.read().hex().upper()
        print(line)
        result = self.vexo.decrypt_file(cipher, back, KEY)
        line = self.report("file decrypt", result, VEXO_OK)
        if result == VEXO_OK:
            with open(back, "rb") as f:
                line += " " + f.read().hex().upper()
        print(line)

    def cfg(self, text):
        result, encrypted, _ = self.vexo.encrypt_cfg(text, KEY)
        line = f'cfg encrypt "{text.decode()}"' + self.report("", result, VEXO_OK)
        if result == VEXO_OK:
            # The checksum is text, the cipher bytes are not.
            line += f" {encrypted[:32].decode('ascii')} {encrypted[32:].hex().upper()}"
        print(line)
        result, plain, _ = self.vexo.decrypt_cfg(encrypted, KEY)
        line = self.report("cfg decrypt", result, VEXO_OK)
        if result == VEXO_OK:
            line += f' "{plain.decode()}"'
        print(line)
        return encrypted

    def tamper(self, encrypted):
        changed = encrypted[:-1] + bytes([encrypted[-1] ^ 1])
        result, _, message = self.vexo.decrypt_cfg(changed, KEY)
        line = self.report("cfg decrypt, one byte changed", result, VEXO_CHECKSUM_MISMATCH)
        if message:
            # The message comes in code page 936, as the DLL gives it.
            text = self.vexo.message_utf8(message)
            line += " " + (text if text is not None else "(unknown message)")
        print(line)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--library", help="path of libvexocrypt.so")
    parser.add_argument("folder", nargs="?", default=".", help="folder for the sample files")
    args = parser.parse_args()

    vexo = VexoCrypt(find_library(args.library))
    # Print UTF-8 whatever the locale says, as the C example does.
    sys.stdout.reconfigure(encoding="utf-8")
    print(f"vexocrypt {vexo.version()}")
    example = Example(vexo)
    example.files(args.folder)
    example.cfg(b"abc")  # shorter than one block: not enciphered at all, under any key
    example.tamper(example.cfg(b"user=admin"))
    return 0 if example.failures == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
