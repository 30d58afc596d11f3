/* vexocrypt.h: the C interface of vexocrypt.
 *
 * Encrypts and decrypts files and configuration strings in the legacy layout that
 * VexoCryptFile.dll reads and writes. DES and MD5 are broken and should not be used to protect
 * anything new: this library is here to read and write data of that existing format only.
 *
 * Free-standing: this header needs only <stddef.h> and <stdint.h>, and is valid C (C99 and
 * later) and C++.
 *
 *   | function             | does                                                | answers      |
 *   |----------------------|-----------------------------------------------------|--------------|
 *   | vexo_encrypt_file    | file -> file, or a file in place                    | vexo_result  |
 *   | vexo_decrypt_file    | the reverse                                         | vexo_result  |
 *   | vexo_encrypt_file_ex | as vexo_encrypt_file, with threads, progress, cancel | vexo_result |
 *   | vexo_decrypt_file_ex | as vexo_decrypt_file, likewise                      | vexo_result  |
 *   | vexo_encrypt_cfg     | configuration string -> encrypted configuration str | vexo_result  |
 *   | vexo_decrypt_cfg     | the reverse, checking the checksum first            | vexo_result  |
 *   | vexo_encrypt_bytes   | bytes in memory -> the file layout, in place        | vexo_result  |
 *   | vexo_decrypt_bytes   | the reverse                                         | vexo_result  |
 *   | vexo_stream_new      | a stream of the file layout fed in pieces           | vexo_stream* |
 *   | vexo_stream_update   | more bytes in, the whole blocks they complete out   | vexo_result  |
 *   | vexo_stream_finish   | the last 0 to 7 bytes, unchanged                    | vexo_result  |
 *   | vexo_stream_free     | releases a stream                                   | -            |
 *   | vexo_check_cfg       | checks a configuration string's checksum, no key    | vexo_result  |
 *   | vexo_buffer_free     | wipes and releases a buffer that the library filled | -            |
 *   | vexo_message_utf8    | a message of the cfg functions in UTF-8             | static text  |
 *   | vexo_result_string   | a short English description of a result code       | static text  |
 *   | vexo_last_error      | the system error code behind VEXO_IO_ERROR          | per thread   |
 *   | vexo_version         | the library version, "major.minor.patch"            | static text  |
 *
 * Formats (the same as the DLL's):
 *   - An encrypted file has exactly the length of the plain file: every whole 8-byte block is
 *     one DES block (electronic codebook), the last 0 to 7 bytes are copied unchanged. No
 *     header, padding or checksum.
 *   - An encrypted configuration string of a plain string of n >= 1 bytes is 32 + n bytes: the
 *     MD5 digest of the cipher bytes as 32 uppercase hexadecimal digits, then the n cipher bytes
 *     (the file layout above). It is not text: the cipher bytes take any value, zero included.
 *   - The key: the first eight characters of the key text, completed with "?" when shorter; the
 *     low byte of each character is one byte of the DES key. The key text is read from the key
 *     bytes as UTF-8 on POSIX (a byte that is not part of valid UTF-8 counts as itself) and in
 *     the calling thread's ANSI code page on Windows. ASCII keys mean the same everywhere.
 *
 * Sizes: no object is larger than PTRDIFF_MAX bytes, so a length or a capacity above it (a
 * negative count converted to size_t, the -1 of a failed read() passed on) describes no memory:
 * each function refuses it with VEXO_INVALID_ARGUMENT (vexo_stream_new and vexo_message_utf8:
 * NULL) before it reads or writes a byte. The configuration-string functions take no more than
 * VEXO_CFG_MAX_SIZE bytes of source.
 *
 * Ownership: every pointer argument stays the caller's and is only read during the call. Text
 * that the library returns as `const char*` is static and never freed. The configuration-string
 * functions fill `vexo_buffer`s with memory of the library's own, which the caller releases with
 * vexo_buffer_free and nothing else.
 *
 * Threads: the functions keep no state between calls (apart from vexo_last_error's per-thread
 * value) and may run on any number of threads at once. The configuration-string functions work
 * in memory only and touch no file. Two file operations on the same file at the same time fail
 * cleanly: while a job runs it holds its source and its output exclusively.
 *
 * No C++ exception leaves any function of this header. */
