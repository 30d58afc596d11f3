// The two failures the tool reports itself. RunTool's guard turns each into its exit code.
#pragma once

#include <stdexcept>
#include <string>

namespace vexo::cli {

// A malformed command line, or no key to be had: exit code 2.
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The operation failed: exit code 1. what() is the reason, shown after the operation it
// belongs to.
class ToolFailure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace vexo::cli
