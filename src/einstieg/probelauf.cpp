/*
 * Runs the update on a throwaway copy and reports the difference between two snapshots of it.
 * probelauf copies the installation, records table structures and journal entries, makes the copy
 * the current directory, runs aktualisiere there, records the same again and compares the two per
 * data directory. Two scope objects undo the directory change and remove the copy, also when an
 * exception passes through; their nesting matters, as the directory must be left before it is
 * deleted. alsText and alsJson only format the finished report and never look at the disk.
 */
#include "einstieg/probelauf.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <set>

#include "einstieg/noxupdate.h"
#include "platform/files.h"
#include "platform/json.h"
#include "platform/paths.h"
#include "xbase/codepage.h"
#include "xbase/field.h"
#include "xbase/table.h"

namespace {

namespace fs = std::filesystem;

// A new private folder of the system temporary folder, removed with all it
// holds when the run is over, however it ends.
class Probeinstallation {
public:
    // If creating the folder throws, the destructor does not run, so a folder this object did not
    // create is not deleted. The path is resolved only once the folder exists.
    Probeinstallation() : _winpfad(platform::temp_directory() + "noxpruefen_" + platform::unique_name()) {
        platform::create_private_directory(_winpfad);
        _pfad = platform::resolve(_winpfad);
    }
    // The error_code overload keeps a failed removal from throwing out of a destructor, which
    // would end the program.
    ~Probeinstallation() {
        std::error_code ec;
        fs::remove_all(_pfad, ec);
    }
    // A copy would delete the same folder a second time, possibly while the other object still
    // needs it.
    Probeinstallation(const Probeinstallation&) = delete;
    Probeinstallation& operator=(const Probeinstallation&) = delete;
    const fs::path& pfad() const { return _pfad; }

private:
    std::string _winpfad;
    fs::path _pfad;
};

// The current directory for the time of a scope.
class Arbeitsverzeichnis {
public:
    // The old directory is stored by the initialiser before the body changes it; the other order
    // would lose the way back.
    explicit Arbeitsverzeichnis(const fs::path& neu) : _vorher(fs::current_path()) { fs::current_path(neu); }
    ~Arbeitsverzeichnis() {
        std::error_code ec;
        fs::current_path(_vorher, ec);
    }
    Arbeitsverzeichnis(const Arbeitsverzeichnis&) = delete;
    Arbeitsverzeichnis& operator=(const Arbeitsverzeichnis&) = delete;

private:
    fs::path _vorher;
};

// What the update reads of an installation root. Symbolic links are not
// followed: what they point at is not the installation's.
void kopiereInstallation(const fs::path& von, const fs::path& nach) {
    // Each entry is optional. fehler.txt is not among them, so the lines found in the copy
    // afterwards all come from the dry run.
    for (const char* name : {"daten", "Update", "noxupdate.ini", "dbfenc"}) {
        const fs::path quelle = platform::resolve((von / name).string());
        std::error_code ec;
        // symlink_status looks at the link itself, not at its target. An entry that is itself a
        // link passes this test, but skip_symlinks then leaves it out of the copy.
        if (!fs::exists(fs::symlink_status(quelle, ec))) continue;
        // Without an error_code a failed copy throws, so the update never runs on an incomplete
        // copy.
        fs::copy(quelle, nach / quelle.filename(), fs::copy_options::recursive | fs::copy_options::skip_symlinks);
    }
}

// steady_clock does not jump when the system time is set, so a duration cannot become negative.
double sekundenSeit(std::chrono::steady_clock::time_point anfang) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - anfang).count();
}

std::string klein(const fs::path& p) { return platform::lower(platform::to_windows(p)); }

