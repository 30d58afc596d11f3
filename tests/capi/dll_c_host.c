/* A C host of vexocrypt.dll under Wine, in the two ways a Windows host reaches it:
 *
 *   linked   (built without VEXO_HOST_LOADS): through an import library, libvexocrypt.dll.a
 *            with the functions declared __declspec(dllimport) (VEXOCRYPT_DLL), or vexocrypt.lib
 *            with the header's plain declarations;
 *   loaded   (VEXO_HOST_LOADS): LoadLibraryA("vexocrypt.dll") and GetProcAddress of every
 *            function by its name.
 *
 * Either way the functions land in one table, and the same known answers run through it.
 * Prints one line per failed check and exits 1 on any, 0 when all pass. */
#include <windows.h>

#include <stdio.h>
#include <string.h>

#include "vexocrypt.h"

/* The interface as a host holds it. */
typedef struct {
    /* Both forms of Bind fill this table, and the checks call the library only through it.
       encrypt_cfg and decrypt_cfg share one signature, as do encrypt_bytes and decrypt_bytes, so a
       swapped pair would compile and show up only as wrong answers. */
    int (*encrypt_file)(const char*, const char*, const char*, int);
    int (*encrypt_cfg)(const void*, size_t, const void*, size_t, vexo_buffer*, vexo_buffer*);
    int (*decrypt_cfg)(const void*, size_t, const void*, size_t, vexo_buffer*, vexo_buffer*);
    int (*encrypt_bytes)(void*, size_t, const void*, size_t);
    int (*decrypt_bytes)(void*, size_t, const void*, size_t);
    vexo_stream* (*stream_new)(int, const void*, size_t);
    int (*stream_update)(vexo_stream*, const void*, size_t, void*, size_t, size_t*);
    int (*stream_finish)(vexo_stream*, void*, size_t, size_t*);
    void (*stream_free)(vexo_stream*);
    int (*check_cfg)(const void*, size_t);
    void (*buffer_free)(vexo_buffer*);
    const char* (*result_string)(int);
    uint32_t (*last_error)(void);
    const char* (*version)(void);
} Interface;

/* Shared by every check: the loading form of Bind returns success only while it is zero, and main
   turns it into the exit status. */
static int failures = 0;

/* Records a failure and carries on, so one run reports several. A caller that needs the checked
   value afterwards must guard it itself, as CheckBytes does with a null stream. */
static void Check(int ok, const char* what) {
    if (!ok) {
        printf("FAIL: %s\n", what);
        ++failures;
    }
}

/* Sizes are compared first, so memcmp never reads past the shorter side. A size of zero skips
   memcmp, which lets an empty buffer with a null pointer match an expected size of 0. */
static int SameBytes(const void* data, size_t size, const char* want, size_t want_size) {
    return size == want_size && (size == 0 || memcmp(data, want, size) == 0);
}

#ifdef VEXO_HOST_LOADS
/* Every function of the header, by the name a host asks for; each must be there. */
static const char* const kNames[] = {
    "vexo_encrypt_file",  "vexo_decrypt_file",  "vexo_encrypt_file_ex", "vexo_decrypt_file_ex", "vexo_encrypt_cfg",
    "vexo_decrypt_cfg",   "vexo_encrypt_bytes", "vexo_decrypt_bytes",   "vexo_stream_new",      "vexo_stream_update",
    "vexo_stream_finish", "vexo_stream_free",   "vexo_check_cfg",       "vexo_buffer_free",     "vexo_message_utf8",
    "vexo_result_string", "vexo_last_error",    "vexo_version",
};

/* Returns a generic function pointer, null when the name is not exported. It must be cast back to
   the function's true type before it is called. */
static void (*Find(HMODULE dll, const char* name))(void) { return (void (*)(void))GetProcAddress(dll, name); }

/* Takes the cast from the member's own type, so the signature is written once, in Interface.
   Nothing compares that type with the DLL's function. Expects `in` and `dll` in the scope where it
   is used. */
#define VEXO_BIND(member, name) (in->member = (__typeof__(in->member))Find(dll, name))

