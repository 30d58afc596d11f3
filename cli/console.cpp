#include "cli/console.h"

#include <cstdlib>
#include <iostream>

namespace vexo::cli {

namespace {

std::optional<std::string> Environment(const std::string& name) {
    const char* value = std::getenv(name.c_str());
    return value ? std::optional<std::string>(value) : std::nullopt;
}

}  // namespace

ToolIo StandardIo() {
    return ToolIo{std::cin,
                  std::cout,
                  std::cerr,
                  Environment,
                  platform::ReadWithoutEcho,
                  platform::WriteCp936,
                  platform::StandardErrorIsTerminal};
}

}  // namespace vexo::cli
