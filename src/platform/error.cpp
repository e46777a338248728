#include "platform/error.h"

#include <cstring>

namespace platform {

namespace {

std::string describe(const std::string& operation, const std::string& path,
                     const std::string& detail) {
    std::string text = operation;
    if (!path.empty()) text += " \"" + path + "\"";
    return text + ": " + detail;
}

}  // namespace

Error::Error(std::string operation, std::string path, const std::string& detail)
    : std::runtime_error(describe(operation, path, detail)),
      operation_(std::move(operation)),
      path_(std::move(path)) {}

std::string system_message(int err) {
    char buf[256];
    // GNU strerror_r returns the text, which may or may not be in buf.
    return ::strerror_r(err, buf, sizeof buf);
}

}  // namespace platform
