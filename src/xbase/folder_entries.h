// Finding a folder's entry by a name that may differ in letter case, as the
// engine finds a table's memo and index files whose names were written by
// another program.
//
// A table open asks for every sibling file it lacks (most tables have no
// memo, many no index), so a folder of tables would be listed again and
// again. The listing of a folder is therefore kept between calls, but only
// while the folder provably has not changed: it is kept only when the
// folder's change times lay before the clock tick in which it was read, on
// a local file system that records times finer than a millisecond. Then any
// entry made, renamed or removed afterwards gives the folder other times,
// and the next call reads the folder again. A folder that does not meet
// that is read for every call, as if nothing were kept.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace xbase {

// The name of the entry of `folder` (the current folder when empty) that
// equals `name` when the letters a-z and A-Z are taken alike: the first
// such entry in the folder's listing order. Nullopt when there is none or
// the folder cannot be read.
std::optional<std::string> entry_in_any_case(const std::filesystem::path& folder, std::string_view name);

}  // namespace xbase