// The data directories below daten\ (relative, Windows form with trailing
// backslash): each folder with a settings table, and daten\ itself when it
// holds an older single data set.
std::map<std::string, fs::path> datenverzeichnisse(const fs::path& daten) {
    std::map<std::string, fs::path> liste;
    // This exact key is what stand later compares with to recognise the root data set.
    if (fs::exists(daten / "diabetik.dbf")) liste["daten\\"] = daten;
    // With the error_code a daten folder that cannot be opened gives an empty loop instead of an
    // exception.
    std::error_code ec;
    // daten\KLIN02 with its system\diction.dbf gets the key "daten\klin02\". Lower case lets the
    // snapshots before and after match whatever the spelling on disk.
    for (const auto& e : fs::directory_iterator(daten, ec))
        if (e.is_directory() && !e.is_symlink() && fs::exists(e.path() / "system" / "diction.dbf"))
            liste[platform::lower("daten\\" + e.path().filename().string() + "\\")] = e.path();
    return liste;
}

using Struktur = std::optional<std::vector<xbase::FieldDef>>;   // nullopt: not readable (encrypted)

// Every table below a data directory (its own sub-folders that are data
// directories aside), relative lower-case path -> fields.
std::map<std::string, Struktur> strukturen(const fs::path& verzeichnis, bool datenwurzel) {
    std::map<std::string, Struktur> tabellen;
    std::error_code ec;
    // Written with an explicit iterator because the body has to tell it not to descend into
    // certain folders, which a range-based loop cannot do.
    for (auto it = fs::recursive_directory_iterator(verzeichnis, ec); it != fs::recursive_directory_iterator(); ++it) {
        if (it->is_symlink()) {
            it.disable_recursion_pending();
            continue;
        }
        if (it->is_directory()) {
            // Depth 0 means a direct child of daten\. Such a folder has an entry of its own in
            // datenverzeichnisse, so descending here would report its tables twice.
            if (datenwurzel && it.depth() == 0 && fs::exists(it->path() / "system" / "diction.dbf"))
                it.disable_recursion_pending();
            continue;
        }
        if (!platform::iequals(it->path().extension().string(), ".dbf")) continue;
        // Stays nullopt when opening throws. The table is entered all the same, so that an
        // unreadable table is not mistaken for a missing one.
        Struktur felder;
        try {
            felder = xbase::Table::open(it->path(), {.without_missing_index = true}).fields();
        } catch (const std::exception&) {
        }
        tabellen[klein(it->path().lexically_relative(verzeichnis))] = felder;
    }
    return tabellen;
}

// Type N, length 8, 2 decimals gives "N 8,2"; without decimals the comma part is left out, as in
// "C 10". feldaenderungen also uses equality of these texts as equality of form, so everything
// that counts as a change must appear here.
std::string form(const xbase::FieldDef& f) {
    std::string s(1, f.type);
    s += " " + std::to_string(f.length);
    if (f.decimals) s += "," + std::to_string(f.decimals);
    return s;
}

// Names that differ in at most two letters at the same places, as a name
// with German letters differs from its plain spelling ("ZÖLIAKIE").
bool aehnlich(const std::string& a, const std::string& b) {
    // Places can only be compared one by one at equal length. With one byte per letter, "ZÖLIAKIE"
    // against "ZOLIAKIE" differs at one place and passes; three differences fail.
    if (a.size() != b.size()) return false;
    size_t anders = 0;
    for (size_t i = 0; i < a.size(); ++i) anders += a[i] != b[i];
    return anders <= 2;
}

