// Test access to the fields of a TDes and to each kernel's steps, one step at a time. Only the
// tests and the benchmarks include this header; the library itself never calls it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "des/des.h"
#include "des/des_kernels.h"
#include "des/des_steps.h"

namespace vexo::des {

struct TDesKernelProbe {
    using KernelId = kernel::KernelId;
    using Steps = TDesSteps;

    // Every kernel, by the name that the tests, the benchmarks and des_block_count give it.
    struct NamedKernel {
        const char* name;
        KernelId id;
    };
    // clang-format off
    static constexpr NamedKernel Kernels[] = {
        {.name = "Portable", .id = KernelId::Portable},
        {.name = "Ssse3", .id = KernelId::Ssse3},
        {.name = "Avx2", .id = KernelId::Avx2},
        {.name = "Avx512", .id = KernelId::Avx512},
    };
    // clang-format on

    // EncryptBlock and DecryptBlock with the given kernel instead of the best one. The kernel
    // must be one that kernel::Supports().
    static std::u16string EncryptBlock(TDes& des, KernelId kernel, const std::u16string& text, std::int32_t count);
    static std::u16string DecryptBlock(TDes& des, KernelId kernel, const std::u16string& text, std::int32_t count);
    // EncryptBlocks and DecryptBlocks with the given kernel, and how many blocks it runs at once.
    static void EncryptBlocks(std::span<TDes* const> group, KernelId kernel, std::span<const std::u16string> texts,
                              std::int32_t count, std::span<std::u16string> results);
    static void DecryptBlocks(std::span<TDes* const> group, KernelId kernel, std::span<const std::u16string> texts,
                              std::int32_t count, std::span<std::u16string> results);
    static std::size_t BlocksAtOnce(KernelId kernel);
    // One step (one of Steps::Probed), with the given kernel, on the fields as they are.
    template <class Step>
    static void Run(TDes& des, KernelId kernel) {
        static_assert(Steps::Probed::Has<Step>, "a step that reads nothing but fields");
        RunStep(des, kernel, Steps::Probed::IndexOf<Step>);
    }

    static std::u16string& InputText(TDes& d) { return d.InputText; }
    static std::int32_t& UnitCount(TDes& d) { return d.UnitCount; }
    static BitArray<64>& InputBits(TDes& d) { return d.InputBits; }
    static BitArray<64>& PermutedBits(TDes& d) { return d.PermutedBits; }
    static BitArray<64>& OutputBits(TDes& d) { return d.OutputBits; }
    static BitArray<32>& L(TDes& d) { return d.L; }
    static BitArray<32>& R(TDes& d) { return d.R; }
    static BitArray<32>& PreviousL(TDes& d) { return d.PreviousL; }
    static BitArray<48>& ExpandedBits(TDes& d) { return d.ExpandedBits; }
    static BitArray<32>& SBoxBits(TDes& d) { return d.SBoxBits; }
    static const std::u16string& OutputText(const TDes& d) { return d.OutputText; }
    static const auto& RoundKey(const TDes& d) { return d.RoundKey; }

private:
    // The step at that position of Steps::Probed, its input read from the field it reads. Every
    // kernel's code is compiled in the library (des.cpp), never in the caller, whose build may
    // not even allow vector registers.
    static void RunStep(TDes& des, KernelId kernel, std::size_t step);
};

}  // namespace vexo::des
