/* A Windows host of VexoCryptFile.dll in C, built the way a legacy host uses the library: the
 * DLL is loaded at run time with LoadLibraryA and its four exports are found by name.
 *
 *   usage: vexo_win32_host.exe [FOLDER]
 *
 * VexoCryptFile.dll and borlndmm.dll must lie beside the executable (or on the DLL search
 * path). The sample files (vexo_example.txt, .enc, .dec) go into FOLDER, by default the
 * current folder. Prints one line per call and exits with 0 when every call answered as
 * expected.
 *
 * The file functions use the standard Windows convention and plain zero-terminated strings.
 * The configuration-string functions use Delphi's register convention, which GCC spells
 * regparm(3) plus stdcall (VEXO_REGISTER), and exchange Delphi AnsiStrings of the shared memory
 * manager borlndmm.dll: this host makes its arguments there and releases the results there,
 * as a Delphi host's run time would. */
#include <windows.h>

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "vexo_crypt_file.h" /* VEXO_STDCALL, VEXO_REGISTER, VexoAnsiString, VexoAnsiStrRec */

/* The exports as function pointer types. */
typedef uint8_t(VEXO_STDCALL* FileFunction)(const char* source, const char* destination, const char* key,
                                            uint32_t delete_source);
typedef uint8_t(VEXO_REGISTER* EncryptCfgFunction)(VexoAnsiString source, VexoAnsiString key, VexoAnsiString* output,
                                                   VexoAnsiString* error_message);
typedef int32_t(VEXO_REGISTER* DecryptCfgFunction)(VexoAnsiString source, VexoAnsiString key, VexoAnsiString* output,
                                                   VexoAnsiString* error_message);
/* borlndmm.dll's allocation and release functions, also in the register convention. */
typedef void*(VEXO_REGISTER* GetMemFunction)(int32_t size);
typedef int32_t(VEXO_REGISTER* FreeMemFunction)(void* block);

static FileFunction encrypt_file, decrypt_file;
static EncryptCfgFunction encrypt_cfg;
static DecryptCfgFunction decrypt_cfg;
static GetMemFunction sys_get_mem;
static FreeMemFunction sys_free_mem;

static const char kKey[] = "vexo-key";
static const char kSample[] = "vexocrypt example\n";
static int failures = 0;

/* GetProcAddress answers FARPROC; going through void (*)(void), the generic function pointer
 * type, keeps the conversion to each real type explicit. */
typedef void (*Procedure)(void);
static Procedure find(HMODULE module, const char* name) { return (Procedure)GetProcAddress(module, name); }

static int load(void) {
    /* borlndmm.dll is a static import of VexoCryptFile.dll, so it is loaded with it. */
    HMODULE dll = LoadLibraryA("VexoCryptFile.dll");
    HMODULE mm = GetModuleHandleA("borlndmm.dll");
    if (dll == NULL || mm == NULL) return 0;
    encrypt_file = (FileFunction)find(dll, "CommonEncryptFile");
    decrypt_file = (FileFunction)find(dll, "CommonDecryptFile");
    encrypt_cfg = (EncryptCfgFunction)find(dll, "GetEncryptCfg");
    decrypt_cfg = (DecryptCfgFunction)find(dll, "GetDecryptCfg");
    sys_get_mem = (GetMemFunction)find(mm, "@Borlndmm@SysGetMem$qqri");
    sys_free_mem = (FreeMemFunction)find(mm, "@Borlndmm@SysFreeMem$qqrpv");
    return encrypt_file && decrypt_file && encrypt_cfg && decrypt_cfg && sys_get_mem && sys_free_mem;
}

/* --- AnsiStrings in borlndmm.dll: a 12-byte VexoAnsiStrRec, the characters, one zero byte --- */

static VexoAnsiStrRec* header_of(VexoAnsiString s) { return (VexoAnsiStrRec*)(void*)(s - sizeof(VexoAnsiStrRec)); }
static size_t length_of(VexoAnsiString s) { return s == NULL ? 0 : (size_t)header_of(s)->length; }

/* A new string of reference count 1, or NULL (also for the empty string, which is null). */
static VexoAnsiString new_string(const char* bytes, size_t size) {
    VexoAnsiStrRec header;
    char* block;
    if (size == 0) return NULL;
    block = sys_get_mem((int32_t)(sizeof header + size + 1));
    if (block == NULL) return NULL;
    header.codePage = (uint16_t)GetACP();
    header.elemSize = 1;
    header.refCount = 1;
    header.length = (int32_t)size;
    memcpy(block, &header, sizeof header);
    memcpy(block + sizeof header, bytes, size);
    block[sizeof header + size] = '\0';
    return block + sizeof header;
}

/* Drops this host's reference; the last one frees the block. A constant (count -1) stays.
 * One thread only: a host with threads decrements atomically. */
