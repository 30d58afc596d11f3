#!/usr/bin/env python3
"""A Python host of libvexocrypt through the vexocrypt package: does what
examples/c/vexocrypt_example.c does and prints the same lines.

    usage: vexocrypt_example.py [--library PATH] [FOLDER]

The package is the installed one (python/README.md), else the one in this source tree
(../../python). The library is PATH, else the one the package finds (a copy beside it, else
$VEXOCRYPT_LIBRARY, else the system's). The sample files go into FOLDER, by default the
current folder. Exits with 0 when every call answered as expected.
"""

import argparse
import os
import sys

try:
    import vexocrypt
except ImportError:
    # Run from the source tree: the package beside the examples.
    sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "python"))
    import vexocrypt

from vexocrypt import Result

KEY = b"vexo-key"  # ASCII: the same DES key on every platform
SAMPLE = b"vexocrypt example\n"


class Example:
    def __init__(self):
        self.failures = 0

    def report(self, label, error, expected=Result.OK):
        """label: the result's description, and the system error of an I/O error; `error` is the
        VexoError raised, None for success."""
        result = Result.OK if error is None else error.result
        line = f"{label}: {vexocrypt.result_string(result)}"
        if result == Result.IO_ERROR:
            line += f" (system error {error.errno})"
        if result != expected:
            self.failures += 1
        return line

    def files(self, folder):
        plain, cipher, back = (os.path.join(folder, "vexo_example" + ext) for ext in (".txt", ".enc", ".dec"))
        with open(plain, "wb") as f:
            f.write(SAMPLE)
        # Two whole blocks are enciphered, the last two bytes stay as they are.
        for label, function, source, destination in (("file encrypt", vexocrypt.encrypt_file, plain, cipher),
                                                     ("file decrypt", vexocrypt.decrypt_file, cipher, back)):
            try:
                function(source, destination, key=KEY)
            except vexocrypt.VexoError as error:
                print(self.report(label, error))
                continue
            with open(destination, "rb") as f:
                print(self.report(label, None) + " " + f.read().hex().upper())

    def cfg(self, text):
        try:
            encrypted = vexocrypt.encrypt_cfg(text, KEY)
        except vexocrypt.VexoError as error:
            print(f'cfg encrypt "{text.decode()}"' + self.report("", error))
            return b""
        # The checksum is text, the cipher bytes are not.
        print(f'cfg encrypt "{text.decode()}"' + self.report("", None) +
              f" {encrypted[:32].decode('ascii')} {encrypted[32:].hex().upper()}")
        try:
            plain = vexocrypt.decrypt_cfg(encrypted, KEY)
        except vexocrypt.VexoError as error:
            print(self.report("cfg decrypt", error))
        else:
            print(self.report("cfg decrypt", None) + f' "{plain.decode()}"')
        return encrypted

    def tamper(self, encrypted):
        if not encrypted:
            return  # the encryption failed, and said so
        changed = encrypted[:-1] + bytes([encrypted[-1] ^ 1])
        try:
            vexocrypt.decrypt_cfg(changed, KEY)
        except vexocrypt.VexoError as error:
            line = self.report("cfg decrypt, one byte changed", error, Result.CHECKSUM_MISMATCH)
            # The library gives the message in code page 936, as the DLL does; the package
            # gives its text too.
            if error.message_cp936:
                line += " " + (error.message or "(unknown message)")
        else:
            line = self.report("cfg decrypt, one byte changed", None, Result.CHECKSUM_MISMATCH)
        print(line)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--library", help="path of libvexocrypt.so")
    parser.add_argument("folder", nargs="?", default=".", help="folder for the sample files")
    args = parser.parse_args()

    if args.library:
        vexocrypt.load(args.library)
    # Print UTF-8 whatever the locale says, as the C example does.
    sys.stdout.reconfigure(encoding="utf-8")
    print(f"vexocrypt {vexocrypt.library_version()}")
    example = Example()
    example.files(args.folder)
    example.cfg(b"abc")  # shorter than one block: not enciphered at all, under any key
    example.tamper(example.cfg(b"user=admin"))
    return 0 if example.failures == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
