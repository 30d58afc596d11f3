// The MD5 digest of one file through the library's digest unit, for timing against other tools:
// md5_file FILE prints the 32 hexadecimal digits. The file is read in pieces of 64 KiB and each
// piece handed to MD5Update, as a streaming tool would.
#include <cstdio>
#include <vector>

#include "md5/wmd5.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: md5_file FILE\n");
        return 2;
    }
    std::FILE* f = std::fopen(argv[1], "rb");
    if (!f) {
        std::fprintf(stderr, "md5_file: cannot open %s\n", argv[1]);
        return 2;
    }
    vexo::md5::MD5_CTX context;
    vexo::md5::MD5Init(context);
    std::vector<std::uint8_t> piece(std::size_t{1} << 16);
    for (std::size_t n; (n = std::fread(piece.data(), 1, piece.size(), f)) > 0;)
        vexo::md5::MD5Update(context, piece.data(), static_cast<std::uint32_t>(n));
    const bool failed = std::ferror(f) != 0;
    std::fclose(f);
    if (failed) {
        std::fprintf(stderr, "md5_file: cannot read %s\n", argv[1]);
        return 1;
    }
    vexo::md5::MD5Digest digest;
    vexo::md5::MD5Final(context, digest);
    std::printf("%s\n", vexo::md5::MD5DigestToHex(digest).c_str());
    return 0;
}