#ifndef VEXOCRYPT_H
#define VEXOCRYPT_H

#include <stddef.h>
#include <stdint.h>

/* The version of this header, the same as vexo_version() of the library built with it: the
 * parts as numbers for preprocessor tests, and "major.minor.patch". */
#define VEXOCRYPT_VERSION_MAJOR 0
#define VEXOCRYPT_VERSION_MINOR 1
#define VEXOCRYPT_VERSION_PATCH 0
#define VEXOCRYPT_VERSION_STRING "0.1.0"

/* Marks the interface's functions. The shared library (POSIX) exports these and nothing else.
 *
 * Windows: the functions are in vexocrypt.dll, exported by their names undecorated and called
 * cdecl (the C compilers' default; vexocrypt.def lists them), and in the static library
 * libvexocrypt.a. A host links the DLL through libvexocrypt.dll.a (GNU linkers) or
 * vexocrypt.lib, or finds the functions by name with GetProcAddress. The macro is empty, which
 * serves both: a call through an import library goes by a jump to the DLL. A host that uses
 * the DLL may define VEXOCRYPT_DLL before including this header to declare the functions
 * __declspec(dllimport) and call the DLL directly; one that links the static library must
 * not. Paths and keys are bytes in the ANSI code page of the calling process (the key: of the
 * calling thread), in the DLL as in the static library; a program whose manifest sets the
 * active code page to UTF-8 makes that UTF-8. vexocrypt.dll needs only Windows system DLLs and
 * no memory manager of the host's: the buffers it fills are released with vexo_buffer_free. */
#if defined(_WIN32) || defined(__CYGWIN__)
#if defined(VEXOCRYPT_DLL)
#define VEXO_API __declspec(dllimport)
#else
#define VEXO_API
#endif
#elif defined(__GNUC__)
#define VEXO_API __attribute__((visibility("default")))
#else
#define VEXO_API
#endif

