"""Tests of the vexocrypt package against the built library.

The known answers are those of tests/capi/capi_test.cpp: "k" is the key text "k???????", the
empty key "????????"; the 01-key row is the variable-plaintext row 1 of SP 800-17, and
133457799BBCDFF1 over 0123456789ABCDEF the worked DES example.
"""

import array
import ctypes
import errno
import importlib.metadata
import os
import random
import re

import pytest

import vexocrypt
from vexocrypt import Result


def h(text: str) -> bytes:
    return bytes.fromhex(text)


KEY01 = b"\x01" * 8
ABC_DIGEST = b"900150983CD24FB0D6963F7D28E17F72"  # MD5("abc")
EMPTY_DIGEST = b"D41D8CD98F00B204E9800998ECF8427E"  # MD5("")
K_BLOCK = h("360D7ABC9D34618F")  # "01234567" under "k"

# name, key, plain, cipher
BYTES_CASES = [
    ("empty", b"k", b"", b""),
    ("one_byte", b"k", b"0", b"0"),
    ("seven_bytes", b"k", b"0123456", b"0123456"),
    ("one_block", b"k", b"01234567", K_BLOCK),
    ("block_and_one_byte", b"k", b"012345678", K_BLOCK + b"8"),
    ("two_blocks_and_one_byte", b"k", b"0123456701234567x", K_BLOCK + K_BLOCK + b"x"),
    ("key_ends_at_zero_byte", b"k\0zz", b"01234567", K_BLOCK),
    ("str_key", "k", b"01234567", K_BLOCK),
    ("variable_plaintext_row_1", KEY01, h("8000000000000000") + b"xyz", h("95F8A5E5DD31D900") + b"xyz"),
    ("empty_key", b"", h("0123456789ABCDEF"), h("52740FE45B2EBEAD")),
    ("worked_example", h("133457799BBCDFF1"), h("0123456789ABCDEF"), h("85E813540F0AB405")),
]
BYTES_IDS = [c[0] for c in BYTES_CASES]

# The messages as the library gives them (code page 936) and their text.
MESSAGES = {
    "encrypt_no_source": (b"\xC3\xBB\xD3\xD0\xB4\xAB\xC8\xEB\xBC\xD3\xC3\xDC\xD4\xB4\xCE\xC4\xBC\xFE\xCA\xFD\xBE\xDD"
                          b"\xA1\xA3", "没有传入加密源文件数据。"),
    "decrypt_no_source": (b"\xC3\xBB\xD3\xD0\xB4\xAB\xC8\xEB\xBD\xE2\xC3\xDC\xD4\xB4\xCE\xC4\xBC\xFE\xCA\xFD\xBE\xDD"
                          b"\xA1\xA3", "没有传入解密源文件数据。"),
    "checksum": (b"\xBD\xE2\xC3\xDC\xD4\xB4\xCE\xC4\xBC\xFE\xCA\xB1\xD0\xA3\xD1\xE9\xC2\xEB\xBC\xEC\xB2\xE9\xB2\xBB"
                 b"\xD2\xBB\xD6\xC2\xA1\xA3", "解密源文件时校验码检查不一致。"),
    "decrypt_failed": (b"\xBD\xE2\xC3\xDC\xD4\xB4\xCE\xC4\xBC\xFE\xCA\xB1\xCA\xA7\xB0\xDC\xA1\xA3", "解密源文件时失败。"),
}


# --- bytes -----------------------------------------------------------------------------------


@pytest.mark.parametrize("name,key,plain,cipher", BYTES_CASES, ids=BYTES_IDS)
def test_bytes_known_answer_and_back(name, key, plain, cipher):
    assert vexocrypt.encrypt_bytes(plain, key).hex() == cipher.hex()
    assert vexocrypt.decrypt_bytes(cipher, key).hex() == plain.hex()


