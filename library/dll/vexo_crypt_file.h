/* VexoCryptFile.dll: the library's exports as a 32-bit Windows host calls them.
 *
 * Free-standing (only <stdint.h>), valid C and C++, for GCC-compatible i386 compilers: the
 * register convention has no spelling in MSVC. DES and MD5 are legacy constructions; the
 * library exists to read and write files and configuration strings of an existing format.
 *
 *   | ordinal | export            | convention      | result                        |
 *   |---------|-------------------|-----------------|-------------------------------|
 *   | 1       | CommonDecryptFile | VEXO_STDCALL    | Boolean in AL                 |
 *   | 2       | CommonEncryptFile | VEXO_STDCALL    | Boolean in AL                 |
 *   | 3       | GetDecryptCfg     | VEXO_REGISTER   | Integer in EAX: 1, 0 or -1    |
 *   | 4       | GetEncryptCfg     | VEXO_REGISTER   | Boolean in AL                 |
 *
 * Names are undecorated and the ordinals fixed (VexoCryptFile.def); hosts import either way.
 * No C++ exception leaves an export.
 *
 * The library imports borlndmm.dll statically (it does not load without it) and allocates
 * every string that it hands to a host there, so host and library share one heap. */
#ifndef VEXO_CRYPT_FILE_H
#define VEXO_CRYPT_FILE_H

#include <stdint.h>

#if !defined(__GNUC__) || !defined(__i386__)
#error "vexo_crypt_file.h describes the 32-bit x86 binary interface of GCC-compatible compilers"
#endif

/* The two calling conventions of the library and of borlndmm.dll, each spelled only here.
 *
 * VEXO_STDCALL: the standard Windows convention. Arguments on the stack, pushed right to left,
 * removed by the callee; result in EAX (AL for a Boolean).
 *
 * VEXO_REGISTER: Delphi's default ("register") convention on 32-bit Windows. The first three
 * arguments in EAX, EDX, ECX, the rest on the stack, removed by the callee; result in EAX (AL
 * for a Boolean). Delphi pushes stack arguments left to right, GCC right to left, so a
 * function of this convention must never take more than one stack argument (none here does). */
#define VEXO_STDCALL __attribute__((stdcall))
#define VEXO_REGISTER __attribute__((regparm(3), stdcall))

