// Failures of the data-access server. The message names the procedure and
// the file or table concerned; it never carries a key or a password.
#pragma once

#include <stdexcept>
#include <string>

namespace server {

class Error : public std::runtime_error {
public:
    Error(std::string procedure, const std::string& message)
        : std::runtime_error(procedure + ": " + message), procedure_(std::move(procedure)) {}
    const std::string& procedure() const noexcept { return procedure_; }

private:
    std::string procedure_;
};

}  // namespace server