@pytest.mark.parametrize("kind", [bytes, bytearray, memoryview, lambda b: array.array("B", b)])
def test_bytes_take_any_bytes_like_and_leave_it(kind):
    data = kind(b"0123456701234567x")
    assert vexocrypt.encrypt_bytes(data, b"k") == K_BLOCK + K_BLOCK + b"x"
    assert bytes(data) == b"0123456701234567x"


@pytest.mark.parametrize("kind", [bytearray, lambda b: memoryview(bytearray(b)), lambda b: array.array("B", b)])
def test_into_changes_a_writable_buffer_in_place(kind):
    buffer = kind(b"012345678")
    vexocrypt.encrypt_into(buffer, "k")
    assert bytes(buffer) == K_BLOCK + b"8"
    vexocrypt.decrypt_into(buffer, "k")
    assert bytes(buffer) == b"012345678"


def test_into_a_buffer_of_wider_items_works_on_its_bytes():
    buffer = array.array("H", b"01234567")  # four 2-byte items
    vexocrypt.encrypt_into(buffer, "k")
    assert buffer.tobytes() == K_BLOCK


def test_a_str_key_is_its_utf8_bytes():
    # The library reads key bytes as UTF-8 text: "é" and the byte E9 (not valid UTF-8 alone,
    # so itself) are the same key text, and "e" is another.
    plain = b"01234567"
    assert vexocrypt.encrypt_bytes(plain, "é") == vexocrypt.encrypt_bytes(plain, b"\xc3\xa9")
    assert vexocrypt.encrypt_bytes(plain, "é") == vexocrypt.encrypt_bytes(plain, b"\xe9")
    assert vexocrypt.encrypt_bytes(plain, "é") != vexocrypt.encrypt_bytes(plain, "e")


# --- streams ---------------------------------------------------------------------------------


def through(stream, data, size):
    out = b"".join(stream.update(data[at:at + size]) for at in range(0, len(data), size))
    return out + stream.finish()


@pytest.mark.parametrize("size", [1, 7, 8, 9, 1000])
def test_stream_in_chunks_gives_the_bytes_layout(size):
    plain = b"0123456701234567x"
    with vexocrypt.Encryptor(b"k") as stream:
        assert through(stream, plain, size) == K_BLOCK + K_BLOCK + b"x"
    with vexocrypt.Decryptor("k") as stream:
        assert through(stream, K_BLOCK + K_BLOCK + b"x", size) == plain
    generator = random.Random(7)
    data = bytes(generator.randrange(256) for _ in range(4099))
    with vexocrypt.Stream(True, b"key") as stream:
        cipher = through(stream, data, size)
    assert cipher == vexocrypt.encrypt_bytes(data, b"key")
    assert cipher[-3:] == data[-3:] and cipher[:8] != data[:8]
    with vexocrypt.Stream(False, b"key") as stream:
        assert through(stream, cipher, size) == data


def test_stream_gives_whole_blocks_and_holds_the_rest():
    with vexocrypt.Encryptor("k") as stream:
        assert stream.update(b"0123") == b""
        assert stream.update(b"45670") == K_BLOCK
        assert stream.finish() == b"0"
        # finish starts a new run with the same key.
        assert stream.update(b"01234567") == K_BLOCK
        assert stream.finish() == b""


def test_a_closed_stream_refuses():
    stream = vexocrypt.Encryptor("k")
    with stream:
        assert not stream.closed
    assert stream.closed
    stream.close()  # twice is fine
    with pytest.raises(ValueError):
        stream.update(b"0")
    with pytest.raises(ValueError):
        stream.finish()


# --- configuration strings -------------------------------------------------------------------

