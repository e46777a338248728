/*
 * Builds tables for tests and turns them back into plain strings, so that whole folders can be
 * compared with ordinary map equality. One path reads through the xbase engine: a record becomes a
 * map of texts, a table a list of those, a folder a map keyed by relative path. Two such states
 * can be normalised for randomly named sensor tables and then reduced to a short difference
 * report. The other path asks outside programs, a Python script and dbftool, about the same table,
 * so a mistake in the engine cannot confirm itself.
 */
#include "support/tabellen.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <set>
#include <sstream>

#include "platform/paths.h"
#include "support/test_support.h"
#include "xbase/table.h"

namespace fixture {

using namespace xbase;

void tabelle(const fs::path& dbf, const std::vector<FieldDef>& felder, const std::vector<Zeile>& zeilen) {
    fs::create_directories(dbf.parent_path());
    Table t = Table::create(dbf, TableDef{.fields = felder});
    for (const Zeile& zeile : zeilen) {
        // The deletion mark is split off from the real values, because append should see only
        // fields the table has.
        Zeile werte;
        bool geloescht = false;
        for (const auto& [name, wert] : zeile) {
            if (name == "_geloescht") geloescht = wert.logical();
            else werte.emplace_back(name, wert);
        }
        Record satz = t.append(werte);
        // A record can only be marked once it exists, so the mark follows the append.
        if (geloescht) satz.remove();
    }
}

namespace {

std::string wertText(const Record& r, const FieldDef& f) {
    // A blank field gives "" before its type is looked at, so an unset logical does not turn into
    // "F". Memos skip this shortcut and are always read through memo().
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
        // Six significant digits without trailing zeros: 7.50 gives "7.5" and 1234567 gives
        // "1.23457e+06". Numbers that differ only beyond the sixth digit therefore compare equal.
        std::snprintf(b, sizeof b, "%.6g", r.number(f.name));
        return b;
    }
    return r.text(f.name);
}

std::string zeige(const Satz& s) {
    std::string t;
    for (const auto& [k, v] : s) t += k + "=" + v + " ";
    return t;
}

// Changes only a to z; all other bytes, such as umlauts in a code page, stay as they are and no
// locale is involved.
std::string gross(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return text;
}

}  // namespace

std::vector<Satz> lese(const fs::path& dbf) {
    std::vector<Satz> saetze;
    Table t = Table::open(dbf, {.without_missing_index = true});
    for (Record r : t.records()) {
        Satz s;
        for (const FieldDef& f : t.fields()) s[platform::lower(f.name)] = wertText(r, f);
        // The extra key makes a deleted record unequal to a live one with the same values.
        if (r.deleted()) s["*"] = "deleted";
        saetze.push_back(std::move(s));
    }
    return saetze;
}

std::map<std::string, std::vector<Satz>> tabellenstand(const fs::path& ordner) {
    std::map<std::string, std::vector<Satz>> stand;
    for (const auto& e : fs::recursive_directory_iterator(ordner)) {
        if (!e.is_regular_file() || !platform::iequals(e.path().extension().string(), ".dbf")) continue;
        // Paths relative to the folder, with forward slashes, let states from two different root
        // folders be compared key by key.
        stand[e.path().lexically_relative(ordner).generic_string()] = lese(e.path());
    }
    return stand;
}

// Takes the state by value because it blanks names in it and moves the records out. Two passes are
// needed: "cgms/..." sorts before "cgmszuord.dbf", so a single pass would meet the sensor tables
// before their mapping is known.
std::map<std::string, std::vector<Satz>> sensortabellenJePatient(std::map<std::string, std::vector<Satz>> stand) {
    std::map<std::string, std::vector<Satz>> ergebnis;
    std::map<std::string, std::string> patientJeTabelle;   // "prefix/cgms/name.dbf" (lower case) -> new key
    for (auto& [rel, saetze] : stand) {
        if (!platform::iequals(fs::path(rel).filename().string(), "cgmszuord.dbf")) continue;
        // Cuts the 13 characters of the file name, whatever their case: "x/cgmszuord.dbf" leaves
        // "x/". With dateiname "ab1" and pat_nr "7", the table "x/cgms/ab1.dbf" is then filed
        // under "x/cgms/7".
        const std::string prefix = rel.substr(0, rel.size() - std::string("cgmszuord.dbf").size());
        for (Satz& s : saetze) {
            patientJeTabelle[platform::lower(prefix + "cgms/" + s["dateiname"] + ".dbf")] = prefix + "cgms/" + s["pat_nr"];
            s["dateiname"] = "";
        }
    }
    for (auto& [rel, saetze] : stand) {
        auto it = patientJeTabelle.find(platform::lower(rel));
        // Tables without a mapping entry keep their own path as key.
        ergebnis[it == patientJeTabelle.end() ? rel : it->second] = std::move(saetze);
    }
    return ergebnis;
}

