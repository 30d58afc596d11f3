// The host's strings: Delphi AnsiStrings of the shared memory manager (layout in
// vexo_crypt_file.h, VexoAnsiStrRec). Reading copies them into std::string; storing makes a new
// block of borlndmm.dll and releases the variable's old string the way Delphi's run time does.
#pragma once

#include <cstdint>
#include <string>

#include "library/dll/vexo_crypt_file.h"

namespace vexo::dll {

// The bytes of a host string (its length from the header; zeros included). Null is "".
// Never writes to the string. Raises std::bad_alloc.
std::string ReadHostString(const char* s);

// Stores a new string of `bytes` with code page `codePage` into the host variable `*variable`,
// then releases the variable's old string. The empty string is stored as null. Answers false,
// with the variable untouched, when the new block cannot be allocated.
bool AssignHostString(VexoAnsiString* variable, const std::string& bytes, std::uint16_t codePage) noexcept;

// Releases one reference to a host string: a positive reference count is decremented
// atomically and the block freed in borlndmm.dll when it reaches 0; a constant (negative
// count) and null are left alone.
void ReleaseHostString(char* s) noexcept;

}  // namespace vexo::dll
