/*
 * Builds throwaway installations for the merge tests, runs the updater on them and turns the
 * resulting tables into text that can be compared. An Installation lays out folders and settings
 * file, and the free functions write tables into it and encrypt them. The updater then runs as a
 * separate program through update() or inside the test through a Treiber. Afterwards whole folders
 * are read into maps by relative path, so that two installations in different places can be
 * compared. A Treiber changes the working directory of the whole process while it lives, so nested
 * ones must end in reverse order.
 */
#include "merge/umgebung.h"

#include <cstdio>
#include <set>
#include <sstream>

#include <openssl/evp.h>

#include <stdexcept>

#include "platform/paths.h"
#include "server/cipher.h"

namespace mergetest {

using namespace xbase;

namespace {

// Writes each byte as a decimal number, so "AB" gives "65,66". The loop variable is unsigned so
// that bytes above 127 do not come out negative.
std::string codes(const std::string& text) {
    std::string out;
    for (unsigned char c : text) out += (out.empty() ? "" : ",") + std::to_string(c);
    return out;
}

// Blank fields give "", which keeps a logical that was never filled apart from "F" and an empty
// number apart from "0". Memos skip that test and are read directly.
std::string wertText(const Record& r, const FieldDef& f) {
    if (r.is_blank(f.name) && f.type != ftype::Memo) return "";
    switch (f.type) {
        case ftype::Logical: return r.logical(f.name) ? "T" : "F";
        case ftype::Date: return r.date(f.name).dtos();
        case ftype::DateTime: return r.datetime(f.name).iso();
        case ftype::Memo: return r.memo(f.name);
        default: break;
    }
    if (f.is_numeric()) {
        char b[64];
        // Six significant digits without trailing zeros: 5.40 gives "5.4" and 14 gives "14", so
        // the text does not depend on the field's decimals.
        std::snprintf(b, sizeof b, "%.6g", r.number(f.name));
        return b;
    }
    return r.text(f.name);
}

// A missing file gives the same empty list as an empty one, so a test can ask for messages before
// any have been written.
std::vector<std::string> zeilen(const fs::path& datei) {
    std::vector<std::string> liste;
    if (!fs::exists(datei)) return liste;
    std::istringstream in(testsupport::read_file(datei));
    for (std::string z; std::getline(in, z);)
        if (!z.empty()) liste.push_back(z);
    return liste;
}

}  // namespace

// The keys are written as lists of byte codes, while the placeholder postal code goes in as plain
// text.
std::string einstellungsdatei(const std::string& tabelle) {
    return "[schluessel]\n"
           "tabelle        = " + codes(tabelle) + "\n"
           "tabelle_lyr    = " + codes("Geschwisterschluessel-0123456789AB") + "\n"
           "sicherung      = " + codes(kSicherung) + "\n"
           "sicherung_fnox = " + codes("FnoxSchluessel-01234") + "\n"
           "proxy_alt      = " + codes(kProxyAlt) + "\n"
           "speicher       = " + codes(kSpeicher) + "\n"
           "[einstellungen]\n"
           "platzhalter_plz = " + kPlatzhalterPlz + "\n";
}

void tabelle(const fs::path& dbf, const std::vector<FieldDef>& felder, const std::vector<Zeile>& zeilen) {
    fs::create_directories(dbf.parent_path());
    Table t = Table::create(dbf, TableDef{.fields = felder});
    for (const Zeile& z : zeilen) t.append(z);
}

// Field names become lower-case keys whatever the table's own spelling. Records marked as deleted
// are returned too, with an extra "*" entry that cannot clash with a field name.
std::vector<Satz> lese(const fs::path& dbf) {
    std::vector<Satz> saetze;
    Table t = Table::open(dbf, {.without_missing_index = true});
    for (Record r : t.records()) {
        Satz s;
        for (const FieldDef& f : t.fields()) s[platform::lower(f.name)] = wertText(r, f);
        if (r.deleted()) s["*"] = "deleted";
        saetze.push_back(std::move(s));
    }
    return saetze;
}

std::map<std::string, std::vector<Satz>> tabellenstand(const fs::path& ordner) {
    std::map<std::string, std::vector<Satz>> stand;
    for (const auto& e : fs::recursive_directory_iterator(ordner)) {
        if (!e.is_regular_file() || !platform::iequals(e.path().extension().string(), ".dbf")) continue;
        stand[e.path().lexically_relative(ordner).generic_string()] = lese(e.path());
    }
    return stand;
}

namespace {

std::string zeige(const Satz& s) {
    std::string t;
    for (const auto& [k, v] : s) t += k + "=" + v + " ";
    return t;
}

}  // namespace

// Returns an empty string when both states are equal. Tables found on one side only are named as
// such; for the others the report gives the record counts and the first differing record, counted
// from 1. If one table merely has more records at its end, the counts alone show it.
std::string unterschiede(const std::map<std::string, std::vector<Satz>>& a,
                         const std::map<std::string, std::vector<Satz>>& b) {
    std::string bericht;
    std::set<std::string> namen;
    for (const auto& [k, v] : a) namen.insert(k);
    for (const auto& [k, v] : b) namen.insert(k);
    for (const std::string& n : namen) {
        auto ia = a.find(n), ib = b.find(n);
        if (ia == a.end() || ib == b.end()) {
            bericht += n + (ia == a.end() ? ": only in the second\n" : ": only in the first\n");
            continue;
        }
        if (ia->second == ib->second) continue;
        bericht += n + ": " + std::to_string(ia->second.size()) + " / " + std::to_string(ib->second.size()) + " records";
        for (size_t i = 0; i < std::min(ia->second.size(), ib->second.size()); ++i)
            if (ia->second[i] != ib->second[i]) {
                bericht += "; record " + std::to_string(i + 1) + ": " + zeige(ia->second[i]) + " | " + zeige(ib->second[i]);
                break;
            }
        bericht += "\n";
    }
    return bericht;
}

// Takes in each regular file with its raw bytes, so it also notices changes that tabellenstand
// does not see, such as those in an index or a table header.
std::map<std::string, std::string> dateistand(const fs::path& ordner) {
    std::map<std::string, std::string> stand;
    for (const auto& e : fs::recursive_directory_iterator(ordner))
        if (e.is_regular_file())
            stand[e.path().lexically_relative(ordner).generic_string()] = testsupport::read_file(e.path());
    return stand;
}

// Encrypts with AES-256 in ECB mode and returns Base64. The key must have at least 32 bytes,
// because the cipher reads that many from its start.
std::string altesChiffrat(const std::string& klartext, const std::string& schluessel) {
    std::string block = klartext;
    // Fills up with zero bytes to a multiple of 16: 20 bytes become 32, while 16 stay 16 and an
    // empty text stays empty.
    block.resize((klartext.size() + 15) / 16 * 16, '\0');
    std::string chiffre(block.size() + 16, '\0');
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    int n = 0, m = 0;
    EVP_EncryptInit_ex(ctx, EVP_aes_256_ecb(), nullptr, reinterpret_cast<const unsigned char*>(schluessel.data()), nullptr);
    // The block is already filled up by hand. With the library's padding on, a further 16 bytes
    // would be appended even to a full block.
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    EVP_EncryptUpdate(ctx, reinterpret_cast<unsigned char*>(chiffre.data()), &n,
                      reinterpret_cast<const unsigned char*>(block.data()), static_cast<int>(block.size()));
    EVP_EncryptFinal_ex(ctx, reinterpret_cast<unsigned char*>(chiffre.data()) + n, &m);
    EVP_CIPHER_CTX_free(ctx);
    chiffre.resize(static_cast<size_t>(n + m));
    return server::base64_encode(chiffre);
}

void verschluessele(const fs::path& dbf, const std::string& schluessel) {
    auto r = testsupport::run({testsupport::bin("dbfenc").string(), dbf.string(), schluessel, "1"});
    if (r.exit_code != 0) throw std::runtime_error("dbfenc could not encrypt " + dbf.string() + ": " + r.err);
}

// root_ is built from dir_, so dir_ has to be declared before it in the class.
Installation::Installation() : root_(dir_.path() / "inst") {
    fs::create_directories(root_ / "Update/daten/system");
    fs::create_directories(root_ / "Update/sysextra/temp");
    testsupport::write_file(root_ / "noxupdate.ini", einstellungsdatei());
}

testsupport::RunResult Installation::update() const {
    return testsupport::run({testsupport::bin("noxupdate").string(), "update",
                             "file:" + (root_ / "nachrichten.txt").string(), "de-DE"},
                            root_);
}

std::string Installation::fehlertext() const {
    const fs::path f = root_ / "fehler.txt";
    return fs::exists(f) ? testsupport::read_file(f) : std::string();
}

std::vector<std::string> Installation::nachrichten() const { return zeilen(root_ / "nachrichten.txt"); }

// The old directory is saved before the change, so the destructor can return to it. Messages left
// by an earlier driver of the same installation are deleted before the queue starts, so
// nachrichten() returns only this driver's.
Treiber::Treiber(const Installation& inst, const std::string& signatur)
    : vorher_(fs::current_path()), queue_(inst.root() / "treiber_nachrichten.txt") {
    fs::current_path(inst.root());
    fs::remove(queue_);
    d_ = std::make_unique<dbupdate>();
    d_->_signaturbearbeitung = signatur + "\\";
    d_->_namequeue = "file:" + queue_.string();
    d_->startequeue();
}

Treiber::~Treiber() {
    // An exception that left the destructor would end the test program, so it is swallowed here.
    try {
        d_->loescheBlankoTabellen();
    } catch (...) {
    }
    // The dbupdate object is destroyed while the installation is still the working directory; only
    // then does the process go back.
    d_.reset();
    fs::current_path(vorher_);
}

std::vector<std::string> Treiber::nachrichten() const { return zeilen(queue_); }

}  // namespace mergetest
