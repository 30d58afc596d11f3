// Repeats one small piece of work N times, for instruction counts under callgrind: run it with
// two values of N and divide the difference of the totals by the difference of the N.
//
//   small_work file|cfg|blocks N
//
// file: CommonEncryptFile of a 1 KiB file into another (the same two paths every time);
// cfg: GetEncryptCfg of a 200-byte string; blocks: EncryptBlock of the 128 blocks of 1 KiB under
// one TDes, the cipher work that the file job cannot avoid, so that file minus blocks is what
// the job costs around its blocks.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "des/des.h"
#include "library/crypt_unit.h"

int main(int argc, char** argv) {
    if (argc != 3 || (std::strcmp(argv[1], "file") != 0 && std::strcmp(argv[1], "cfg") != 0 &&
                      std::strcmp(argv[1], "blocks") != 0)) {
        std::fprintf(stderr, "usage: small_work file|cfg|blocks N\n");
        return 2;
    }
    const long n = std::atol(argv[2]);
    const std::string what = argv[1];
    if (what == "blocks") {
        vexo::des::TDes des(u"small key");
        std::u16string block = {0x0123, 0x4567, 0x89AB, 0xCDEF};
        for (long i = 0; i < n; ++i)
            for (int b = 0; b < 128; ++b) block = des.EncryptBlock(block, 4);
        std::printf("%04X\n", static_cast<unsigned>(block[0]));
        return 0;
    }
    if (what == "cfg") {
        const std::string source(200, 'c');
        std::string output, message;
        long ok = 0;
        for (long i = 0; i < n; ++i) ok += vexo::GetEncryptCfg(source, "small key", output, message) ? 1 : 0;
        std::printf("%ld %zu\n", ok, output.size());
        return ok == n ? 0 : 1;
    }
    const auto dir = std::filesystem::temp_directory_path() / ("vexo_small_work_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::string source = (dir / "plain.bin").string(), dest = (dir / "cipher.bin").string();
    std::ofstream(source, std::ios::binary) << std::string(1024, 'p');
    long ok = 0;
    for (long i = 0; i < n; ++i)
        ok += vexo::CommonEncryptFile(source.c_str(), dest.c_str(), "small key", false) ? 1 : 0;
    std::filesystem::remove_all(dir);
    std::printf("%ld\n", ok);
    return ok == n ? 0 : 1;
}
