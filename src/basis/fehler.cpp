/*
 * Builds the failures that end a run and writes each as one line. Failures raised directly take
 * operation and line from a source location, reduced to a bare name by operationsname. Other
 * exceptions pass through alsFehler, which gets both from its caller and picks the number by type.
 */
#include "basis/fehler.h"

#include <cstdio>
#include <new>

#include "platform/files.h"
#include "xbase/error.h"

fehler::fehler(const std::string& nachricht, int nummer, std::source_location ort)
    : std::runtime_error(nachricht), _nummer(nummer), _operation(operationsname(ort)),
      _zeile(ort.line()) {}

fehler::fehler(const std::string& nachricht, int nummer, std::string operation, unsigned zeile)
    : std::runtime_error(nachricht), _nummer(nummer), _operation(std::move(operation)),
      _zeile(zeile) {}

std::string fehler::fehlerzeile() const {
    return std::string(what()) + " (" + std::to_string(_nummer) + ") - " + _operation + " (" +
           std::to_string(_zeile) + ")";
}

std::string operationsname(const std::source_location& ort) {
    std::string_view name = ort.function_name();
    // This prefix has a '(' of its own, at which the next cut would leave only "decltype".
    if (name.starts_with("decltype(auto) ")) name.remove_prefix(15);
    name = name.substr(0, name.find('('));
    if (auto p = name.rfind("::"); p != std::string_view::npos) name.remove_prefix(p + 2);
    // The last "::" may belong to the return type: "std::string f" is "string f" by now and
    // becomes "f" here.
    if (auto p = name.rfind(' '); p != std::string_view::npos) name.remove_prefix(p + 1);
    return std::string(name);
}

// e must hold an exception. The handlers for fehler and bad_alloc stand before the one for
// std::exception, their base, which would otherwise take them and give them number 999.
fehler alsFehler(std::exception_ptr e, std::string_view operation, unsigned zeile) {
    const std::string op(operation);
    try {
        std::rethrow_exception(e);
    } catch (const fehler& f) {
        return f;
    } catch (const xbase::Error& x) {
        return fehler(x.what(), fehlernummer::tabelle + static_cast<int>(x.kind()), op, zeile);
    } catch (const platform::Error& p) {
        return fehler(p.what(), fehlernummer::betriebssystem, op, zeile);
    } catch (const std::bad_alloc&) {
        return fehler("out of memory", fehlernummer::speicher, op, zeile);
    } catch (const std::exception& s) {
        return fehler(s.what(), fehlernummer::sonstiges, op, zeile);
    } catch (...) {
        return fehler("unknown failure", fehlernummer::sonstiges, op, zeile);
    }
}

void schreibeFehlerzeile(const fehler& f) {
    platform::append_text("fehler.txt", f.fehlerzeile() + "\n\r");
}

bool meldeFehlerzeile(const fehler& f, bool aufStderr) noexcept {
    // An exception leaving a noexcept function ends the process, so a failed write is caught here
    // and becomes the result false.
    try {
        schreibeFehlerzeile(f);
        return true;
    } catch (const std::exception& e) {
        // The failure must not be lost with the file it was meant for.
        if (aufStderr) std::fprintf(stderr, "%s\n", f.fehlerzeile().c_str());
        std::fprintf(stderr, "cannot write fehler.txt: %s\n", e.what());
    } catch (...) {
        if (aufStderr) std::fprintf(stderr, "%s\n", f.fehlerzeile().c_str());
        std::fprintf(stderr, "cannot write fehler.txt\n");
    }
    return false;
}
