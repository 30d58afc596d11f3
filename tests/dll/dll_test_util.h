// Shared by the DLL tests: the fixture that needs the loaded DLL, and checks of a call.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>

#include "dll_host.h"

namespace vexo::test {

class DllTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(DllComplete()) << "VexoCryptFile.dll or borlndmm.dll not loaded"; }
};

// The callee removed exactly its stack arguments and kept EBX, ESI, EDI and EBP.
inline ::testing::AssertionResult Balanced(const CallResult& r) {
    if (r.balanced()) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "ESP moved by " << r.espDelta << " bytes, callee-saved registers "
                                         << (r.preserved ? "kept" : "changed");
}

inline std::string RandomBytes(std::size_t n, std::uint32_t seed) {
    std::mt19937 gen(seed);
    std::string s(n, '\0');
    for (char& c : s) c = static_cast<char>(gen() & 0xFF);
    return s;
}

}  // namespace vexo::test
