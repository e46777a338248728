/*
 * Builds the small installation each migration test runs in, and the helpers that write tables and
 * read them back. The constructor moves the process into a fresh root with its own temp folder,
 * and the destructor undoes both. A test writes its templates and data first, then asks for the
 * driver, which is created only at that point. Results are read through the xbase library, through
 * Python and through dbftool, so the library's own reading is not the only witness.
 */
#include "migration/migration_fixture.h"

#include <cstdlib>
#include <sstream>

#include "platform/paths.h"

namespace migration {

namespace {

// Changes only ASCII a to z, whatever the locale; code page bytes such as an umlaut stay as they
// are.
std::string gross(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return text;
}

}  // namespace

void tabelle(const fs::path& dbf, const std::vector<xbase::FieldDef>& felder,
             const std::vector<Zeile>& zeilen) {
    fs::create_directories(dbf.parent_path());
    auto t = xbase::Table::create(dbf, {.fields = felder});
    for (const auto& zeile : zeilen) {
        Zeile werte;
        bool geloescht = false;
        for (const auto& [name, wert] : zeile) {
            if (name == "_geloescht") geloescht = wert.logical();
            else werte.emplace_back(name, wert);
        }
        // The record must exist before it can be marked, so the flag is collected first and
        // applied after the append.
        auto satz = t.append(werte);
        if (geloescht) satz.remove();
    }
}

std::vector<std::string> struktur(const fs::path& dbf) {
    auto t = xbase::Table::open(dbf);
    std::vector<std::string> out;
    for (const auto& f : t.fields()) {
        std::string zeile = gross(f.name) + " " + f.type + " " + std::to_string(f.length);
        // A numeric field BETRAG of width 8 with 2 decimals gives "BETRAG N 8,2"; without decimals
        // the comma part is left out.
        if (f.decimals) zeile += "," + std::to_string(f.decimals);
        out.push_back(zeile);
    }
    return out;
}

std::vector<std::string> feldnamen(const fs::path& dbf) {
    auto t = xbase::Table::open(dbf);
    std::vector<std::string> out;
    for (const auto& f : t.fields()) out.push_back(gross(f.name));
    return out;
}

std::vector<std::string> pythonLiest(const fs::path& dbf) {
    // CR and LF are escaped because the output is split at line ends below: a raw break in a memo
    // would turn one record into two.
    static const char* skript = R"(
import sys, dbf, datetime
t = dbf.Table(sys.argv[1], codepage='cp1252')
t.open(dbf.READ_ONLY)
for rec in t:
    teile = []
    for name in t.field_names:
        v = rec[name]
        if isinstance(v, str): v = v.strip().replace('\r', '\\r').replace('\n', '\\n')
        elif isinstance(v, float) and v == int(v): v = int(v)
        elif isinstance(v, (datetime.date,)): v = v.isoformat()
        elif v is None: v = ''
        teile.append('%s=%s' % (name, v))
    print(('*' if dbf.is_deleted(rec) else '') + '|'.join(teile))
t.close()
)";
    auto r = testsupport::python(skript, {dbf.string()});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    std::vector<std::string> zeilen;
    std::istringstream in(r.out);
    for (std::string z; std::getline(in, z);) zeilen.push_back(z);
    return zeilen;
}

std::string pruefe(const fs::path& dbf) {
    auto r = testsupport::run({testsupport::bin("dbftool").string(), "check", dbf.string()});
    return r.exit_code == 0 ? "" : r.out + r.err;
}

Migration::Migration() {
    alt_cwd_ = fs::current_path();
    if (const char* t = std::getenv("TMPDIR")) {
        // Tells an unset TMPDIR from an empty one, so the destructor knows whether to restore or
        // unset it.
        hatte_tmpdir_ = true;
        alt_tmpdir_ = t;
    }
    fs::create_directories(root() / "tmp");
    ::setenv("TMPDIR", (root() / "tmp").c_str(), 1);
    fs::create_directories(root() / "Update" / "daten" / "system");
    fs::create_directories(root() / "Update" / "sysextra");
    fs::create_directories(root() / "daten" / "KLINIK" / "system");
    fs::current_path(root());
}

Migration::~Migration() {
    // The driver goes while the working directory and TMPDIR still point into the root; dir_ is
    // destroyed only after this body, when the process has left it.
    treiber_.reset();
    fs::current_path(alt_cwd_);
    if (hatte_tmpdir_) ::setenv("TMPDIR", alt_tmpdir_.c_str(), 1);
    else ::unsetenv("TMPDIR");
}

dbupdate& Migration::treiber() {
    if (!treiber_) {
        treiber_ = std::make_unique<dbupdate>();
        treiber_->_signaturbearbeitung = "KLINIK\\";
        treiber_->importverzeichnisseermitteln(true);
    }
    return *treiber_;
}

fs::path Migration::vorlagenkopie(const std::string& rel) {
    // Creates the driver if there is none yet, so templates must be written before the first call.
    return platform::resolve(dbupdate::dateisystempfad(treiber().pfadVorlage(rel)));
}

}  // namespace migration
