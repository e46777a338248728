/*
 * Draws demo keys from a random generator and writes them as an ini text with two sections. The
 * path runs from make_demo_keys through a filled DemoKeys to write_settings_file, which hands the
 * whole text to one write.
 */
#include "settings_file.h"

#include <fmt/format.h>

#include "platform/files.h"

namespace noxdemo {

namespace {

std::string random_text(Random& rnd, size_t length) {
    // I, O, l, 0 and 1 are left out, as they are easily confused.
    static constexpr std::string_view alphabet =
        "ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz23456789";
    std::string text;
    for (size_t i = 0; i < length; ++i) text += alphabet[rnd.next() % alphabet.size()];
    return text;
}

// "AB2" becomes "65,66,50"; the unsigned char keeps codes above 127 positive.
std::string codes(const std::string& text) {
    std::string out;
    for (unsigned char c : text) out += (out.empty() ? "" : ",") + std::to_string(c);
    return out;
}

}  // namespace

// All draws share one generator, so inserting or resizing a key changes the values drawn after it
// for the same seed.
DemoKeys make_demo_keys(Random rnd) {
    DemoKeys k;
    k.tabelle = random_text(rnd, 35);
    k.tabelle_lyr = random_text(rnd, 34);
    k.sicherung = random_text(rnd, 10);
    k.sicherung_fnox = random_text(rnd, 20);
    k.proxy_alt = random_text(rnd, 32);
    k.speicher = random_text(rnd, 32);
    // Padded to five digits: a draw of 42 gives "00042".
    k.platzhalter_plz = fmt::format("{:05d}", rnd.between(0, 99999));
    return k;
}

void write_settings_file(const std::filesystem::path& ini, const DemoKeys& k) {
    std::string text = fmt::format(
        "; Settings of noxupdate for the demo installation, written by noxdemo.\n"
        "; The keys are demo values drawn from the seed; they protect nothing real.\n"
        "[schluessel]\n"
        "tabelle = {}\n"
        "tabelle_lyr = {}\n"
        "sicherung = {}\n"
        "sicherung_fnox = {}\n"
        "proxy_alt = {}\n"
        "speicher = {}\n"
        "\n"
        "[einstellungen]\n"
        "platzhalter_plz = {}\n",
        codes(k.tabelle), codes(k.tabelle_lyr), codes(k.sicherung), codes(k.sicherung_fnox),
        codes(k.proxy_alt), codes(k.speicher), k.platzhalter_plz);
    platform::write_text(ini.string(), text);
}

}  // namespace noxdemo
