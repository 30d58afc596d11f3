// Times each kernel of the block transform on many independent blocks, as a file job runs them:
// groups of the kernel's BlocksAtOnce objects through EncryptBlocks, and for comparison one
// object's EncryptBlock, block after block. Builds natively and for 32-bit Windows (run it
// under Wine there), where Google Benchmark is not available.
//
//   des_blocks_time [MiB] [runs] [kernel...]
//
// Enciphers MiB (default 32) of blocks with each kernel named (default: every kernel the
// processor runs but Portable), the kernels in turn within each of `runs` rounds (default 5),
// after a first pass of each that is not counted, and prints per kernel the median ns a block
// in lockstep and one at a time, and its lanes. Pin it to one processor (taskset -c N) and quote
// the load beside the figures; the processor's clock moves with the machine's load, so compare
// kernels in one run, or programs in runs that alternate.
#include <strings.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "des/des.h"
#include "des/des_probe.h"

namespace {

using vexo::des::TDes;
using vexo::des::TDesKernelProbe;
using KernelId = TDesKernelProbe::KernelId;

double Seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

// Blocks of a counter through groups of `lanes` objects; returns ns a block and folds every
// result into check, so that nothing is left out.
double TimeGroups(KernelId kernel, std::uint64_t blocks, std::uint64_t& check) {
    const std::size_t lanes = TDesKernelProbe::BlocksAtOnce(kernel);
    std::vector<std::unique_ptr<TDes>> des;
    std::vector<TDes*> group;
    for (std::size_t i = 0; i < lanes; ++i) {
        des.push_back(std::make_unique<TDes>(u"timing key"));
        group.push_back(des.back().get());
    }
    std::vector<std::u16string> texts(lanes, std::u16string(4, u'\0')), results(lanes);
    std::uint32_t counter = 0;
    const std::uint64_t groups = blocks / lanes;
    const auto start = std::chrono::steady_clock::now();
    for (std::uint64_t g = 0; g < groups; ++g) {
        // Each text written and each result read as eight bytes at once, as the file job does.
        for (auto& t : texts) {
            const std::uint64_t v = std::uint64_t{counter} * 0x9E3779B97F4A7C15u;
            ++counter;
            std::memcpy(t.data(), &v, sizeof v);
        }
        TDesKernelProbe::EncryptBlocks(group, kernel, texts, 4, results);
        for (const auto& r : results) {
            std::uint64_t v;
            std::memcpy(&v, r.data(), sizeof v);
            check += v;
        }
    }
    return Seconds(std::chrono::steady_clock::now() - start) * 1e9 / static_cast<double>(groups * lanes);
}

// One object, each block the result of the one before.
double TimeChain(KernelId kernel, std::uint64_t blocks, std::uint64_t& check) {
    TDes des(u"timing key");
    std::u16string block = {0x0123, 0x4567, 0x89AB, 0xCDEF};
    const auto start = std::chrono::steady_clock::now();
    for (std::uint64_t i = 0; i < blocks; ++i) block = TDesKernelProbe::EncryptBlock(des, kernel, block, 4);
    check += block[0];
    return Seconds(std::chrono::steady_clock::now() - start) * 1e9 / static_cast<double>(blocks);
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
    const long mib = argc > 1 ? std::atol(argv[1]) : 32;
    const long runs = argc > 2 ? std::atol(argv[2]) : 5;
    if (mib <= 0 || runs <= 0) {
        std::fprintf(stderr, "usage: des_blocks_time [MiB] [runs] [portable|ssse3|avx2|avx512...]\n");
        return 2;
    }
    std::vector<TDesKernelProbe::NamedKernel> kernels;
    for (int a = 3; a < argc; ++a) {
        const TDesKernelProbe::NamedKernel* named = nullptr;
        for (const auto& k : TDesKernelProbe::Kernels)
            if (strcasecmp(argv[a], k.name) == 0) named = &k;
        if (!named) {
            std::fprintf(stderr, "des_blocks_time: no kernel %s\n", argv[a]);
            return 2;
        }
        if (!vexo::des::kernel::Supports(named->id)) {
            std::fprintf(stderr, "des_blocks_time: %s is not available on this processor\n", argv[a]);
            return 2;
        }
        kernels.push_back(*named);
    }
    if (kernels.empty())
        for (const auto& k : TDesKernelProbe::Kernels)
            if (k.id != KernelId::Portable && vexo::des::kernel::Supports(k.id)) kernels.push_back(k);

    const std::uint64_t blocks = static_cast<std::uint64_t>(mib) * 1024 * 1024 / 8;
    std::vector<std::vector<double>> group(kernels.size()), chain(kernels.size());
    std::uint64_t check = 0;
    // A first pass of each, not counted: the first run in a process comes out slower.
    for (const auto& k : kernels) {
        TimeGroups(k.id, blocks / 8, check);
        TimeChain(k.id, blocks / 32, check);
    }
    for (long r = 0; r < runs; ++r)
        for (std::size_t k = 0; k < kernels.size(); ++k) {
            group[k].push_back(TimeGroups(kernels[k].id, blocks, check));
            chain[k].push_back(TimeChain(kernels[k].id, blocks / 4, check));
        }
    std::printf("%ld MiB, %ld runs, %zu-bit code; median ns a block (min..max)\n", mib, runs, 8 * sizeof(void*));
    for (std::size_t k = 0; k < kernels.size(); ++k) {
        const auto [gmin, gmax] = std::minmax_element(group[k].begin(), group[k].end());
        const auto [cmin, cmax] = std::minmax_element(chain[k].begin(), chain[k].end());
        std::printf("%-8s lanes %zu: in lockstep %6.1f (%.1f..%.1f), one at a time %6.1f (%.1f..%.1f)\n",
                    kernels[k].name, TDesKernelProbe::BlocksAtOnce(kernels[k].id), Median(group[k]), *gmin, *gmax,
                    Median(chain[k]), *cmin, *cmax);
    }
    std::printf("check %016llx\n", static_cast<unsigned long long>(check));
    return 0;
}
