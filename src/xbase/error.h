// The one family of failures the table engine raises. Every error names the
// file it concerns, so that a message shown to support staff says what broke
// and where.
#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>

namespace xbase {

enum class ErrorKind {
    NotATable,       // first byte or header that no table has (e.g. still encrypted)
    DamagedHeader,   // header inconsistent with itself or with the file size
    DamagedRecord,   // record data that cannot be decoded
    IndexMissing,    // table flags a structural .cdx that is not there
    DamagedIndex,    // .cdx that cannot be read or does not match the table
    MemoMissing,     // table needs a memo file that is not there
    DamagedMemo,     // memo reference outside the memo file, bad memo header
    InUse,           // lock refused: another handle or program holds the table
    NoSuchField,
    NoSuchTag,
    BadExpression,   // key or FOR expression that cannot be parsed or evaluated
    InvalidArgument, // caller asked for something the table cannot do
    Io,              // operating-system failure reading or writing a file
};

const char* to_string(ErrorKind kind);

class Error : public std::runtime_error {
public:
    Error(ErrorKind kind, std::filesystem::path file, const std::string& detail);

    ErrorKind kind() const noexcept { return kind_; }
    const std::filesystem::path& file() const noexcept { return file_; }
    const std::string& detail() const noexcept { return detail_; }

private:
    ErrorKind kind_;
    std::filesystem::path file_;
    std::string detail_;
};

}  // namespace xbase
