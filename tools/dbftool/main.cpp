// dbftool: looks into xBase tables for support staff and tests, and mends
// what the engine can mend safely. Every command and its arguments are in
// the command table below; --help is written from it.
#include <functional>
#include <iostream>
#include <string>
#include <vector>

#include "check.h"
#include "dump.h"
#include "einstieg/version.h"
#include "index_commands.h"
#include "repair.h"
#include "structure.h"
#include "table_path.h"
#include "xbase/error.h"

namespace {

namespace fs = std::filesystem;

// The arguments of one command: the table as found, as the user wrote it,
// the options, and what follows the table.
struct Call {
    fs::path table;
    std::string shown_as;
    // Filled only after the argument count was checked, so a command that declares one extra
    // argument can read rest[0] without testing.
    std::vector<std::string> rest;
    // Set for the structure command only; `dump` below is likewise filled only for the dump
    // command.
    bool json = false;
    dbftool::DumpOptions dump;
};

// One row of the command table. The help text, the check of the argument count and the call itself
// all read from it, so a new command needs a row here, plus a branch in take_options if it has
// options.
struct Command {
    const char* name;
    const char* arguments;
    const char* what;
    // Only puts the * into the help text; how a table is opened is decided by the command's own
    // code.
    bool changes_files;
    size_t extra_arguments;   // after FILE
    std::function<int(Call&)> run;
};

// The list is built on the first call and lives until the program ends, so the pointers
// find_command gives out stay valid.
const std::vector<Command>& commands() {
    static const std::vector<Command> list = {
        {"structure", "[--json] FILE", "table type, code page, record count, memo and index file, fields", false, 0,
         [](Call& c) { return dbftool::structure(c.table, c.shown_as, c.json, std::cout); }},
        {"dump", "[--csv] [--fields a,b,c] [--trim] [--deleted=yes|no|only] FILE",
         "the records, one JSON object a line (or CSV with a header line), text in UTF-8, memo contents included; "
         "--trim drops trailing blanks, --deleted chooses all records (yes, the default), the live ones (no) or "
         "the deleted ones (only); CSV has a column _deleted when both kinds are shown",
         false, 0, [](Call& c) { return dbftool::dump(c.table, c.dump, std::cout); }},
        {"check", "FILE", "header, record count, records, memo references and index; exit status 1 when damaged", false,
         0, [](Call& c) { return dbftool::check(c.table, c.shown_as, std::cout); }},
        {"tags", "FILE", "the index tags with expression, key type, FOR filter and flags", false, 0,
         [](Call& c) { return tags(c.table, std::cout); }},
        {"keys", "FILE TAG", "the keys of one tag in order, with their record numbers", false, 1,
         [](Call& c) { return keys(c.table, c.rest[0], std::cout); }},
        {"reindex", "FILE", "rebuilds the .cdx index from the tags it declares", true, 0,
         [](Call& c) { return reindex(c.table, std::cout); }},
        {"repair", "FILE",
         "sets a wrong header record count from the file size, clears memo references that cannot be read and "
         "rebuilds an index that does not match its records; copies the original files to FILE.dbf.bak "
         "(.cdx.bak, .fpt.bak) first",
         true, 0, [](Call& c) { return dbftool::repair(c.table, c.shown_as, std::cout); }},
    };
    return list;
}

// Wraps `text` at 72 columns, every line indented by `indent` blanks.
std::string wrapped(const std::string& text, size_t indent) {
    std::string out, line;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find(' ', start);
        // The end of the text counts as a blank, so the last word is handled like the others;
        // start then lies past the end and the loop stops.
        if (end == std::string::npos) end = text.size();
        const std::string word = text.substr(start, end - start);
        // The 1 is the blank before the word. The test is skipped for an empty line, so a word
        // longer than the width gets a line of its own instead of being split.
        if (!line.empty() && indent + line.size() + 1 + word.size() > 76) {
            out += std::string(indent, ' ') + line + "\n";
            line.clear();
        }
        line += (line.empty() ? "" : " ") + word;
        start = end + 1;
    }
    // The loop writes a line only when the next word does not fit, so the last one is still
    // pending here.
    return out + std::string(indent, ' ') + line + "\n";
}

