#include "klinisch/umgebung.h"

#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "platform/paths.h"

namespace klinisch {

using namespace xbase;

void tabelle(const fs::path& dbf, const std::vector<FieldDef>& felder, const std::vector<Zeile>& zeilen) {
    fs::create_directories(dbf.parent_path());
    auto t = Table::create(dbf, {.fields = felder});
    for (const Zeile& zeile : zeilen) {
        Zeile werte;
        bool geloescht = false;
        for (const auto& [name, wert] : zeile) {
            if (name == "_geloescht") geloescht = wert.logical();
            else werte.emplace_back(name, wert);
        }
        auto satz = t.append(werte);
        if (geloescht) satz.remove();
    }
}

namespace {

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
        std::snprintf(b, sizeof b, "%.6g", r.number(f.name));
        return b;
    }
    return r.text(f.name);
}

}  // namespace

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

std::vector<std::string> pythonLiest(const fs::path& dbf) {
    static const char* skript = R"(
import sys, dbf, datetime
t = dbf.Table(sys.argv[1], codepage='cp1252')
t.open(dbf.READ_ONLY)
for rec in t:
    teile = []
    for name in t.field_names:
        v = rec[name]
        if isinstance(v, str): v = v.strip()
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

const std::vector<FieldDef>& einheitdefFelder() {
    static const std::vector<FieldDef> felder = {date_field("DATUM"),       char_field("PARAM", 10),
                                                 char_field("EINHEIT", 15), char_field("STELLEN", 8),
                                                 numeric_field("UG", 8, 2), numeric_field("OG", 8, 2),
                                                 char_field("SIGNATUR", 10)};
    return felder;
}

void einheitdef(const fs::path& dbf, const std::vector<Def>& zeilen) {
    std::vector<Zeile> z;
    for (const Def& d : zeilen)
        z.push_back({{"DATUM", d.datum}, {"PARAM", d.param}, {"EINHEIT", d.einheit}, {"STELLEN", d.stellen},
                     {"SIGNATUR", d.signatur}});
    tabelle(dbf, einheitdefFelder(), z);
}

Fall::Fall() {
    alt_cwd_ = fs::current_path();
    if (const char* t = std::getenv("TMPDIR")) {
        hatte_tmpdir_ = true;
        alt_tmpdir_ = t;
    }
    fs::create_directories(root() / "tmp");
    ::setenv("TMPDIR", (root() / "tmp").c_str(), 1);
    fs::create_directories(root() / "Update" / "daten" / "system");
    fs::create_directories(root() / "Update" / "sysextra");
    fs::create_directories(daten("system"));
    tabelle(daten("system/diction.dbf"), {char_field("SIGNATUR", 10)}, {{{"SIGNATUR", "KLINIK"}}});
    tabelle(daten("system/update_schritte.dbf"), {char_field("BEZ", 25)});
    fs::current_path(root());
}

Fall::~Fall() {
    treiber_.reset();
    fs::current_path(alt_cwd_);
    if (hatte_tmpdir_) ::setenv("TMPDIR", alt_tmpdir_.c_str(), 1);
    else ::unsetenv("TMPDIR");
}

dbupdate& Fall::treiber() {
    if (!treiber_) {
        treiber_ = std::make_unique<dbupdate>();
        treiber_->_signaturbearbeitung = "KLINIK\\";
        treiber_->_namequeue = "file:" + (root() / "nachrichten.txt").string();
        treiber_->startequeue();
        treiber_->importverzeichnisseermitteln(true);
    }
    return *treiber_;
}

std::vector<std::string> Fall::nachrichten() const {
    std::vector<std::string> liste;
    const fs::path datei = root() / "nachrichten.txt";
    if (!fs::exists(datei)) return liste;
    std::istringstream in(testsupport::read_file(datei));
    for (std::string z; std::getline(in, z);)
        if (!z.empty()) liste.push_back(z);
    return liste;
}

std::vector<std::string> Fall::journal() const {
    std::vector<std::string> eintraege;
    auto t = Table::open(daten("system/update_schritte.dbf"));
    for (Record r : t.records())
        if (!r.deleted()) eintraege.push_back(r.text("BEZ"));
    return eintraege;
}

}  // namespace klinisch
