// The failures that end a run, and the error line written for them.
//
// A failure carries a message (UTF-8, as it goes to fehler.txt and the
// queue: convert table text with xbase::to_utf8 before putting it in), a
// number, the operation in which it arose and the source line there. The
// tool's own checks raise `fehler` directly:
//
//     throw fehler("system\\login.dbf has no field passwd");            // number 1
//     throw fehler("...", fehlernummer::einstellung);                     // number 3
//
// and the operation and line come from the place of the throw. Failures of
// the table engine, the operating-system layer and the standard library are
// turned into a `fehler` where the operation that suffered them is known
// (`alsFehler`, `zuschreiben`): a step of the update that lets such a failure
// through is named with its operation and, as the line, its step number.
//
// Numbers:
//     1   a check of the tool itself failed (the default)
//     2   a command-line argument is missing or of the wrong kind
//     3   the settings file lacks a value a step needs, or holds a bad one
//   100   the operating-system layer failed (file, folder, process, queue)
//   200   table engine: not a table (e.g. still encrypted)
//   201   table engine: damaged header      202  damaged record
//   203   structural index missing          204  damaged index
//   205   memo file missing                 206  damaged memo
//   207   table in use by another program   208  no such field
//   209   no such index tag                 210  bad key expression
//   211   invalid request to the engine     212  input/output failure
//   900   out of memory
//   999   any other failure
#pragma once

#include <exception>
#include <source_location>
#include <stdexcept>
#include <string>
#include <string_view>

namespace fehlernummer {
inline constexpr int pruefung = 1;
inline constexpr int argument = 2;
inline constexpr int einstellung = 3;
inline constexpr int betriebssystem = 100;
inline constexpr int tabelle = 200;   // + xbase::ErrorKind
inline constexpr int speicher = 900;
inline constexpr int sonstiges = 999;
}  // namespace fehlernummer

class fehler : public std::runtime_error {
public:
    // Raised where it arises: the operation and line are taken from `ort`.
    explicit fehler(const std::string& nachricht, int nummer = fehlernummer::pruefung,
                    std::source_location ort = std::source_location::current());
    fehler(const std::string& nachricht, int nummer, std::string operation, unsigned zeile);

    int nummer() const noexcept { return _nummer; }
    const std::string& operation() const noexcept { return _operation; }
    unsigned zeile() const noexcept { return _zeile; }

    // "message (number) - operation (line)", without terminator.
    std::string fehlerzeile() const;

private:
    int _nummer;
    std::string _operation;
    unsigned _zeile;
};

// The bare name of the function at `ort` ("starteupdate" for
// "bool dbupdate::starteupdate()").
std::string operationsname(const std::source_location& ort);

// The failure `e` as a fehler: a fehler stays as it is; any other failure
// gets its number from its kind and is attributed to `operation` at `zeile`.
fehler alsFehler(std::exception_ptr e, std::string_view operation, unsigned zeile);

// Runs `f`; a failure other than a fehler leaves it as a fehler attributed
// to `operation` at the line of the call.
template <class F>
decltype(auto) zuschreiben(std::string_view operation, F&& f,
                           std::source_location ort = std::source_location::current()) {
    try {
        return f();
    } catch (const fehler&) {
        throw;
    } catch (...) {
        throw alsFehler(std::current_exception(), operation, ort.line());
    }
}

// Appends the error line, then a line feed and a carriage return, to
// `fehler.txt` in the installation root (the current directory).
void schreibeFehlerzeile(const fehler& f);

// Writes the error line to fehler.txt and never fails: when the file cannot
// be written, the line itself goes to standard error (`aufStderr` false: the
// caller has shown it there already), followed by the reason. Gives whether
// the file was written.
bool meldeFehlerzeile(const fehler& f, bool aufStderr = true) noexcept;