#ifdef __cplusplus
#define VEXO_API_NOEXCEPT noexcept
extern "C" {
#else
#define VEXO_API_NOEXCEPT
#endif

/* The longest configuration string, plain or encrypted, in bytes: 2^31 - 1, the length that
 * VexoCryptFile.dll's hosts can hand over. A longer source is refused (VEXO_INVALID_ARGUMENT);
 * an encryption whose result would be longer fails with the DLL's message (VEXO_FAILED). */
#define VEXO_CFG_MAX_SIZE 0x7FFFFFFF

/* The result codes. Every function that answers `int` answers one of these. */
typedef enum vexo_result {
    /* Success. */
    VEXO_OK = 0,
    /* Refused or failed: for the file functions the same file without delete_source, a source
     * that is no regular file, a source to be deleted that is a symbolic link (EINVAL), a
     * destination that is a folder, a FIFO, a device, a socket, a link to nothing or read-only,
     * an output folder that cannot be made or written, a source that another program changed
     * while it was read, or before its result replaced or deleted it (EBUSY), a source that
     * could not be deleted or replaced afterwards (vexo_last_error() gives the cause; EEXIST for
     * one the system reported deleted and kept); for the configuration-string functions every
     * failure that comes with a message (an empty source, say). */
    VEXO_FAILED = 1,
    /* A system call failed while a file job ran (a file that cannot be opened, read or written;
     * a file that another job holds), or the source does not exist (ENOENT) or cannot be looked
     * at. vexo_last_error() gives the system's code. */
    VEXO_IO_ERROR = 2,
    /* Memory ran out. */
    VEXO_OUT_OF_MEMORY = 3,
    /* vexo_decrypt_cfg and vexo_check_cfg only: the first 32 bytes are not the checksum of the
     * rest (a changed or cut string, lowercase digits, a string shorter than 32 bytes). A wrong key is no
     * mismatch: it decrypts, to other bytes. */
    VEXO_CHECKSUM_MISMATCH = 4,
    /* A null pointer where the function needs one, a null buffer with a non-zero length, a
     * length or capacity above PTRDIFF_MAX (or a source above VEXO_CFG_MAX_SIZE), one
     * vexo_buffer given as both output and message, or a stream that is not live. Nothing was
     * done. */
    VEXO_INVALID_ARGUMENT = 5,
    /* An unexpected failure inside the library. Nothing of a half-done file job is left. */
    VEXO_INTERNAL_ERROR = 6,
    /* vexo_encrypt_file_ex, vexo_decrypt_file_ex: the cancel flag was set. Nothing of the job is
     * left: the source and an existing destination are as they were. */
    VEXO_CANCELLED = 7
} vexo_result;

/* A byte string that the library allocated: `size` bytes at `data`, followed by one zero byte
 * that `size` does not count (so a message can be used as a C string). The bytes themselves
 * may include zeros. An empty buffer is {NULL, 0}. Release with vexo_buffer_free. */
typedef struct vexo_buffer {
    unsigned char* data;
    size_t size;
} vexo_buffer;

/* Encrypts the file `source` into the file `destination`, or the file in place when both name
 * the same file, and then deletes the source when asked to.
 *
 * source, destination: paths, zero-terminated (UTF-8 bytes on POSIX, the ANSI code page on
 *   Windows); neither may be NULL. A bare file name (no folder part) names a file of the
 *   current folder, as "./NAME" does, and "/" separates folders on Windows too, as for the
 *   command-line tool (VexoCryptFile.dll's file exports keep refusing a bare name). "The same
 *   file" is the same string or another name of the same file (other letter case, a relative
 *   path, a link).
 * key: the key text, zero-terminated; NULL reads as the empty key text ("????????").
 * delete_source: non-zero to delete the source after success; required for the in-place case.
 *
 *   | source, destination | delete_source | does                                                 |
 *   |---------------------|---------------|------------------------------------------------------|
 *   | the same file       | 0             | nothing; VEXO_FAILED                                 |
 *   | the same file       | non-zero      | in place: the result replaces the file               |
 *   | different files     | 0             | the result replaces destination (or creates it)      |
 *   | different files     | non-zero      | the result replaces destination, then source deleted |
 *
 * The result is written into a new file beside the file it replaces, flushed, and put in its
 * place in one atomic step: a call that fails, or is interrupted, leaves the source and an
 * existing destination unchanged and no partial output. The only failures that leave a
 * complete result: in place, a source that cannot be replaced (read-only, say; the result then
 * stays beside it under the name tmp_<17 digits>_<name>), and a source that cannot be deleted
 * after its result replaced destination. Links are followed (a link as destination receives
 * the result in the file it names; a link to nothing is refused). In place the result keeps
 * the file's owner and group where the caller may set them (root), its extended attributes and
 * POSIX ACLs and its permission bits, set-user-ID and set-group-ID only with the owner and
 * group; a file with several hard links keeps its old bytes under its other names. A
 * destination that existed keeps its permission bits; a new one gets those of the source
 * without the umask (or as the folder's default ACL gives them), never set-user-ID or
 * set-group-ID, as cp gives its copy.
 *
 * With delete_source the name `source` is deleted: another hard link keeps the file. A source
 * whose name is a symbolic link is refused before anything is written (VEXO_FAILED, EINVAL):
 * deleting the link would leave the file it names. A source to be replaced or deleted is looked
 * at again before its result replaces anything and before it is deleted; one that another
 * program has written to meanwhile (its size or its change times differ) stays as it is
 * (VEXO_FAILED, EBUSY). A deletion counts once the name no longer leads to the file: one that
 * the system reports done while the file stays answers VEXO_FAILED (EEXIST), the result at
 * destination.
 *
 * Answers VEXO_OK, VEXO_FAILED, VEXO_IO_ERROR, VEXO_OUT_OF_MEMORY, VEXO_INVALID_ARGUMENT or
 * VEXO_INTERNAL_ERROR; vexo_last_error() gives the system's reason for the two failures. A
 * source that does not exist is refused before anything is written: VEXO_IO_ERROR, with
 * vexo_last_error() ENOENT (ERROR_FILE_NOT_FOUND on Windows). */
VEXO_API int vexo_encrypt_file(const char* source, const char* destination, const char* key,
                               int delete_source) VEXO_API_NOEXCEPT;

/* Decrypts the file `source` into `destination`; otherwise as vexo_encrypt_file. A wrong key is
 * no failure: the result is other bytes of the same length. */
VEXO_API int vexo_decrypt_file(const char* source, const char* destination, const char* key,
                               int delete_source) VEXO_API_NOEXCEPT;

/* How vexo_encrypt_file_ex and vexo_decrypt_file_ex run. Zero it, set struct_size to
 * sizeof(vexo_file_options), then what is wanted; later versions only add members at the end.
 *
 * threads: threads that share the whole blocks of a large file (1 MiB or more), each reading and
 *   writing its slices at its own offsets: 0 for as many as the process may use (its affinity
 *   mask and CPU quota), 1 for the calling thread only; no more than 192 run, whatever the
 *   count (the job's slices hold no more). The output is the same either way, and
 *   the job's working memory stays within 16 MiB whatever the file's size.
 * progress: called on the calling thread as the job goes (at most every few MiB, and at the end)
 *   with the bytes done and the source's size when the job started (0 when it told none), and
 *   `context`; NULL for none. It must not call back into this library on the same file.
 * cancel: when not NULL, read before each window of the source, on any of the job's threads;
 *   once it is non-zero the job stops and answers VEXO_CANCELLED, leaving nothing behind. */
typedef struct vexo_file_options {
    size_t struct_size;
    unsigned threads;
    void (*progress)(uint64_t done, uint64_t total, void* context);
    void* context;
    const volatile int* cancel;
} vexo_file_options;

/* vexo_encrypt_file with options; NULL options, or a struct_size of 0, is vexo_encrypt_file
 * (the calling thread only). A struct_size smaller than the members a field needs leaves that
 * field at its default; VEXO_INVALID_ARGUMENT for a struct_size that no version had (less than
 * sizeof(size_t), but not 0). */
VEXO_API int vexo_encrypt_file_ex(const char* source, const char* destination, const char* key, int delete_source,
                                  const vexo_file_options* options) VEXO_API_NOEXCEPT;
VEXO_API int vexo_decrypt_file_ex(const char* source, const char* destination, const char* key, int delete_source,
                                  const vexo_file_options* options) VEXO_API_NOEXCEPT;

/* Encrypts a configuration string into its encrypted form (the format above).
 *
 * source, source_len: the plain configuration string, any bytes, at most VEXO_CFG_MAX_SIZE;
 *   source may be NULL only when source_len is 0 (an empty string, which the function refuses
 *   with a message).
 * key, key_len: the key text; only the bytes before its first zero byte count. key may be NULL
 *   only when key_len is 0 (the empty key text).
 * output, message: the caller's buffers, both required and distinct. Their previous contents
 *   are ignored and overwritten, never freed: release them first if they hold anything. On
 *   return each given buffer is either filled by the library or {NULL, 0}, so releasing both
 *   is always right, after a refusal too.
 *
 * Answers VEXO_OK with *output holding the encrypted configuration string (32 + source_len
 * bytes) and *message empty; or VEXO_FAILED with *output empty and *message holding the
 * failure's message: the code page 936 bytes that VexoCryptFile.dll gives (vexo_message_utf8
 * gives the same in UTF-8). VEXO_OUT_OF_MEMORY and VEXO_INVALID_ARGUMENT (a source_len above
 * VEXO_CFG_MAX_SIZE, a length above PTRDIFF_MAX, say) come with both buffers empty. */
VEXO_API int vexo_encrypt_cfg(const void* source, size_t source_len, const void* key, size_t key_len,
                              vexo_buffer* output, vexo_buffer* message) VEXO_API_NOEXCEPT;

/* Decrypts an encrypted configuration string; arguments as vexo_encrypt_cfg.
 *
 * Answers VEXO_OK with *output holding the plain configuration string (source_len - 32 bytes);
 * VEXO_CHECKSUM_MISMATCH or VEXO_FAILED (an empty source; exactly the 32-digit checksum of
 * nothing, which leaves nothing to decrypt) with *message holding the message, in code page 936
 * as the DLL gives it; VEXO_OUT_OF_MEMORY or VEXO_INVALID_ARGUMENT with both buffers empty. */
VEXO_API int vexo_decrypt_cfg(const void* source, size_t source_len, const void* key, size_t key_len,
                              vexo_buffer* output, vexo_buffer* message) VEXO_API_NOEXCEPT;

/* Encrypts the `size` bytes at `data` in place into the encrypted file layout (the format
 * above): the same bytes as vexo_encrypt_file gives for a file of them. Nothing is allocated
 * for the bytes; a call with size 0 does nothing.
 *
 * data: the caller's bytes, overwritten; NULL only when size is 0. A size above PTRDIFF_MAX
 *   (SIZE_MAX, the -1 of a failed read) is refused, with no byte changed.
 * key, key_len: the key text, as for vexo_encrypt_cfg (only the bytes before its first zero
 *   byte count; NULL only when key_len is 0, the empty key text).
 *
 * Answers VEXO_OK; VEXO_INVALID_ARGUMENT, VEXO_OUT_OF_MEMORY or VEXO_INTERNAL_ERROR before any
 * byte is changed. */
VEXO_API int vexo_encrypt_bytes(void* data, size_t size, const void* key, size_t key_len) VEXO_API_NOEXCEPT;

/* Decrypts the `size` bytes at `data` in place; otherwise as vexo_encrypt_bytes. A wrong key is
 * no failure: the result is other bytes. */
VEXO_API int vexo_decrypt_bytes(void* data, size_t size, const void* key, size_t key_len) VEXO_API_NOEXCEPT;

/* A stream that encrypts or decrypts bytes given in pieces into the file layout: the pieces of
 * one run, however they are cut, come out as vexo_encrypt_bytes (vexo_decrypt_bytes) of all of
 * them. Whole 8-byte blocks come out as they complete; up to 7 bytes are held back, and
 * vexo_stream_finish gives them unchanged. A stream belongs to one thread at a time.
 *
 * A stream carries a tag from vexo_stream_new until vexo_stream_free wipes it: a stream used
 * after it was freed, freed twice, or a pointer that is no stream is refused
 * (VEXO_INVALID_ARGUMENT; vexo_stream_free does nothing) as long as that memory has not become
 * a stream again. It is a safety net, not a licence: never use a stream after freeing it. */
typedef struct vexo_stream vexo_stream;

/* A new stream: encrypt non-zero to encrypt, 0 to decrypt; key and key_len as for
 * vexo_encrypt_bytes. NULL for a NULL key with a non-zero key_len, a key_len above PTRDIFF_MAX,
 * or when memory ran out. Release it with vexo_stream_free. */
VEXO_API vexo_stream* vexo_stream_new(int encrypt, const void* key, size_t key_len) VEXO_API_NOEXCEPT;

/* Takes the in_len bytes at `in` (NULL only when in_len is 0) and writes the whole blocks they
 * complete at `out`, which must not overlap `in`: 8 * ((held + in_len) / 8) bytes, where held
 * (0 to 7) is what earlier calls held back; out_cap of in_len + 7 always suffices. *out_len
 * receives the bytes written.
 *
 * Answers VEXO_OK; VEXO_INVALID_ARGUMENT for a NULL or freed stream, a NULL out_len, a NULL
 * pointer with a non-zero length, an in_len or out_cap above PTRDIFF_MAX, an in_len that would
 * carry the held bytes past PTRDIFF_MAX (then *out_len is 0 and nothing was taken: the -1 of a
 * failed read passed on is caught here), or an out_cap below what the call writes (then
 * *out_len is that size and nothing was taken); VEXO_OUT_OF_MEMORY or VEXO_INTERNAL_ERROR. */
VEXO_API int vexo_stream_update(vexo_stream* stream, const void* in, size_t in_len, void* out, size_t out_cap,
                                size_t* out_len) VEXO_API_NOEXCEPT;

/* Writes the 0 to 7 held-back bytes unchanged at `out` (*out_len: how many) and starts a new
 * run of the stream with the same key. Answers VEXO_OK, or VEXO_INVALID_ARGUMENT as
 * vexo_stream_update (an out_cap below the held bytes: *out_len is their count, nothing
 * changed). */
VEXO_API int vexo_stream_finish(vexo_stream* stream, void* out, size_t out_cap, size_t* out_len) VEXO_API_NOEXCEPT;

/* Releases a stream, zeroing the bytes it held, and wipes its tag; NULL is fine, and so is a
 * stream freed before whose memory is still no stream (nothing is done). */
VEXO_API void vexo_stream_free(vexo_stream* stream) VEXO_API_NOEXCEPT;

/* Checks the checksum of an encrypted configuration string, which covers its cipher bytes, and
 * needs no key: the check that vexo_decrypt_cfg makes first.
 *
 * cfg, size: the encrypted configuration string, at most VEXO_CFG_MAX_SIZE bytes; cfg may be
 *   NULL only when size is 0.
 *
 * Answers VEXO_OK when the first 32 bytes are the 32 uppercase hexadecimal digits of the MD5 of
 * the rest (exactly the checksum of nothing, too, which vexo_decrypt_cfg then refuses as
 * having nothing to decrypt); VEXO_CHECKSUM_MISMATCH when they are not (a changed or cut
 * string, lowercase digits, fewer than 32 bytes); VEXO_FAILED for an empty string (size 0);
 * VEXO_INVALID_ARGUMENT for NULL with a non-zero size, or a size above VEXO_CFG_MAX_SIZE. */
VEXO_API int vexo_check_cfg(const void* cfg, size_t size) VEXO_API_NOEXCEPT;

/* Overwrites the bytes of a buffer that a vexo_ function filled with zeros, in a way the
 * compiler keeps, then releases its memory and sets it to {NULL, 0}: a decrypted configuration
 * string does not stay behind in freed memory.
 * NULL and an empty buffer are fine; releasing a buffer twice is too (the first call empties
 * it). A buffer whose data did not come from this library must never be passed. */
VEXO_API void vexo_buffer_free(vexo_buffer* buffer) VEXO_API_NOEXCEPT;

/* The UTF-8 form of a message of the configuration-string functions: a static, zero-terminated
 * string, or NULL when the `message_len` bytes at `message` are not one of the format's fixed
 * code page 936 messages (a message_len above PTRDIFF_MAX too). Works from a fixed table: no
 * locale, no conversion library. */
VEXO_API const char* vexo_message_utf8(const void* message, size_t message_len) VEXO_API_NOEXCEPT;

/* A short English description of a result code ("checksum mismatch", say); a static string,
 * "unknown result" for a value that is none of vexo_result. */
VEXO_API const char* vexo_result_string(int result) VEXO_API_NOEXCEPT;

/* The system error code (errno on POSIX, GetLastError() on Windows) behind the last VEXO_IO_ERROR
 * answered on the calling thread, or behind the last VEXO_FAILED of a file function: the cause
 * of the refusal (ENOENT: the source is missing; EISDIR: a folder; EINVAL: the same file, or a
 * FIFO, device or socket; EWOULDBLOCK / ERROR_SHARING_VIOLATION: another job holds the file;
 * EACCES, EROFS, ENOSPC, ...: the system's own reason). 0 when the thread's last answer of a
 * vexo_ function that answers a result code was anything else. Each of those functions sets
 * it. */
VEXO_API uint32_t vexo_last_error(void) VEXO_API_NOEXCEPT;

/* The library's version, "major.minor.patch"; a static string, VEXOCRYPT_VERSION_STRING of the
 * header it was built with. */
VEXO_API const char* vexo_version(void) VEXO_API_NOEXCEPT;

#ifdef __cplusplus
}
#endif

#endif /* VEXOCRYPT_H */