static int Bind(Interface* in) {
    HMODULE dll = LoadLibraryA("vexocrypt.dll");
    if (!dll) {
        printf("FAIL: LoadLibraryA(vexocrypt.dll): error %lu\n", (unsigned long)GetLastError());
        return 0;
    }
    /* Looks up all 18 names, though only 14 are bound below. The two _ex functions,
       vexo_decrypt_file and vexo_message_utf8 are tested for presence alone. */
    for (size_t i = 0; i < sizeof(kNames) / sizeof(kNames[0]); ++i)
        if (!Find(dll, kNames[i])) {
            printf("FAIL: GetProcAddress(%s): error %lu\n", kNames[i], (unsigned long)GetLastError());
            ++failures;
        }
    /* 32-bit x86 compilers may decorate C names with a leading underscore or an @ and the argument
       byte count. A host asking for the plain name needs the undecorated export, so finding either
       variant counts as a failure. */
    Check(Find(dll, "_vexo_version") == NULL && Find(dll, "vexo_version@0") == NULL, "a decorated name is exported");
    VEXO_BIND(encrypt_file, "vexo_encrypt_file");
    VEXO_BIND(encrypt_cfg, "vexo_encrypt_cfg");
    VEXO_BIND(decrypt_cfg, "vexo_decrypt_cfg");
    VEXO_BIND(encrypt_bytes, "vexo_encrypt_bytes");
    VEXO_BIND(decrypt_bytes, "vexo_decrypt_bytes");
    VEXO_BIND(stream_new, "vexo_stream_new");
    VEXO_BIND(stream_update, "vexo_stream_update");
    VEXO_BIND(stream_finish, "vexo_stream_finish");
    VEXO_BIND(stream_free, "vexo_stream_free");
    VEXO_BIND(check_cfg, "vexo_check_cfg");
    VEXO_BIND(buffer_free, "vexo_buffer_free");
    VEXO_BIND(result_string, "vexo_result_string");
    VEXO_BIND(last_error, "vexo_last_error");
    VEXO_BIND(version, "vexo_version");
    /* A missing name leaves a null member in the table; returning 0 here keeps main from calling
       through it. The module is not released, since the stored pointers are valid only while it
       stays loaded. */
    return failures == 0;
}
#else
static int Bind(Interface* in) {
    /* The initialisers are positional and must follow the member order of Interface. The table is
       a local rather than a static because C wants constants in a static initialiser, and a
       dllimport function's address is known only at run time. */
    const Interface linked = {vexo_encrypt_file,  vexo_encrypt_cfg, vexo_decrypt_cfg,   vexo_encrypt_bytes,
                              vexo_decrypt_bytes, vexo_stream_new,  vexo_stream_update, vexo_stream_finish,
                              vexo_stream_free,   vexo_check_cfg,   vexo_buffer_free,   vexo_result_string,
                              vexo_last_error,    vexo_version};
    *in = linked;
    return 1;
}
#endif

/* "k" is the key "k???????": its block answer as an independent DES gives it; the SP 800-17
 * variable-plaintext row 8000000000000000 / 0101010101010101 -> 95F8A5E5DD31D900; checksums are
 * the MD5 of the cipher bytes as an independent MD5 prints it. */
#define BLOCK_K "\x36\x0D\x7A\xBC\x9D\x34\x61\x8F"
/* Eleven bytes: one 8-byte block and the tail xyz. The zero bytes inside mean its length must be
   passed along, never taken with strlen. */
#define ROW1_PLAIN "\x80\x00\x00\x00\x00\x00\x00\x00xyz"
/* 43 bytes: 32 checksum digits, 8 cipher bytes and the 3 tail bytes, which stay as they were. */
#define ROW1_CFG "31D14954E6D964E416118E9CD2266024\x95\xF8\xA5\xE5\xDD\x31\xD9\x00xyz"
#define KEY01 "\x01\x01\x01\x01\x01\x01\x01\x01"

typedef struct {
    const char* name;
    const char* key;
    const char* plain;
    size_t plain_size;
    const char* cipher;
} BytesCase;

/* Only whole 8-byte blocks change: 7 bytes come back untouched, and of 9 bytes the last stays "8".
   BLOCK_K "8" has to remain two literals, because "\x8F8" would be read as a single hex escape. */
static const BytesCase kBytesCases[] = {
    {"seven bytes stay", "k", "0123456", 7, "0123456"},
    {"one block", "k", "01234567", 8, BLOCK_K},
    {"a block and a byte", "k", "012345678", 9, BLOCK_K "8"},
    {"SP 800-17 row 1", KEY01, ROW1_PLAIN, 11, "\x95\xF8\xA5\xE5\xDD\x31\xD9\x00xyz"},
};

static void CheckBytes(const Interface* in) {
    for (size_t i = 0; i < sizeof(kBytesCases) / sizeof(kBytesCases[0]); ++i) {
        const BytesCase* c = &kBytesCases[i];
        /* Work happens in place and keeps the length, so this must hold the longest case, 11
           bytes. The decrypt call below starts from the encrypted result in the same array. */
        char data[16];
        memcpy(data, c->plain, c->plain_size);
        Check(in->encrypt_bytes(data, c->plain_size, c->key, strlen(c->key)) == VEXO_OK, c->name);
        Check(SameBytes(data, c->plain_size, c->cipher, c->plain_size), c->name);
        Check(in->decrypt_bytes(data, c->plain_size, c->key, strlen(c->key)) == VEXO_OK, c->name);
        Check(SameBytes(data, c->plain_size, c->plain, c->plain_size), c->name);
    }

    /* The same block fed in pieces of 3, 3 and 3 bytes. */
    vexo_stream* stream = in->stream_new(1, "k", 1);
    Check(stream != NULL, "stream_new");
    if (!stream) return;
    char out[32];
    size_t total = 0;
    size_t n = 0;
    /* Pieces of 3 do not line up with the 8-byte block, so the stream must carry bytes between
       calls. n is the count for one call, hence the running total; only the sum after
       stream_finish is checked, not how the output is split. */
    for (int piece = 0; piece < 3; ++piece) {
        Check(in->stream_update(stream, "012345678" + 3 * piece, 3, out + total, sizeof(out) - total, &n) == VEXO_OK,
              "stream_update");
        total += n;
    }
    Check(in->stream_finish(stream, out + total, sizeof(out) - total, &n) == VEXO_OK, "stream_finish");
    total += n;
    Check(SameBytes(out, total, BLOCK_K "8", 9), "the stream's bytes");
    in->stream_free(stream);
}