// Field changes between two structures: same name with another form is
// "changed"; a dropped field that a new one of the same form replaces (at
// its place, or under a similar name) is "renamed"; the rest are "dropped"
// and "added". Names in UTF-8.
std::vector<Feldaenderung> feldaenderungen(const std::vector<xbase::FieldDef>& alt, const std::vector<xbase::FieldDef>& neu) {
    auto finde = [](const std::vector<xbase::FieldDef>& liste, const std::string& name) {
        return std::find_if(liste.begin(), liste.end(), [&](const xbase::FieldDef& f) { return xbase::same_name(f.name, name); });
    };
    // Candidates for a rename, held as pointers into neu. The place test below compares these
    // addresses with &neu[i], so the fields must not be copied.
    std::vector<const xbase::FieldDef*> hinzu;
    for (const xbase::FieldDef& n : neu)
        if (finde(alt, n.name) == alt.end()) hinzu.push_back(&n);
    std::vector<Feldaenderung> out;
    for (size_t i = 0; i < alt.size(); ++i) {
        const xbase::FieldDef& a = alt[i];
        const auto n = finde(neu, a.name);
        // A field found under its own name is settled here, even if it moved to another place; a
        // move alone is not reported.
        if (n != neu.end()) {
            if (form(*n) != form(a)) out.push_back({"changed", xbase::to_utf8(a.name), form(a), form(*n)});
            continue;
        }
        // Example: alt is A "C 10", B "N 5" and neu is A "C 10", X "N 5". B is missing from neu, i
        // is 1, and &neu[1] is X with the same form, so B counts as renamed to X. With X as "N 6"
        // it would be one dropped and one added field.
        const auto ersatz = std::find_if(hinzu.begin(), hinzu.end(), [&](const xbase::FieldDef* f) {
            return form(*f) == form(a) && ((i < neu.size() && &neu[i] == f) || aehnlich(f->name, a.name));
        });
        if (ersatz != hinzu.end()) {
            out.push_back({"renamed", xbase::to_utf8(a.name), form(a), xbase::to_utf8((*ersatz)->name) + " " + form(**ersatz)});
            // Taken out so that a new field replaces at most one old one and is not listed as
            // added as well. The iterator is invalid afterwards, so the entry above has to be
            // written first.
            hinzu.erase(ersatz);
        } else {
            out.push_back({"dropped", xbase::to_utf8(a.name), form(a), ""});
        }
    }
    // What no dropped field claimed is new, in the order of the new structure.
    for (const xbase::FieldDef* n : hinzu) out.push_back({"added", xbase::to_utf8(n->name), "", form(*n)});
    return out;
}

std::vector<Tabellenaenderung> tabellenaenderungen(const std::map<std::string, Struktur>& vorher,
                                                   const std::map<std::string, Struktur>& nachher) {
    std::vector<Tabellenaenderung> out;
    // Tables that cannot be read after the update get no entry here, because there are no fields
    // to compare. The maps are sorted, so the list is in name order, with the created tables
    // following at the end.
    for (const auto& [name, alt] : vorher) {
        const auto n = nachher.find(name);
        if (n == nachher.end()) {
            out.push_back({name, "removed", {}});
        } else if (!alt && n->second) {
            out.push_back({name, "unreadable before", {}});
        } else if (alt && n->second) {
            auto felder = feldaenderungen(*alt, *n->second);
            if (!felder.empty()) out.push_back({name, "restructured", std::move(felder)});
        }
    }
    for (const auto& [name, neu] : nachher)
        if (!vorher.contains(name)) out.push_back({name, "created", {}});
    return out;
}

// Returns the distinct, trimmed entries. A journal that cannot be opened or has no field bez gives
// an empty set, which makes every later entry count as new.
std::set<std::string> journal(const fs::path& verzeichnis) {
    std::set<std::string> eintraege;
    const fs::path tabelle = verzeichnis / "system" / "update_schritte.dbf";
    try {
        auto t = xbase::Table::open(platform::resolve(tabelle.string()), {.without_missing_index = true});
        if (!t.has_field("bez")) return eintraege;
        // Records marked as deleted are still in the table and have to be skipped explicitly.
        for (xbase::Record r : t.records())
            if (!r.deleted()) eintraege.insert(xbase::to_utf8(alltrim(r.text("bez"))));
    } catch (const std::exception&) {
    }
    return eintraege;
}

struct Stand {
    std::map<std::string, std::map<std::string, Struktur>> tabellen;   // by data directory
    std::map<std::string, std::set<std::string>> journal;
};

Stand stand(const fs::path& root) {
    Stand s;
    // Both maps get an entry for each directory, even an empty one; probelauf relies on this when
    // it calls journal.at with a key taken from tabellen.
    for (const auto& [v, pfad] : datenverzeichnisse(platform::resolve((root / "daten").string()))) {
        s.tabellen[v] = strukturen(pfad, v == "daten\\");
        s.journal[v] = journal(pfad);
    }
    return s;
}

