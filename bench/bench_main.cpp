// Benchmarks of the block cipher, the digest and whole jobs.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "des/des.h"
#include "des/des_probe.h"
#include "filecipher/file_des.h"
#include "library/crypt_unit.h"
#include "md5/wmd5.h"

namespace {

// Seeding with the length makes the bytes a pure function of n: every run and every repeat
// measures the same input, and n = 0 gives an empty string. The cast keeps the low eight bits of
// each 64-bit draw.
std::string RandomBytes(std::size_t n) {
    std::mt19937_64 rng(n);
    std::string s(n, '\0');
    for (auto& c : s) c = static_cast<char>(rng());
    return s;
}

// The object is built and destroyed inside the loop, so each iteration times a full construction
// from the key plus the destructor.
void BM_TSubKey(benchmark::State& state) {
    const std::u16string key = u"benchmark key";
    for (auto _ : state) {
        vexo::des::TDes des(key);
        // Letting the address escape makes the compiler treat the object as used, so it cannot
        // drop the construction.
        benchmark::DoNotOptimize(&des);
    }
}
BENCHMARK(BM_TSubKey);

// One block over and over under one TDes, each result the next input; cipher(des, block) is one
// EncryptBlock or DecryptBlock call.
template <class Cipher>
void ChainBlocks(benchmark::State& state, Cipher cipher) {
    // Built before the loop, so the key setup stays out of the time per block.
    vexo::des::TDes des(u"benchmark key");
    std::u16string block = {0x0123, 0x4567, 0x89AB, 0xCDEF};
    for (auto _ : state) {
        // Each call needs the result of the one before, so the processor cannot overlap calls:
        // this measures the latency of a block, not the throughput of independent ones.
        block = cipher(des, block);
        benchmark::DoNotOptimize(block.data());
    }
    // A block is four 16-bit units, 8 bytes, so 1000 iterations report 8000 bytes.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 8);
}

void BM_EncryptBlock(benchmark::State& state) {
    ChainBlocks(state, [](vexo::des::TDes& des, const std::u16string& block) { return des.EncryptBlock(block, 4); });
}
BENCHMARK(BM_EncryptBlock);

// EncryptBlock with one kernel forced (through the test access of des_probe.h), so that the
// kernels can be timed side by side in one run: BM_EncryptBlockOn/Avx2 and so on.
void BM_EncryptBlockOn(benchmark::State& state, vexo::des::kernel::KernelId kernel) {
    // Registration covers the whole kernel table whatever the processor, so support is tested
    // here, before any kernel code runs; an unsupported one is reported as skipped.
    if (!vexo::des::kernel::Supports(kernel)) {
        state.SkipWithError("not available on this processor");
        return;
    }
    ChainBlocks(state, [kernel](vexo::des::TDes& des, const std::u16string& block) {
        return vexo::des::TDesKernelProbe::EncryptBlock(des, kernel, block, 4);
    });
}
// The initialiser runs during static initialisation and registers one benchmark per table row; the
// bool exists only to give it something to initialise.
const bool kEncryptBlockOnRegistered = [] {
    for (const auto& k : vexo::des::TDesKernelProbe::Kernels)
        benchmark::RegisterBenchmark((std::string("BM_EncryptBlockOn/") + k.name).c_str(), BM_EncryptBlockOn, k.id);
    return true;
}();

// Independent blocks in lockstep with one kernel forced, as a file job runs them: each iteration
// is one group of the kernel's BlocksAtOnce objects, each with a block of its own.
void BM_EncryptBlocksOn(benchmark::State& state, vexo::des::kernel::KernelId kernel) {
    using vexo::des::TDesKernelProbe;
    if (!vexo::des::kernel::Supports(kernel)) {
        state.SkipWithError("not available on this processor");
        return;
    }
    const std::size_t lanes = TDesKernelProbe::BlocksAtOnce(kernel);
    std::vector<std::unique_ptr<vexo::des::TDes>> des;
    std::vector<vexo::des::TDes*> group;
    // Each lane gets its own TDes; des owns the objects and group holds plain pointers to them,
    // which stay valid as des grows because the objects live on the heap.
    for (std::size_t i = 0; i < lanes; ++i) {
        des.push_back(std::make_unique<vexo::des::TDes>(u"benchmark key"));
        group.push_back(des.back().get());
    }
    std::vector<std::u16string> texts(lanes, std::u16string(4, u'\0')), results(lanes);
    std::uint32_t counter = 0;
    for (auto _ : state) {
        for (auto& t : texts) {
            // The counter's high half goes to t[0] and its low half to t[1], and only the second
            // line advances it: 0x00012345 gives 0x0001 and 0x2345. Lanes thus get different
            // blocks, and t[2] and t[3] stay zero.
            t[0] = static_cast<char16_t>(counter >> 16);
            t[1] = static_cast<char16_t>(counter++);
        }
        TDesKernelProbe::EncryptBlocks(group, kernel, texts, 4, results);
        benchmark::DoNotOptimize(results.data());
    }
    // An iteration enciphers one block per lane: 1000 iterations of 8 lanes count 8000 items and
    // 64000 bytes, which keeps the rates comparable between kernels of different width.
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * lanes));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * lanes) * 8);
}
const bool kEncryptBlocksOnRegistered = [] {
    for (const auto& k : vexo::des::TDesKernelProbe::Kernels)
        benchmark::RegisterBenchmark((std::string("BM_EncryptBlocksOn/") + k.name).c_str(), BM_EncryptBlocksOn, k.id);
    return true;
}();

void BM_DecryptBlock(benchmark::State& state) {
    ChainBlocks(state, [](vexo::des::TDes& des, const std::u16string& block) { return des.DecryptBlock(block, 4); });
}
BENCHMARK(BM_DecryptBlock);

void BM_MD5String(benchmark::State& state) {
    const std::string input = RandomBytes(static_cast<std::size_t>(state.range(0)));
    vexo::md5::MD5Digest digest;
    for (auto _ : state) {
        vexo::md5::MD5String(input, digest);
        benchmark::DoNotOptimize(digest.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}
// 0 shows the fixed cost of a digest, since MD5 still processes one padding block; 64 fills one
// block exactly, so the padding takes a second.
BENCHMARK(BM_MD5String)->Arg(0)->Arg(64)->Arg(1024)->Arg(1 << 20);

void BM_CipherBytes(benchmark::State& state) {
    const std::string input = RandomBytes(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        // The key is passed on every call, so any work on it is part of the time, which weighs
        // more at 200 bytes than at 1 MiB.
        auto out = vexo::filecipher::CipherBytes(input, u"benchmark key", vexo::filecipher::CipherMode::Encrypt);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_CipherBytes)->Arg(200)->Arg(1 << 20);

void BM_EncryptFile(benchmark::State& state) {
    const auto dir = std::filesystem::temp_directory_path() / "vexo_bench";
    std::filesystem::create_directories(dir);
    const std::string src = (dir / "plain.bin").string(), dst = (dir / "cipher.bin").string();
    {
        const std::string bytes = RandomBytes(static_cast<std::size_t>(state.range(0)));
        // The temporary stream is closed at the end of this statement, so the source is complete
        // on disk before the first job opens it.
        std::ofstream(src, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    // The last argument keeps the source file, which the next iteration reads again; from the
    // second iteration on, the destination already exists.
    for (auto _ : state) benchmark::DoNotOptimize(vexo::CommonEncryptFile(src.c_str(), dst.c_str(), "key", false));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_EncryptFile)->Arg(1024)->Arg(16 << 20)->Unit(benchmark::kMillisecond);

}  // namespace