#ifdef __cplusplus
#define VEXO_NOEXCEPT noexcept
extern "C" {
#else
#define VEXO_NOEXCEPT
#endif

/* A Delphi AnsiString: a pointer to its first character, or null for the empty string. The
 * 12 bytes before the first character are a VexoAnsiStrRec; the characters are followed by one
 * zero byte, and may themselves include zeros (the length counts). A reference count of -1
 * marks a constant, which may lie in read-only memory and is never changed or freed. */
typedef char* VexoAnsiString;

typedef struct VexoAnsiStrRec {
    uint16_t codePage; /* at -12 */
    uint16_t elemSize; /* at -10: 1 */
    int32_t refCount;  /* at -8: -1 constant, otherwise the number of variables holding it */
    int32_t length;    /* at -4: bytes, without the terminating zero */
} VexoAnsiStrRec;

/* Encrypts the file Source into Destination, or in place when both name the same file (then
 * DeleteSource must be true), and then deletes the source on request.
 *
 * Source, Destination, Key: zero-terminated 8-bit strings in the ANSI code page; null reads
 * as "" (a null Key is the empty key text, a null Source fails). DeleteSource: a Boolean in a
 * 32-bit argument of which only the lowest byte counts (2 is true, 256 false).
 *
 * The result is written into a new file beside the file it replaces (tmp_<17 digits>_<name>),
 * flushed, and then takes that file's place in one step: a call that answers 0 leaves the
 * source and an existing Destination as they were and no partial output; only a source that
 * cannot be replaced in place (read-only) or deleted afterwards leaves the complete result, under
 * the temporary name or at Destination. A Destination that is a folder, a device, a read-only
 * file or a link to nothing is refused; links are followed. In place on a file with several
 * hard links replaces this name only: the other names keep the old bytes; DeleteSource likewise
 * deletes this name only. A Source to be deleted whose name is a symbolic link (under Wine a
 * link of the Unix file system) answers 0 with nothing touched: deleting the link would leave
 * the file it names. A source that another program changed after it was read (a file that
 * Windows lets nobody else write while the job holds it) is neither replaced nor deleted
 * (ERROR_BUSY); a deletion that the system reports done while the file stays answers 0
 * (ERROR_FILE_EXISTS), the result at Destination.
 *
 * Answers 1 on success, 0 on every refusal and failure; only AL is defined. The thread's last
 * error (GetLastError) then holds the cause: the failing call's own code (ERROR_ACCESS_DENIED,
 * ERROR_DISK_FULL, ERROR_SHARING_VIOLATION (32) for a file held open elsewhere, ...),
 * ERROR_NOT_ENOUGH_MEMORY (8) for exhausted memory, ERROR_FILE_NOT_FOUND for a missing source,
 * ERROR_INVALID_PARAMETER for the same file without DeleteSource, a device, or a Source to be
 * deleted that is a link.
 *
 * The DLL stays loaded from its first load until the process ends: FreeLibrary leaves it in
 * place, so that a host that loads it for every use does not collect what the run time takes
 * at each load. */
VEXO_STDCALL uint8_t CommonEncryptFile(const char* Source, const char* Destination, const char* Key,
                                       uint32_t DeleteSource) VEXO_NOEXCEPT;

/* Decrypts, otherwise as CommonEncryptFile. */
VEXO_STDCALL uint8_t CommonDecryptFile(const char* Source, const char* Destination, const char* Key,
                                       uint32_t DeleteSource) VEXO_NOEXCEPT;

/* Encrypts a configuration string; in Delphi:
 *   function GetEncryptCfg(Source, Key: AnsiString; var Output, ErrorMessage: AnsiString): Boolean;
 *
 * Source, Key: the caller's strings, read (length from the header) and never changed or
 * released. Output, ErrorMessage: addresses of the caller's variables.
 *
 * Answers 1 and replaces *Output by the encrypted configuration string (32 uppercase hex digits
 * of the MD5 of the cipher bytes, then the cipher bytes; code page: the library's ANSI code
 * page), leaving *ErrorMessage alone; or 0 and replaces *ErrorMessage by a message in code page
 * 936, leaving *Output alone.
 *
 * Replacing a variable: the new string is one block of borlndmm.dll (reference count 1);
 * then the variable's old string is released: a positive reference count is decremented
 * atomically and the block freed in borlndmm.dll when it reaches 0; a constant is left alone.
 *
 * When the new string cannot be allocated, the call answers 0 without touching either
 * variable and sets the thread's last error to ERROR_NOT_ENOUGH_MEMORY. A null Output or
 * ErrorMessage address is refused in the same way (0, nothing touched). */
VEXO_REGISTER uint8_t GetEncryptCfg(const char* Source, const char* Key, VexoAnsiString* Output,
                                    VexoAnsiString* ErrorMessage) VEXO_NOEXCEPT;

/* Decrypts an encrypted configuration string; in Delphi:
 *   function GetDecryptCfg(Source, Key: AnsiString; var Output, ErrorMessage: AnsiString): Integer;
 * Answers 1 with *Output replaced by the plain string, or 0 (failure) or -1 (checksum
 * mismatch) with *ErrorMessage replaced by a message; otherwise as GetEncryptCfg (0 when a
 * string cannot be allocated). */
VEXO_REGISTER int32_t GetDecryptCfg(const char* Source, const char* Key, VexoAnsiString* Output,
                                    VexoAnsiString* ErrorMessage) VEXO_NOEXCEPT;

#ifdef __cplusplus
}
#endif

#endif /* VEXO_CRYPT_FILE_H */