// Splits at either line-end character and drops empty pieces. In "a\r\nb" the first piece ends at
// 1, the next starts and ends at 2 and is skipped, and "b" starts at 3. A missing file gives no
// lines.
std::vector<std::string> zeilenVon(const fs::path& datei) {
    std::vector<std::string> zeilen;
    if (!fs::exists(datei)) return zeilen;
    std::string text = platform::read_text(datei.string());
    size_t anfang = 0;
    while (anfang < text.size()) {
        size_t ende = text.find_first_of("\r\n", anfang);
        // The last line may lack a line end; it then runs to the end of the text.
        if (ende == std::string::npos) ende = text.size();
        if (ende > anfang) zeilen.push_back(text.substr(anfang, ende - anfang));
        anfang = ende + 1;
    }
    return zeilen;
}

}  // namespace

Probebericht probelauf(std::optional<std::string_view> schlange, std::optional<std::string_view> sprache) {
    Probebericht b;
    // Read before the directory changes, since the copy is taken from here.
    const fs::path root = fs::current_path();
    // Declared outside the block below, so the folder outlives the change of directory and is
    // removed only when the function returns or throws.
    const Probeinstallation probe;
    const auto anfang = std::chrono::steady_clock::now();
    kopiereInstallation(root, probe.pfad());
    b.sekundenKopie = sekundenSeit(anfang);

    // Taken outside both time measurements, so reading the structures counts neither as copying
    // nor as updating.
    const Stand vorher = stand(probe.pfad());
    {
        // From here to the end of the block relative paths lead into the copy. The driver is
        // declared after this object and is therefore destroyed first, while the copy is still the
        // current directory.
        const Arbeitsverzeichnis hier(probe.pfad());
        const auto start = std::chrono::steady_clock::now();
        dbupdate d;
        b.ohneFehler = aktualisiere(d, schlange, sprache);
        b.sekundenUpdate = sekundenSeit(start);
        // The entries are copied into the report because the driver ends with this block.
        for (const auto& s : d._schrittbilanz)
            if (s.saetze != xbase::ChangeCounts{}) b.schritte.push_back(s);
    }
    const Stand nachher = stand(probe.pfad());
    // Goes by the directories present after the update. One that appeared only during the run is
    // compared with an empty map, so all its tables are reported as created.
    for (const auto& [verzeichnis, tabellen] : nachher.tabellen) {
        Verzeichnisbericht v{verzeichnis, {}, {}};
        const auto alt = vorher.tabellen.find(verzeichnis);
        v.tabellen = tabellenaenderungen(alt == vorher.tabellen.end() ? std::map<std::string, Struktur>{} : alt->second,
                                         tabellen);
        // The conditional yields a temporary set, which the const reference keeps alive to the end
        // of this pass of the loop.
        const auto& journalVorher = vorher.journal.contains(verzeichnis) ? vorher.journal.at(verzeichnis) : std::set<std::string>{};
        for (const std::string& e : nachher.journal.at(verzeichnis))
            if (!journalVorher.contains(e)) v.journal.push_back(e);
        b.verzeichnisse.push_back(std::move(v));
    }
    // Has to be read before the return, which removes the folder with the file.
    b.fehler = zeilenVon(probe.pfad() / "fehler.txt");
    return b;
}

namespace {

std::string zahl(uint64_t n) { return std::to_string(n); }

std::string dauer(double s) {
    char puffer[32];
    std::snprintf(puffer, sizeof puffer, "%.2f s", s);
    return puffer;
}

// The result already includes its quotation marks, so the callers add none.
std::string json(std::string_view text) { return platform::json_string(text); }

// Builds a JSON array from what einzeln returns for each element, with commas only between them:
// "[]" for none, "[x,y]" for two. einzeln must return a std::string, or the addition to the comma
// does not compile.
template <class T, class F>
std::string liste(const std::vector<T>& elemente, F&& einzeln) {
    std::string out = "[";
    for (size_t i = 0; i < elemente.size(); ++i) out += (i ? "," : "") + einzeln(elemente[i]);
    return out + "]";
}

std::string utf8(std::string_view text) { return xbase::to_utf8(text); }

}  // namespace

