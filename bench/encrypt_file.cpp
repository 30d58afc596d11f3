// Encrypts or decrypts one file through the library's file operation, for timing whole jobs
// against other tools: encrypt_file encrypt|decrypt SOURCE DESTINATION KEYFILE [THREADS]. The key
// is the key file's bytes as they are (the library widens them with the ANSI code page);
// THREADS share the file's blocks (1 by default; 0: all the processors the process may use).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "library/crypt_unit.h"
#include "platform/platform.h"

int main(int argc, char** argv) {
    if (argc < 5 || argc > 6 || (std::strcmp(argv[1], "encrypt") != 0 && std::strcmp(argv[1], "decrypt") != 0)) {
        std::fprintf(stderr, "usage: encrypt_file encrypt|decrypt SOURCE DESTINATION KEYFILE [THREADS]\n");
        return 2;
    }
    vexo::filecipher::JobOptions options;
    if (argc == 6) {
        const int threads = std::atoi(argv[5]);
        options.threads = threads > 0 ? static_cast<unsigned>(threads) : vexo::platform::UsableProcessors();
    }
    std::ifstream keyFile(argv[4], std::ios::binary);
    if (!keyFile) {
        std::fprintf(stderr, "encrypt_file: cannot read %s\n", argv[4]);
        return 2;
    }
    const std::string key{std::istreambuf_iterator<char>(keyFile), std::istreambuf_iterator<char>()};
    try {
        const bool ok = std::strcmp(argv[1], "encrypt") == 0
                            ? vexo::CommonEncryptFile(argv[2], argv[3], key.c_str(), false, nullptr, options)
                            : vexo::CommonDecryptFile(argv[2], argv[3], key.c_str(), false, nullptr, options);
        return ok ? 0 : 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "encrypt_file: %s\n", e.what());
        return 1;
    }
}
