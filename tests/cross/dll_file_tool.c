/* Runs one file operation of VexoCryptFile.dll, loaded at run time as a host loads it:
 *
 *   dll_file_tool.exe encrypt|decrypt SOURCE DEST KEY [--delete-source]
 *
 * DeleteSource is 1 with --delete-source, else 0. Exits 0 when the export answered true, 1 when
 * it answered false, 2 on a usage or load error. */
#include <windows.h>

#include <stdint.h>
#include <stdio.h>
#include <string.h>

typedef uint8_t(__attribute__((stdcall)) * FileFunction)(const char*, const char*, const char*, uint32_t);

int main(int argc, char** argv) {
    const int deleteSource = argc == 6 && strcmp(argv[5], "--delete-source") == 0;
    if ((argc != 5 && !deleteSource) || (strcmp(argv[1], "encrypt") != 0 && strcmp(argv[1], "decrypt") != 0)) {
        fprintf(stderr, "usage: dll_file_tool encrypt|decrypt SOURCE DEST KEY [--delete-source]\n");
        return 2;
    }
    HMODULE dll = LoadLibraryA("VexoCryptFile.dll");
    if (!dll) {
        fprintf(stderr, "cannot load VexoCryptFile.dll: error %lu\n", (unsigned long)GetLastError());
        return 2;
    }
    FileFunction f = (FileFunction)(void (*)(void))GetProcAddress(
        dll, strcmp(argv[1], "encrypt") == 0 ? "CommonEncryptFile" : "CommonDecryptFile");
    if (!f) return 2;
    return f(argv[2], argv[3], argv[4], (uint32_t)deleteSource) ? 0 : 1;
}