std::string unterschiede(const std::map<std::string, std::vector<Satz>>& a,
                         const std::map<std::string, std::vector<Satz>>& b) {
    std::string bericht;
    std::set<std::string> namen;
    for (const auto& [k, v] : a) namen.insert(k);
    for (const auto& [k, v] : b) namen.insert(k);
    // Walks the union of both name sets, so a table present on one side only is reported too.
    for (const std::string& n : namen) {
        auto ia = a.find(n), ib = b.find(n);
        if (ia == a.end() || ib == b.end()) {
            bericht += n + (ia == a.end() ? ": only in the second\n" : ": only in the first\n");
            continue;
        }
        if (ia->second == ib->second) continue;
        bericht += n + ": " + std::to_string(ia->second.size()) + " / " + std::to_string(ib->second.size()) + " records";
        // Compares the common length only. If one list merely continues the other, no record is
        // shown and the two counts carry the difference.
        for (size_t i = 0; i < std::min(ia->second.size(), ib->second.size()); ++i)
            if (ia->second[i] != ib->second[i]) {
                // Record numbers in the report start at 1.
                bericht += "; record " + std::to_string(i + 1) + ": " + zeige(ia->second[i]) + " | " + zeige(ib->second[i]);
                break;
            }
        bericht += "\n";
    }
    return bericht;
}

std::map<std::string, std::string> dateistand(const fs::path& ordner) {
    std::map<std::string, std::string> stand;
    for (const auto& e : fs::recursive_directory_iterator(ordner))
        if (e.is_regular_file())
            stand[e.path().lexically_relative(ordner).generic_string()] = testsupport::read_file(e.path());
    return stand;
}

std::vector<std::string> struktur(const fs::path& dbf) {
    Table t = Table::open(dbf);
    std::vector<std::string> out;
    for (const auto& f : t.fields()) {
        // Decimals are added only when there are some: "BETRAG N 8,2", but "NAME C 10".
        std::string zeile = gross(f.name) + " " + f.type + " " + std::to_string(f.length);
        if (f.decimals) zeile += "," + std::to_string(f.decimals);
        out.push_back(zeile);
    }
    return out;
}

std::vector<std::string> feldnamen(const fs::path& dbf) {
    Table t = Table::open(dbf);
    std::vector<std::string> out;
    for (const auto& f : t.fields()) out.push_back(gross(f.name));
    return out;
}

std::vector<std::string> pythonLiest(const fs::path& dbf) {
    // The output is split into lines again below, so line breaks inside values have to be escaped
    // here to keep one record on one line.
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
    // A non-fatal check: the test is marked as failed, yet the lines printed so far are still
    // returned.
    EXPECT_EQ(r.exit_code, 0) << r.err;
    std::vector<std::string> zeilen;
    std::istringstream in(r.out);
    for (std::string z; std::getline(in, z);) zeilen.push_back(z);
    return zeilen;
}

std::vector<Satz> pythonSaetze(const fs::path& dbf) {
    std::vector<Satz> saetze;
    for (const std::string& zeile : pythonLiest(dbf)) {
        if (zeile.starts_with("*")) continue;
        Satz s;
        // Cuts the line at each "|" and each piece at its first "=", so "a=1|b=x=y" gives a as "1"
        // and b as "x=y". At the last piece ende is the line's length, and anfang moves past it to
        // end the loop.
        for (size_t anfang = 0; anfang <= zeile.size();) {
            size_t ende = zeile.find('|', anfang);
            if (ende == std::string::npos) ende = zeile.size();
            const std::string paar = zeile.substr(anfang, ende - anfang);
            const size_t gleich = paar.find('=');
            if (gleich != std::string::npos) s[paar.substr(0, gleich)] = paar.substr(gleich + 1);
            anfang = ende + 1;
        }
        saetze.push_back(std::move(s));
    }
    return saetze;
}

std::string pruefe(const fs::path& dbf) {
    auto r = testsupport::run({testsupport::bin("dbftool").string(), "check", dbf.string()});
    // A program that could not be started has exit code -1 and a message in err, so it does not
    // pass as a fine table.
    return r.exit_code == 0 ? "" : r.out + r.err;
}

}  // namespace fixture