std::string alsText(const Probebericht& b) {
    std::string out = "dry run of the update (the installation was not changed)\n";
    for (const Verzeichnisbericht& v : b.verzeichnisse) {
        out += "\n" + utf8(v.verzeichnis) + "\n";
        if (v.tabellen.empty()) out += "  tables: no structure changes\n";
        for (const Tabellenaenderung& t : v.tabellen) {
            out += "  " + t.art + ": " + t.tabelle + "\n";
            for (const Feldaenderung& f : t.felder) {
                out += "    " + f.art + " " + f.feld;
                // An added field has no earlier form and a dropped one no later form, so only one
                // of the two is shown; "renamed" and "changed" show both.
                if (f.art == "added") out += " (" + f.nachher + ")";
                else if (f.art == "dropped") out += " (" + f.vorher + ")";
                else out += " (" + f.vorher + " -> " + f.nachher + ")";
                out += "\n";
            }
        }
        out += "  journal entries written: " + (v.journal.empty() ? std::string("none") : std::string());
        for (size_t i = 0; i < v.journal.size(); ++i) out += (i ? ", " : "") + v.journal[i];
        out += "\n";
        out += "  records written by step (changed / appended / deleted):\n";
        // The steps of all directories are in one list, so each directory picks out its own. Case
        // is ignored because the directory names in the report are lower case.
        for (const auto& s : b.schritte)
            if (platform::iequals(s.verzeichnis, v.verzeichnis))
                out += "    " + std::to_string(s.nummer) + " " + s.operation + ": " + zahl(s.saetze.changed) + " / " +
                       zahl(s.saetze.appended) + " / " + zahl(s.saetze.deleted) + "\n";
    }
    out += "\nfailures: " + (b.fehler.empty() ? std::string("none") : std::to_string(b.fehler.size())) + "\n";
    for (const std::string& f : b.fehler) out += "  " + f + "\n";
    out += "\ncopying the installation: " + dauer(b.sekundenKopie) + "\n";
    out += "the update (what the real update is expected to take): " + dauer(b.sekundenUpdate) + "\n";
    return out;
}

std::string alsJson(const Probebericht& b) {
    std::string out = "{\"ohne_fehler\":" + std::string(b.ohneFehler ? "true" : "false");
    out += ",\"verzeichnisse\":" + liste(b.verzeichnisse, [&](const Verzeichnisbericht& v) {
        std::string e = "{\"verzeichnis\":" + json(utf8(v.verzeichnis));
        e += ",\"tabellen\":" + liste(v.tabellen, [](const Tabellenaenderung& t) {
            return "{\"tabelle\":" + json(t.tabelle) + ",\"art\":" + json(t.art) + ",\"felder\":" +
                   liste(t.felder, [](const Feldaenderung& f) {
                       return "{\"art\":" + json(f.art) + ",\"feld\":" + json(f.feld) + ",\"vorher\":" + json(f.vorher) +
                              ",\"nachher\":" + json(f.nachher) + "}";
                   }) +
                   "}";
        });
        e += ",\"journal\":" + liste(v.journal, [](const std::string& j) { return json(j); });
        // Filtered into a list of its own first, because liste sets the commas by index and cannot
        // skip elements.
        std::vector<dbupdate::Schrittbilanz> schritte;
        for (const auto& s : b.schritte)
            if (platform::iequals(s.verzeichnis, v.verzeichnis)) schritte.push_back(s);
        e += ",\"schritte\":" + liste(schritte, [](const dbupdate::Schrittbilanz& s) {
            return "{\"nummer\":" + std::to_string(s.nummer) + ",\"operation\":" + json(s.operation) +
                   ",\"geaendert\":" + zahl(s.saetze.changed) + ",\"angefuegt\":" + zahl(s.saetze.appended) +
                   ",\"geloescht\":" + zahl(s.saetze.deleted) + "}";
        });
        return e + "}";
    });
    out += ",\"fehler\":" + liste(b.fehler, [](const std::string& f) { return json(f); });
    // Written as plain numbers with six decimals, 3.5 as 3.500000, unlike the text report, which
    // rounds to two and adds the unit.
    out += ",\"sekunden_kopie\":" + std::to_string(b.sekundenKopie);
    out += ",\"sekunden_update\":" + std::to_string(b.sekundenUpdate);
    return out + "}\n";
}