# name, function, source, key, answer
CFG_CASES = [
    ("encrypt_short_under_empty_key", vexocrypt.encrypt_cfg, b"abc", b"", ABC_DIGEST + b"abc"),
    ("encrypt_short_under_any_key", vexocrypt.encrypt_cfg, b"abc", "some key", ABC_DIGEST + b"abc"),
    ("encrypt_block_and_tail", vexocrypt.encrypt_cfg, h("8000000000000000") + b"xyz", KEY01,
     b"31D14954E6D964E416118E9CD2266024" + h("95F8A5E5DD31D900") + b"xyz"),
    ("encrypt_key_ends_at_zero_byte", vexocrypt.encrypt_cfg, h("8000000000000000") + b"xyz", KEY01 + b"\0zz",
     b"31D14954E6D964E416118E9CD2266024" + h("95F8A5E5DD31D900") + b"xyz"),
    ("encrypt_worked_example", vexocrypt.encrypt_cfg, h("0123456789ABCDEF"), h("133457799BBCDFF1"),
     b"4885BFB48CD58857A04ECB52753DE41B" + h("85E813540F0AB405")),
    ("decrypt_short_under_any_key", vexocrypt.decrypt_cfg, ABC_DIGEST + b"abc", "any key", b"abc"),
    ("decrypt_block_and_tail", vexocrypt.decrypt_cfg, b"31D14954E6D964E416118E9CD2266024" + h("95F8A5E5DD31D900") +
     b"xyz", KEY01, h("8000000000000000") + b"xyz"),
    ("decrypt_from_memoryview", vexocrypt.decrypt_cfg, memoryview(ABC_DIGEST + b"abc"), b"k", b"abc"),
]


@pytest.mark.parametrize("name,function,source,key,answer", CFG_CASES, ids=[c[0] for c in CFG_CASES])
def test_cfg_known_answer(name, function, source, key, answer):
    assert function(source, key) == answer


def test_cfg_round_trip():
    for plain in (b"user=admin", b"\0" * 17, bytes(range(256))):
        encrypted = vexocrypt.encrypt_cfg(plain, "vexo-key")
        assert len(encrypted) == 32 + len(plain)
        assert re.fullmatch(rb"[0-9A-F]{32}", encrypted[:32])
        assert vexocrypt.check_cfg(encrypted)
        assert vexocrypt.decrypt_cfg(encrypted, "vexo-key") == plain


# name, function, source, result, exception class, message
CFG_FAILURES = [
    ("encrypt_empty_source", vexocrypt.encrypt_cfg, b"", Result.FAILED, vexocrypt.VexoError, "encrypt_no_source"),
    ("decrypt_lowercase_checksum", vexocrypt.decrypt_cfg, ABC_DIGEST.lower() + b"abc", Result.CHECKSUM_MISMATCH,
     vexocrypt.ChecksumMismatch, "checksum"),
    ("decrypt_changed_cipher_byte", vexocrypt.decrypt_cfg, ABC_DIGEST + b"abd", Result.CHECKSUM_MISMATCH,
     vexocrypt.ChecksumMismatch, "checksum"),
    ("decrypt_cut_string", vexocrypt.decrypt_cfg, ABC_DIGEST + b"ab", Result.CHECKSUM_MISMATCH,
     vexocrypt.ChecksumMismatch, "checksum"),
    ("decrypt_shorter_than_checksum", vexocrypt.decrypt_cfg, b"abc", Result.CHECKSUM_MISMATCH,
     vexocrypt.ChecksumMismatch, "checksum"),
    ("decrypt_checksum_of_nothing", vexocrypt.decrypt_cfg, EMPTY_DIGEST, Result.FAILED, vexocrypt.VexoError,
     "decrypt_failed"),
    ("decrypt_empty_source", vexocrypt.decrypt_cfg, b"", Result.FAILED, vexocrypt.VexoError, "decrypt_no_source"),
]


@pytest.mark.parametrize("name,function,source,result,exception,message", CFG_FAILURES,
                         ids=[c[0] for c in CFG_FAILURES])
def test_cfg_failures_carry_code_and_message(name, function, source, result, exception, message):
    with pytest.raises(exception) as caught:
        function(source, b"k")
    error = caught.value
    assert error.result is result
    assert error.errno == 0
    assert error.message_cp936 == MESSAGES[message][0]
    assert error.message == MESSAGES[message][1]
    assert MESSAGES[message][1] in str(error)