// Built anew from the command table on each call, both for --help and after a usage error.
std::string usage() {
    std::string text =
        "usage: dbftool COMMAND [OPTIONS] FILE\n"
        "       dbftool --help | --version\n"
        "\n"
        "Looks into an xBase table (.dbf with its .fpt/.dbt memo and .cdx index).\n"
        "FILE is written as noxupdate prints it or as a path of this system:\n"
        "daten\\KLIN02\\verlauf.dbf, daten/klin02/VERLAUF, /path/to/table.dbf; letter\n"
        "case does not matter, and a name without extension means its .dbf.\n"
        "Commands marked * change files; the others open the table shared and only read.\n"
        "\n"
        "commands:\n";
    for (const Command& c : commands()) {
        // Both markers are two characters wide, so the command names line up.
        text += std::string(c.changes_files ? "* " : "  ") + c.name + " " + c.arguments + "\n";
        text += wrapped(c.what, 6);
    }
    text +=
        "\n"
        "exit status: 0 fine, 1 no such table, damaged or failed, 2 wrong usage\n";
    return text;
}

// Gives the exit status for wrong usage, so callers can return its result directly. The text goes
// to stderr and keeps stdout free for a command's data.
int wrong_usage(const std::string& problem) {
    std::cerr << "dbftool: " << problem << "\n\n" << usage();
    return 2;
}

// The match is exact, including letter case. An unknown name gives null, which main tests before
// running anything.
const Command* find_command(const std::string& name) {
    for (const Command& c : commands())
        if (name == c.name) return &c;
    return nullptr;
}

// Takes the options of the command out of `args` into `call`; gives a
// problem, empty when they are fine.
std::string take_options(const Command& command, std::vector<std::string>& args, Call& call) {
    const std::string name = command.name;
    if (name == "dump") return dbftool::take_dump_options(args, call.dump);
    // std::erase returns how many arguments it removed, so a repeated --json is accepted too. It
    // has to go before the loop below, which refuses whatever still starts with "--".
    if (name == "structure") call.json = std::erase(args, "--json") > 0;
    for (const std::string& a : args)
        if (a.starts_with("--")) return "unknown option " + a + " of " + name;
    return "";
}

// Takes the arguments by value because take_options removes the options from them. The order
// matters: options come out first, then the count is checked, and only then is the table looked
// up, so wrong usage is reported even when the table does not exist.
int run(const Command& command, std::vector<std::string> args) {
    Call call;
    if (std::string problem = take_options(command, args, call); !problem.empty()) return wrong_usage(problem);
    // The 1 stands for FILE. keys declares one extra argument and so needs exactly two; this check
    // is what makes args[0] below valid.
    if (args.size() != 1 + command.extra_arguments)
        return wrong_usage(std::string("usage: dbftool ") + command.name + " " + command.arguments);
    call.table = dbftool::find_table(args[0]);
    call.shown_as = args[0];
    call.rest.assign(args.begin() + 1, args.end());
    return command.run(call);
}

// What support staff are told about a table that cannot be opened.
void explain(const xbase::Error& e, const std::string& shown_as) {
    std::cerr << "dbftool: " << shown_as << ": " << to_string(e.kind()) << ": " << e.detail() << "\n";
    // The hint is given only for an error recognised as a wrong record count; other errors get the
    // first line alone.
    if (dbftool::record_count_wrong(e))
        std::cerr << "the record count can be repaired from the file size: dbftool repair " << shown_as << "\n";
}

}  // namespace

int main(int argc, char** argv) {
    // Skips argv[0], the program's own name, so args[0] is the command.
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty()) return wrong_usage("a command is missing");
    if (args[0] == "help" || args[0] == "--help" || args[0] == "-h") {
        std::cout << usage();
        return 0;
    }
    // Help and version are answered before the command lookup, since neither is in the command
    // table.
    if (args[0] == "--version") {
        std::cout << versionstext("dbftool") << "\n";
        return 0;
    }
    const Command* command = find_command(args[0]);
    if (!command) return wrong_usage("unknown command '" + args[0] + "'");
    const std::vector<std::string> rest(args.begin() + 1, args.end());
    // The specific handlers must come before std::exception: NoSuchTable derives from it and would
    // otherwise be caught there. All three give status 1, while wrong usage returns 2 without
    // throwing.
    try {
        return run(*command, rest);
    } catch (const dbftool::NoSuchTable& e) {
        std::cerr << "dbftool: " << e.what() << "\n";
        return 1;
    } catch (const xbase::Error& e) {
        std::string shown_as;
        for (const std::string& a : rest)
            if (!a.starts_with("--")) { shown_as = a; break; }
        explain(e, shown_as);
        return 1;
    } catch (const std::exception& e) {
        std::cerr << "dbftool: " << e.what() << "\n";
        return 1;
    }
}