static void CheckCfg(const Interface* in) {
    vexo_buffer output = {NULL, 0};
    vexo_buffer message = {NULL, 0};
    Check(in->encrypt_cfg(ROW1_PLAIN, 11, KEY01, 8, &output, &message) == VEXO_OK, "encrypt_cfg");
    Check(SameBytes(output.data, output.size, ROW1_CFG, 43), "encrypt_cfg output");
    /* The terminating zero lies just past output.size and is not counted in it. */
    Check(output.data && output.data[output.size] == 0, "a zero byte after the output");
    Check(message.data == NULL && message.size == 0, "encrypt_cfg message");
    in->buffer_free(&output);
    Check(output.data == NULL && output.size == 0, "buffer_free empties the buffer");
    in->buffer_free(&message);

    /* Both structs are reused here, which relies on buffer_free having reset them to null and 0. */
    Check(in->decrypt_cfg(ROW1_CFG, 43, KEY01, 8, &output, &message) == VEXO_OK, "decrypt_cfg");
    Check(SameBytes(output.data, output.size, ROW1_PLAIN, 11), "decrypt_cfg output");
    in->buffer_free(&output);
    in->buffer_free(&message);

    /* One cipher byte changed. */
    Check(in->decrypt_cfg("31D14954E6D964E416118E9CD2266024\x95\xF8\xA5\xE5\xDD\x31\xD9\x01xyz", 43, KEY01, 8, &output,
                          &message) == VEXO_CHECKSUM_MISMATCH,
          "decrypt_cfg of a changed string");
    /* Here message is filled and output stays empty, the reverse of the successful encryption
       above. */
    Check(output.data == NULL && message.size > 0, "a mismatch comes with a message only");
    in->buffer_free(&output);
    in->buffer_free(&message);

    Check(in->check_cfg(ROW1_CFG, 43) == VEXO_OK, "check_cfg");
    /* These digits are the correct MD5 of "abc", but in lowercase; the mismatch expected here
       shows that the checksum comparison is case-sensitive. */
    Check(in->check_cfg("900150983cd24fb0d6963f7d28e17f72abc", 35) == VEXO_CHECKSUM_MISMATCH, "check_cfg lowercase");
}

static void CheckFile(const Interface* in) {
    const char* source = "dll_c_host_plain.bin";
    const char* destination = "dll_c_host_cipher.bin";
    FILE* f = fopen(source, "wb");
    Check(f && fwrite("01234567x", 1, 9, f) == 9, "writing the source");
    /* Closing flushes the nine bytes to disk before encrypt_file opens the source by name. */
    if (f) fclose(f);
    Check(in->encrypt_file(source, destination, "k", 0) == VEXO_OK, "encrypt_file");
    /* Larger than the expected 9 bytes, so surplus output raises n and fails the comparison. If
       the destination cannot be opened, n stays 0 and the same check fails. */
    char got[16] = {0};
    size_t n = 0;
    f = fopen(destination, "rb");
    if (f) {
        n = fread(got, 1, sizeof(got), f);
        fclose(f);
    }
    Check(SameBytes(got, n, BLOCK_K "x", 9), "encrypt_file's result");
    Check(in->last_error() == 0, "last_error after success");

    Check(in->encrypt_file("dll_c_host_missing.bin", destination, "k", 0) == VEXO_IO_ERROR, "a missing source");
    /* The return value is the library's own code, while last_error gives the Windows error behind
       it. The zero check above has to come before this failing call. */
    Check(in->last_error() == ERROR_FILE_NOT_FOUND, "last_error of a missing source");
    remove(source);
    remove(destination);
}

int main(void) {
    Interface in;
    if (!Bind(&in)) return 1;
    /* Compares the string inside the DLL with the macro from the header this host was compiled
       with, so a mismatched pair is caught. */
    Check(strcmp(in.version(), VEXOCRYPT_VERSION_STRING) == 0, "version");
    Check(strcmp(in.result_string(VEXO_CHECKSUM_MISMATCH), "checksum mismatch") == 0, "result_string");
    CheckBytes(&in);
    CheckCfg(&in);
    CheckFile(&in);
    if (failures == 0) printf("vexocrypt.dll answers as known\n");
    return failures == 0 ? 0 : 1;
}
