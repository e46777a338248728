/*
 * Gives error kinds their fixed wording and builds the message of an Error from the file, the kind
 * and the detail, joined by colons.
 */
#include "xbase/error.h"

namespace xbase {

const char* to_string(ErrorKind kind) {
    switch (kind) {
    case ErrorKind::NotATable: return "not a table";
    case ErrorKind::DamagedHeader: return "damaged table header";
    case ErrorKind::DamagedRecord: return "damaged record";
    case ErrorKind::IndexMissing: return "structural index missing";
    case ErrorKind::DamagedIndex: return "damaged index";
    case ErrorKind::MemoMissing: return "memo file missing";
    case ErrorKind::DamagedMemo: return "damaged memo file";
    case ErrorKind::InUse: return "table in use";
    case ErrorKind::NoSuchField: return "no such field";
    case ErrorKind::NoSuchTag: return "no such index tag";
    case ErrorKind::BadExpression: return "bad expression";
    case ErrorKind::InvalidArgument: return "invalid request";
    case ErrorKind::Io: return "input/output error";
    }
    // Reached only by a value that is no enumerator, for instance one made by a cast.
    return "error";
}

// The base class is initialised before the members, so the message reads `file` before file_ moves
// from it.
Error::Error(ErrorKind kind, std::filesystem::path file, const std::string& detail)
    : std::runtime_error(file.string() + ": " + to_string(kind) + ": " + detail),
      kind_(kind),
      file_(std::move(file)),
      detail_(detail) {}

}  // namespace xbase
