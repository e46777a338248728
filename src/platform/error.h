// The one failure type of the operating-system layer. It names the operation
// and the path it concerns, so that an error line says what broke and where.
#pragma once

#include <stdexcept>
#include <string>

namespace platform {

class Error : public std::runtime_error {
public:
    // what() reads: operation "path": detail
    Error(std::string operation, std::string path, const std::string& detail);
    const std::string& operation() const noexcept { return operation_; }
    const std::string& path() const noexcept { return path_; }

private:
    std::string operation_;
    std::string path_;
};

// The operating system's text for an errno value.
std::string system_message(int err);

}  // namespace platform