# name, string, intact
CHECK_CASES = [
    ("intact", ABC_DIGEST + b"abc", True),
    ("intact_block_and_tail", b"31D14954E6D964E416118E9CD2266024" + h("95F8A5E5DD31D900") + b"xyz", True),
    ("checksum_of_nothing", EMPTY_DIGEST, True),
    ("changed", ABC_DIGEST + b"abd", False),
    ("changed_digit", b"8" + ABC_DIGEST[1:] + b"abc", False),
    ("cut", ABC_DIGEST + b"ab", False),
    ("lowercase", ABC_DIGEST.lower() + b"abc", False),
    ("shorter_than_checksum", ABC_DIGEST[:31], False),
    ("empty", b"", False),
]


@pytest.mark.parametrize("name,data,intact", CHECK_CASES, ids=[c[0] for c in CHECK_CASES])
def test_check_cfg(name, data, intact):
    assert vexocrypt.check_cfg(data) is intact


# --- files -----------------------------------------------------------------------------------


@pytest.mark.parametrize("name,key,plain,cipher", BYTES_CASES, ids=BYTES_IDS)
def test_files_known_answer_and_back(tmp_path, name, key, plain, cipher):
    source, encrypted, back = tmp_path / "plain.bin", tmp_path / "cipher.bin", str(tmp_path / "back.bin")
    source.write_bytes(plain)
    vexocrypt.encrypt_file(source, encrypted, key=key)  # PathLike
    assert encrypted.read_bytes().hex() == cipher.hex()
    assert source.read_bytes() == plain
    vexocrypt.decrypt_file(os.fsencode(encrypted), back, key=key)  # bytes, str
    with open(back, "rb") as f:
        assert f.read() == plain


def test_file_in_place_and_back(tmp_path):
    path = tmp_path / "a.bin"
    path.write_bytes(b"0123456701234567x")
    vexocrypt.encrypt_file(path, key="k")
    assert path.read_bytes() == K_BLOCK + K_BLOCK + b"x"
    vexocrypt.decrypt_file(str(path), key="k")
    assert path.read_bytes() == b"0123456701234567x"


def test_file_delete_source(tmp_path):
    source, destination = tmp_path / "a.bin", tmp_path / "b.bin"
    source.write_bytes(b"01234567")
    vexocrypt.encrypt_file(source, destination, key="k", delete_source=True)
    assert not source.exists()
    assert destination.read_bytes() == K_BLOCK


def test_missing_source_is_file_not_found(tmp_path):
    missing, destination = tmp_path / "missing.bin", tmp_path / "b.bin"
    for function in (vexocrypt.encrypt_file, vexocrypt.decrypt_file):
        with pytest.raises(FileNotFoundError) as caught:
            function(missing, destination, key="k")
        error = caught.value
        assert isinstance(error, vexocrypt.VexoError)
        assert error.errno == errno.ENOENT
        assert error.result is Result.IO_ERROR
        assert error.filename == missing
        assert not destination.exists()


# name, how the call goes wrong, errno
FILE_REFUSALS = [
    ("same_file_without_delete_source", lambda a: vexocrypt.encrypt_file(a, a, key="k"), errno.EINVAL),
    ("destination_under_a_file", lambda a: vexocrypt.encrypt_file(a, a / "out.bin", key="k"), errno.ENOTDIR),
    ("source_is_a_folder", lambda a: vexocrypt.decrypt_file(a.parent, a.parent / "out.bin", key="k"), errno.EISDIR),
]


@pytest.mark.parametrize("name,call,code", FILE_REFUSALS, ids=[c[0] for c in FILE_REFUSALS])
def test_file_refusals_give_the_systems_reason(tmp_path, name, call, code):
    path = tmp_path / "a.bin"
    path.write_bytes(b"01234567")
    with pytest.raises(vexocrypt.VexoOSError) as caught:
        call(path)
    assert caught.value.errno == code
    assert caught.value.result is Result.FAILED
    assert path.read_bytes() == b"01234567"


