/* A C host of libvexocrypt (include/vexocrypt.h): encrypts and decrypts a small file and two
 * configuration strings, and shows a changed encrypted string being caught.
 *
 *   usage: vexocrypt_example [FOLDER]
 *
 * The sample files (vexo_example.txt, .enc, .dec) go into FOLDER, by default the current
 * folder. Prints one line per call and exits with 0 when every call answered as expected. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <vexocrypt.h>

#ifdef _WIN32
#define PATH_SEPARATOR "\\"
#else
#define PATH_SEPARATOR "/"
#endif

/* An ASCII key means the same DES key on every platform and in every code page. */
static const char kKey[] = "vexo-key";
static const char kSample[] = "vexocrypt example\n";

static int failures = 0;

static void print_hex(const unsigned char* bytes, size_t size) {
    size_t i;
    for (i = 0; i < size; ++i) printf("%02X", bytes[i]);
}

/* Prints "label: result", and the system's code after an input/output error. Counts a result
 * other than `expected` as a failure. */
static void report(const char* label, int result, int expected) {
    printf("%s: %s", label, vexo_result_string(result));
    if (result == VEXO_IO_ERROR) printf(" (system error %lu)", (unsigned long)vexo_last_error());
    if (result != expected) ++failures;
}

static int write_file(const char* path, const char* bytes, size_t size) {
    FILE* f = fopen(path, "wb");
    size_t written;
    if (f == NULL) return 0;
    written = fwrite(bytes, 1, size, f);
    return fclose(f) == 0 && written == size;
}

/* The file's bytes in memory of malloc, or NULL. */
static unsigned char* read_file(const char* path, size_t* size) {
    FILE* f = fopen(path, "rb");
    unsigned char* bytes = NULL;
    size_t used = 0, capacity = 0, got;
    if (f == NULL) return NULL;
    do {
        if (used == capacity) {
            unsigned char* grown = realloc(bytes, capacity = capacity * 2 + 256);
            if (grown == NULL) break;
            bytes = grown;
        }
        got = fread(bytes + used, 1, capacity - used, f);
        used += got;
    } while (got > 0);
    fclose(f);
    *size = used;
    return bytes;
}

static void print_file(const char* path) {
    size_t size = 0;
    unsigned char* bytes = read_file(path, &size);
    if (bytes != NULL) {
        putchar(' ');
        print_hex(bytes, size);
    }
    free(bytes);
}

static void file_example(const char* folder) {
    char plain[1024], cipher[1024], back[1024];
    int result;
    snprintf(plain, sizeof plain, "%s" PATH_SEPARATOR "vexo_example.txt", folder);
    snprintf(cipher, sizeof cipher, "%s" PATH_SEPARATOR "vexo_example.enc", folder);
    snprintf(back, sizeof back, "%s" PATH_SEPARATOR "vexo_example.dec", folder);
    if (!write_file(plain, kSample, sizeof kSample - 1)) {
        printf("cannot write %s\n", plain);
        ++failures;
        return;
    }

    /* Two whole blocks are enciphered, the last two bytes ("e\n") stay as they are. */
    result = vexo_encrypt_file(plain, cipher, kKey, 0);
    report("file encrypt", result, VEXO_OK);
    if (result == VEXO_OK) print_file(cipher);
    putchar('\n');

    result = vexo_decrypt_file(cipher, back, kKey, 0);
    report("file decrypt", result, VEXO_OK);
    if (result == VEXO_OK) print_file(back);
    putchar('\n');
}

/* Encrypts `text`, prints checksum and cipher bytes, decrypts the result again; answers the
 * encrypted string (release it with vexo_buffer_free). */
static vexo_buffer cfg_example(const char* text) {
    vexo_buffer encrypted, plain, message;
    int result = vexo_encrypt_cfg(text, strlen(text), kKey, strlen(kKey), &encrypted, &message);
    printf("cfg encrypt \"%s\"", text);
    report("", result, VEXO_OK);
    if (result == VEXO_OK) {
        /* The first 32 bytes are the checksum (text), the rest the cipher bytes (binary). */
        printf(" %.32s ", (const char*)encrypted.data);
        print_hex(encrypted.data + 32, encrypted.size - 32);
    }
    putchar('\n');
    vexo_buffer_free(&message);

    result = vexo_decrypt_cfg(encrypted.data, encrypted.size, kKey, strlen(kKey), &plain, &message);
    report("cfg decrypt", result, VEXO_OK);
    /* The buffer ends in a zero byte, so a plain text that holds none prints as a C string. */
    if (result == VEXO_OK) printf(" \"%s\"", (const char*)plain.data);
    putchar('\n');
    vexo_buffer_free(&plain);
    vexo_buffer_free(&message);
    return encrypted;
}

/* A changed cipher byte no longer matches the checksum; the message comes in code page 936, as
 * the DLL gives it, and vexo_message_utf8 turns it into UTF-8. */
static void tamper_example(vexo_buffer* encrypted) {
    vexo_buffer plain, message;
    int result;
    if (encrypted->size <= 32) return;
    encrypted->data[encrypted->size - 1] = (unsigned char)(encrypted->data[encrypted->size - 1] ^ 1u);
    result = vexo_decrypt_cfg(encrypted->data, encrypted->size, kKey, strlen(kKey), &plain, &message);
    report("cfg decrypt, one byte changed", result, VEXO_CHECKSUM_MISMATCH);
    if (message.data != NULL) {
        const char* utf8 = vexo_message_utf8(message.data, message.size);
        printf(" %s", utf8 != NULL ? utf8 : "(unknown message)");
    }
    putchar('\n');
    vexo_buffer_free(&plain);
    vexo_buffer_free(&message);
}

int main(int argc, char** argv) {
    vexo_buffer encrypted;
    printf("vexocrypt %s\n", vexo_version());
    file_example(argc > 1 ? argv[1] : ".");

    /* Shorter than one block: not enciphered at all, under any key. */
    encrypted = cfg_example("abc");
    vexo_buffer_free(&encrypted);

    encrypted = cfg_example("user=admin");
    tamper_example(&encrypted);
    vexo_buffer_free(&encrypted);
    return failures == 0 ? EXIT_SUCCESS : EXIT_FAILURE;
}