static void release_string(VexoAnsiString* s) {
    if (*s != NULL) {
        VexoAnsiStrRec* header = header_of(*s);
        if (header->refCount > 0 && --header->refCount == 0) sys_free_mem(header);
        *s = NULL;
    }
}

/* --- the calls ----------------------------------------------------------------------------- */

static void print_hex(const void* bytes, size_t size) {
    const unsigned char* b = bytes;
    size_t i;
    for (i = 0; i < size; ++i) printf("%02X", b[i]);
}

static void report(const char* label, long answer, long expected) {
    printf("%s: %ld", label, answer);
    if (answer != expected) ++failures;
}

static void print_file(const char* path) {
    unsigned char bytes[256];
    size_t size;
    FILE* f = fopen(path, "rb");
    if (f == NULL) return;
    size = fread(bytes, 1, sizeof bytes, f);
    fclose(f);
    putchar(' ');
    print_hex(bytes, size);
}

static void file_example(const char* folder) {
    char plain[MAX_PATH], cipher[MAX_PATH], back[MAX_PATH];
    FILE* f;
    uint8_t ok;
    snprintf(plain, sizeof plain, "%s\\vexo_example.txt", folder);
    snprintf(cipher, sizeof cipher, "%s\\vexo_example.enc", folder);
    snprintf(back, sizeof back, "%s\\vexo_example.dec", folder);
    f = fopen(plain, "wb");
    if (f == NULL || fwrite(kSample, 1, sizeof kSample - 1, f) != sizeof kSample - 1 || fclose(f) != 0) {
        printf("cannot write %s\n", plain);
        ++failures;
        return;
    }

    /* Only AL carries the Boolean; DeleteSource 0 keeps the source. */
    ok = encrypt_file(plain, cipher, kKey, 0);
    report("file encrypt", ok, 1);
    if (ok) print_file(cipher);
    putchar('\n');

    ok = decrypt_file(cipher, back, kKey, 0);
    report("file decrypt", ok, 1);
    if (ok) print_file(back);
    putchar('\n');
}

/* Encrypts `text` and decrypts the result again; answers the encrypted string (the caller
 * releases it). Output and ErrorMessage start empty, as Delphi's string variables do; each
 * call replaces at most one of them. */
static VexoAnsiString cfg_example(const char* text) {
    VexoAnsiString source = new_string(text, strlen(text)), key = new_string(kKey, strlen(kKey));
    VexoAnsiString encrypted = NULL, plain = NULL, message = NULL;
    uint8_t ok = encrypt_cfg(source, key, &encrypted, &message);
    int32_t result;
    printf("cfg encrypt \"%s\"", text);
    report("", ok, 1);
    if (ok && length_of(encrypted) >= 32) {
        printf(" %.32s ", encrypted);
        print_hex(encrypted + 32, length_of(encrypted) - 32);
    }
    putchar('\n');
    release_string(&message);

    result = decrypt_cfg(encrypted, key, &plain, &message);
    report("cfg decrypt", result, 1);
    if (result == 1) printf(" \"%.*s\"", (int)length_of(plain), plain);
    putchar('\n');
    release_string(&plain);
    release_string(&message);
    release_string(&source);
    release_string(&key);
    return encrypted;
}

/* A changed cipher byte: -1, and ErrorMessage holds a code page 936 message. */
static void tamper_example(VexoAnsiString encrypted) {
    VexoAnsiString changed, key = new_string(kKey, strlen(kKey)), plain = NULL, message = NULL;
    int32_t result;
    size_t size = length_of(encrypted);
    if (size <= 32) return;
    changed = new_string(encrypted, size);
    if (changed == NULL) return;
    changed[size - 1] = (char)(changed[size - 1] ^ 1);
    result = decrypt_cfg(changed, key, &plain, &message);
    report("cfg decrypt, one byte changed", result, -1);
    if (message != NULL) {
        printf(" code page %u ", (unsigned)header_of(message)->codePage);
        print_hex(message, length_of(message));
    }
    putchar('\n');
    release_string(&plain);
    release_string(&message);
    release_string(&changed);
    release_string(&key);
}

int main(int argc, char** argv) {
    VexoAnsiString encrypted;
    if (!load()) {
        printf("VexoCryptFile.dll: cannot load it or find its exports (error %lu)\n", GetLastError());
        return EXIT_FAILURE;
    }
    printf("VexoCryptFile.dll: loaded\n");
    file_example(argc > 1 ? argv[1] : ".");

    encrypted = cfg_example("abc");
    release_string(&encrypted);

    encrypted = cfg_example("user=admin");
    tamper_example(encrypted);
    release_string(&encrypted);
    return failures == 0 ? EXIT_SUCCESS : EXIT_FAILURE;
}