# 1 MiB and 3 bytes: enough for the job to share the blocks among threads; ECB makes its known
# answer the one block's answer repeated.
LARGE_PLAIN = b"01234567" * (1 << 17) + b"xyz"
LARGE_CIPHER = K_BLOCK * (1 << 17) + b"xyz"


@pytest.mark.parametrize("threads", [0, 1, 2])
def test_file_with_threads_and_progress(tmp_path, threads):
    source, destination = tmp_path / "a.bin", tmp_path / "b.bin"
    source.write_bytes(LARGE_PLAIN)
    calls = []
    vexocrypt.encrypt_file(source, destination, key="k", threads=threads, progress=lambda *a: calls.append(a))
    assert destination.read_bytes() == LARGE_CIPHER
    assert calls and calls[-1] == (len(LARGE_PLAIN), len(LARGE_PLAIN))
    assert [done for done, _ in calls] == sorted(done for done, _ in calls)
    vexocrypt.decrypt_file(destination, key="k", threads=threads)
    assert destination.read_bytes() == LARGE_PLAIN


def test_an_exception_of_progress_is_raised_by_the_call(tmp_path):
    source = tmp_path / "a.bin"
    source.write_bytes(LARGE_PLAIN)

    def stop(done, total):
        raise KeyboardInterrupt

    with pytest.raises(KeyboardInterrupt):
        vexocrypt.encrypt_file(source, tmp_path / "b.bin", key="k", progress=stop)
    assert source.read_bytes() == LARGE_PLAIN


# --- arguments -------------------------------------------------------------------------------

# name, call with an argument of a wrong type
WRONG_TYPES = [
    ("bytes_from_int", lambda: vexocrypt.encrypt_bytes(5, b"k")),
    ("bytes_from_str", lambda: vexocrypt.decrypt_bytes("text", b"k")),
    ("key_int", lambda: vexocrypt.encrypt_bytes(b"01234567", 1)),
    ("key_none", lambda: vexocrypt.encrypt_cfg(b"abc", None)),
    ("cfg_from_str", lambda: vexocrypt.encrypt_cfg("abc", b"k")),
    ("check_from_none", lambda: vexocrypt.check_cfg(None)),
    ("into_bytes", lambda: vexocrypt.encrypt_into(b"01234567", b"k")),
    ("file_path_int", lambda: vexocrypt.encrypt_file(5, "b", key="k")),
    ("file_threads_str", lambda: vexocrypt.encrypt_file("a", "b", key="k", threads="2")),
    ("file_threads_negative", lambda: vexocrypt.encrypt_file("a", "b", key="k", threads=-1)),
    # ctypes would pass 2**32 on as 0 (every processor), 2**32 + 1 as 1.
    ("file_threads_beyond_unsigned_int", lambda: vexocrypt.decrypt_file("a", "b", key="k", threads=2 ** 32 + 1)),
    ("stream_chunk_str", lambda: vexocrypt.Encryptor("k").update("text")),
]


@pytest.mark.parametrize("name,call", WRONG_TYPES, ids=[c[0] for c in WRONG_TYPES])
def test_wrong_type_raises_type_error(name, call):
    with pytest.raises(TypeError):
        call()


# --- sizes that describe no memory ----------------------------------------------------------

# The C functions as this package calls them, given sizes that describe no memory with small
# buffers: SIZE_MAX and seven below it, the -1 of a failed read passed on as a size, the first
# size above PTRDIFF_MAX, and the configuration strings' limit plus one. Each is refused
# (INVALID_ARGUMENT; a NULL stream or message), never read.
SIZE_MAX = 2 ** (8 * ctypes.sizeof(ctypes.c_size_t)) - 1
FAILED_READ = ctypes.c_size_t(-1).value
BEYOND_ANY_OBJECT = SIZE_MAX // 2 + 1
BEYOND_THE_FORMAT = 2 ** 31


