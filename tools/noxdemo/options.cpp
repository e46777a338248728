/*
 * Turns the argument list into an Options value in one pass from left to right and throws
 * UsageError at the first argument it cannot use. The folder may stand before, between or after
 * the options, and a repeated option keeps its last value. A missing folder shows only after the
 * pass.
 */
#include "options.h"

#include <charconv>

namespace noxdemo {

namespace {

template <class T>
T number(const std::string& option, const std::string& text, T lo, T hi) {
    T value{};
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars stops without an error at trailing text: "12x" parses as 12 and is caught only by
    // the comparison with the end of the text.
    if (ec != std::errc() || end != text.data() + text.size() || value < lo || value > hi)
        throw UsageError(option + " needs a whole number from " + std::to_string(lo) + " to " +
                         std::to_string(hi) + ", not \"" + text + "\"");
    return value;
}

}  // namespace

Options parse_options(const std::vector<std::string>& args) {
    Options o;
    bool have_dir = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Moves i on, so the loop does not read the value again as a folder.
        auto value = [&]() -> const std::string& {
            if (i + 1 >= args.size()) throw UsageError(a + " needs a value");
            return args[++i];
        };
        if (a == "--patients") {
            // Patient numbers have six digits, gaps included.
            o.patients = number<int>(a, value(), 0, 500000);
        } else if (a == "--seed") {
            o.seed = number<uint64_t>(a, value(), 0, UINT64_MAX);
        } else if (a == "--legacy") {
            o.legacy = true;
        } else if (a == "--force") {
            o.force = true;
        } else if (a == "--encrypt") {
            o.encrypt = true;
        } else if (a == "--transfer") {
            o.transfer = true;
        } else if (a.size() > 1 && a[0] == '-') {
            throw UsageError("unknown option " + a);
        } else if (have_dir) {
            throw UsageError("only one folder, not also \"" + a + "\"");
        } else {
            o.dir = a;
            have_dir = true;
        }
    }
    if (!have_dir) throw UsageError("no folder given");
    return o;
}

}  // namespace noxdemo