def _cfg_call(name, source_len, key_len=1):
    lib = vexocrypt._native.lib()
    output, message = vexocrypt._native.Buffer(), vexocrypt._native.Buffer()
    result = getattr(lib, name)(b"abc", source_len, b"k", key_len, ctypes.byref(output), ctypes.byref(message))
    assert not output.data and not message.data
    return result


def _stream_call(size, held=0, out_cap=64, finish=False):
    lib = vexocrypt._native.lib()
    stream = lib.vexo_stream_new(1, b"k", 1)
    out, written = ctypes.create_string_buffer(64), ctypes.c_size_t(99)
    assert lib.vexo_stream_update(stream, b"0123456", held, out, 64, ctypes.byref(written)) == Result.OK
    try:
        if finish:
            result = lib.vexo_stream_finish(stream, out, size, ctypes.byref(written))
        else:
            result = lib.vexo_stream_update(stream, b"x" * 64, size, out, out_cap, ctypes.byref(written))
        assert written.value == 0
        # What the stream held is still there.
        assert lib.vexo_stream_finish(stream, out, 64, ctypes.byref(written)) == Result.OK
        assert out.raw[:written.value] == b"0123456"[:held]
        return result
    finally:
        lib.vexo_stream_free(stream)


def _bytes_call(name, size, key_len=1):
    buffer = ctypes.create_string_buffer(b"01234567", 8)
    result = getattr(vexocrypt._native.lib(), name)(buffer, size, b"k", key_len)
    assert buffer.raw == b"01234567"
    return result


# name, call
WRAPPING_SIZES = [
    ("encrypt_cfg_size_max", lambda: _cfg_call("vexo_encrypt_cfg", SIZE_MAX)),
    ("encrypt_cfg_size_max_less_7", lambda: _cfg_call("vexo_encrypt_cfg", SIZE_MAX - 7)),
    ("encrypt_cfg_from_a_failed_read", lambda: _cfg_call("vexo_encrypt_cfg", FAILED_READ)),
    ("encrypt_cfg_beyond_the_format", lambda: _cfg_call("vexo_encrypt_cfg", BEYOND_THE_FORMAT)),
    ("encrypt_cfg_key_size_max", lambda: _cfg_call("vexo_encrypt_cfg", 3, SIZE_MAX)),
    ("decrypt_cfg_size_max", lambda: _cfg_call("vexo_decrypt_cfg", SIZE_MAX)),
    ("decrypt_cfg_from_a_failed_read", lambda: _cfg_call("vexo_decrypt_cfg", FAILED_READ)),
    ("decrypt_cfg_beyond_the_format", lambda: _cfg_call("vexo_decrypt_cfg", BEYOND_THE_FORMAT)),
    ("check_cfg_size_max", lambda: vexocrypt._native.lib().vexo_check_cfg(b"abc", SIZE_MAX)),
    ("check_cfg_beyond_the_format", lambda: vexocrypt._native.lib().vexo_check_cfg(b"abc", BEYOND_THE_FORMAT)),
    ("encrypt_bytes_size_max", lambda: _bytes_call("vexo_encrypt_bytes", SIZE_MAX)),
    ("encrypt_bytes_size_max_less_7", lambda: _bytes_call("vexo_encrypt_bytes", SIZE_MAX - 7)),
    ("decrypt_bytes_from_a_failed_read", lambda: _bytes_call("vexo_decrypt_bytes", FAILED_READ)),
    ("decrypt_bytes_beyond_any_object", lambda: _bytes_call("vexo_decrypt_bytes", BEYOND_ANY_OBJECT)),
    ("encrypt_bytes_key_size_max", lambda: _bytes_call("vexo_encrypt_bytes", 8, SIZE_MAX)),
    ("stream_update_size_max", lambda: _stream_call(SIZE_MAX)),
    ("stream_update_size_max_less_7", lambda: _stream_call(SIZE_MAX - 7)),
    ("stream_update_wraps_with_the_held_tail", lambda: _stream_call(SIZE_MAX - 3 + 1, held=3)),
    ("stream_update_from_a_failed_read", lambda: _stream_call(FAILED_READ, held=5)),
    ("stream_update_output_size_max", lambda: _stream_call(8, held=3, out_cap=SIZE_MAX)),
    ("stream_finish_output_size_max", lambda: _stream_call(SIZE_MAX, held=3, finish=True)),
    ("stream_new_key_size_max", lambda: Result.INVALID_ARGUMENT
     if vexocrypt._native.lib().vexo_stream_new(1, b"k", SIZE_MAX) is None else Result.OK),
]


@pytest.mark.parametrize("name,call", WRAPPING_SIZES, ids=[c[0] for c in WRAPPING_SIZES])
def test_sizes_that_describe_no_memory_are_refused(name, call):
    assert call() == Result.INVALID_ARGUMENT


# --- library and version ---------------------------------------------------------------------


def test_versions_agree():
    assert re.fullmatch(r"\d+\.\d+\.\d+", vexocrypt.library_version())
    assert vexocrypt.__version__ == vexocrypt.library_version()
    assert importlib.metadata.version("vexocrypt") == vexocrypt.library_version()


# name, result, description
RESULT_STRINGS = [
    ("ok", Result.OK, "success"),
    ("checksum", Result.CHECKSUM_MISMATCH, "checksum mismatch"),
    ("unknown", 99, "unknown result"),
]


@pytest.mark.parametrize("name,result,text", RESULT_STRINGS, ids=[c[0] for c in RESULT_STRINGS])
def test_result_string(name, result, text):
    assert vexocrypt.result_string(result) == text


def test_result_codes_are_the_headers():
    assert [(r.name, int(r)) for r in Result] == [
        ("OK", 0), ("FAILED", 1), ("IO_ERROR", 2), ("OUT_OF_MEMORY", 3), ("CHECKSUM_MISMATCH", 4),
        ("INVALID_ARGUMENT", 5), ("INTERNAL_ERROR", 6), ("CANCELLED", 7)]


def test_library_is_looked_for_beside_the_package_first(tmp_path):
    from vexocrypt._native import library_candidates
    assert library_candidates(str(tmp_path), {})[-1] == "libvexocrypt.so.0"
    assert str(tmp_path) not in " ".join(library_candidates(str(tmp_path), {}))
    environ = {"VEXOCRYPT_LIBRARY": "/somewhere/libvexocrypt.so"}
    assert library_candidates(str(tmp_path), environ)[0] == "/somewhere/libvexocrypt.so"
    (tmp_path / "libvexocrypt.so.0").write_bytes(b"")
    assert library_candidates(str(tmp_path), environ)[:2] == [str(tmp_path / "libvexocrypt.so.0"),
                                                             "/somewhere/libvexocrypt.so"]


# A bare name, which the loader looks for on its path, and a path; neither is there.
@pytest.mark.parametrize("where", ["search path", "path"])
def test_load_error_names_each_file_once_and_says_how_to_build(tmp_path, where):
    from vexocrypt import _native
    path = "libvexocrypt-missing.so.0" if where == "search path" else str(tmp_path / "libvexocrypt.so.0")
    with pytest.raises(OSError) as caught:
        _native.load(path)
    text = str(caught.value)
    assert text.count(path) == 1, text
    assert text.endswith("build it with cmake --build --preset native, or set VEXOCRYPT_LIBRARY"), text
    assert vexocrypt.library_path() != path  # the library loaded before stays


@pytest.mark.skipif(not os.environ.get("VEXO_TEST_LIBRARY_BESIDE"), reason="no copy of the library beside the package")
def test_installed_package_uses_the_copy_beside_it():
    package_dir = os.path.dirname(vexocrypt.__file__)
    assert vexocrypt.library_path() == os.path.join(package_dir, "libvexocrypt.so.0")
