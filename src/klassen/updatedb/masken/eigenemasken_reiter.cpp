// The one-time conversion of the old form pages into tabs (em_reiterdef):
// each old page becomes a grid whose rows and columns are the distinct
// pixel positions of its controls; a form without a usable old definition
// is laid out from its table's structure, three columns of 20 fields to a
// tab. The grid cells and the generated controls go into em_formfelder,
// which the element conversion reads next.
#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "klassen/updatedb/masken/eigenemasken.h"
#include "klassen/updatedb/masken/formtabellen.h"

namespace {

using xbase::Value;
using Werte = xbase::NamedValues;

// em_formfelder with the grid columns the tab conversion fills; created
// when an older data directory has forms but no control table.
xbase::Table oeffneFormfelder(dbupdate& d) {
    const std::vector<xbase::FieldDef> raster = {xbase::numeric_field("em_reitid", 6),
                                                 xbase::numeric_field("nspalte", 6),
                                                 xbase::numeric_field("nzeile", 6)};
    if (!d.tabelleVorhanden(masken::formfelder)) {
        std::vector<xbase::FieldDef> felder = {
            xbase::char_field("tabelle", 30),  xbase::char_field("klasse", 30),
            xbase::char_field("beschrif", 60), xbase::char_field("feldname", 10),
            xbase::numeric_field("pageno", 3), xbase::numeric_field("vk", 3),
            xbase::numeric_field("nk", 2),     xbase::numeric_field("postop", 6),
            xbase::numeric_field("posleft", 6), xbase::memo_field("addinfo")};
        felder.insert(felder.end(), raster.begin(), raster.end());
        xbase::Table::create(dbupdate::echterPfad(d.pfadDaten(masken::formfelder)), {.fields = felder});
    }
    auto t = d.oeffneDaten(masken::formfelder, xbase::OpenMode::Exclusive);
    std::vector<xbase::FieldDef> fehlend;
    for (const xbase::FieldDef& f : raster)
        if (!t.has_field(f.name)) fehlend.push_back(f);
    if (!fehlend.empty()) t.add_fields(fehlend);
    return t;
}

void tabEinfuegen(xbase::Table& systemp, double id, int position, int spalten, int zeilen, double em_id) {
    systemp.append({{"emr_id", Value(id)},
                    {"reihfolg", Value(position)},
                    {"beschrift", Value("Reiter " + std::to_string(position))},
                    {"spalten", Value(spalten)},
                    {"zeilen", Value(zeilen)},
                    {"em_id", Value(em_id)}});
}

// The 1-based rank of `wert` among the distinct values of `werte`.
int rang(const std::set<double>& werte, double wert) {
    return static_cast<int>(std::distance(werte.begin(), werte.find(wert))) + 1;
}

bool istDatumsfeld(const xbase::Record& steuer) { return masken::vergleichsname(steuer.str("feldname")) == "auf_dat"; }

// Tabs from old pages: one per distinct (form, page), in that order.
void tabsAusSeiten(dbupdate& d, xbase::Table& systemp, xbase::Table& formfelder, masken::Zaehler& tabId) {
    std::map<std::pair<std::string, double>, std::vector<uint32_t>> seiten;
    for (const xbase::Record& steuer : formfelder.records())
        if (!steuer.deleted())
            seiten[{masken::vergleichsname(steuer.str("tabelle")), steuer.number("pageno")}].push_back(steuer.recno());
    const masken::Formkennungen formen(d);
    std::string form;
    int position = 0;
    for (const auto& [seite, zeilen] : seiten) {
        if (seite.first != form) {
            form = seite.first;
            position = 0;
        }
        const double id = tabId.naechster();
        ++position;
        std::set<double> oben, links;
        for (uint32_t n : zeilen) {
            xbase::Record steuer = formfelder.record(n);
            if (istDatumsfeld(steuer)) continue;
            oben.insert(steuer.number("postop"));
            links.insert(steuer.number("posleft"));
        }
        if (!oben.empty())
            tabEinfuegen(systemp, id, position, static_cast<int>(links.size()), static_cast<int>(oben.size()),
                         formen.id(form));
        for (uint32_t n : zeilen) {
            xbase::Record steuer = formfelder.record(n);
            if (istDatumsfeld(steuer))
                steuer.set("em_reitid", id);
            else
                steuer.set({{"em_reitid", Value(id)},
                            {"nspalte", Value(rang(links, steuer.number("posleft")))},
                            {"nzeile", Value(rang(oben, steuer.number("postop")))}});
        }
    }
}

// The control that a field of a form table gets in the generated layout:
// class, vk and nk by field type; no class for types no control shows.
std::optional<Werte> steuerelementFuer(const xbase::FieldDef& f) {
    using namespace xbase::ftype;
    switch (f.type) {
    case Character: return Werte{{"klasse", Value("nox.em_textfeld")}, {"vk", Value(f.length)}};
    case Numeric: case Float: case Double: case Integer: case Currency: {
        const int vk = f.decimals > 0 ? f.length - 1 - f.decimals : f.length;
        return Werte{{"klasse", Value("nox.em_zahlenfeld")}, {"vk", Value(vk)}, {"nk", Value(f.decimals)}};
    }
    case Date: case DateTime: return Werte{{"klasse", Value("nox.em_datebox")}};
    case Logical: return Werte{{"klasse", Value("nox.em_checkbox")}};
    case Memo: return Werte{{"klasse", Value("nox.em_editbox")}};
    default: return std::nullopt;
    }
}

// The layout of one form without tabs: fields top to bottom in columns of
// 20 rows, three columns to a tab.
class Aufbau {
public:
    Aufbau(xbase::Table& systemp, xbase::Table& formfelder, masken::Zaehler& tabId, std::string tabelle, double em_id)
        : systemp_(systemp), formfelder_(formfelder), tabId_(tabId), tabelle_(std::move(tabelle)), em_id_(em_id),
          id_(tabId.naechster()) {}

    void feld(const xbase::FieldDef& f) {
        ++zeile_;
        hoechste_ = std::max(hoechste_, zeile_);
        if (auto steuer = steuerelementFuer(f)) {
            const std::string name = masken::vergleichsname(f.name);
            Werte werte = {{"tabelle", Value(tabelle_)}, {"beschrif", Value(name)},
                                        {"feldname", Value(name)},    {"pageno", Value(nummer_)},
                                        {"em_reitid", Value(id_)},    {"nspalte", Value(spalte_)},
                                        {"nzeile", Value(zeile_)}};
            werte.insert(werte.end(), steuer->begin(), steuer->end());
            formfelder_.append(werte);
        }
        if (zeile_ < 20) return;
        zeile_ = 0;
        if (++spalte_ < 4) return;
        tabEinfuegen(systemp_, id_, nummer_, 4, hoechste_, em_id_);
        id_ = tabId_.naechster();
        ++nummer_;
        spalte_ = 1;
        hoechste_ = 0;
    }

    void abschliessen() { tabEinfuegen(systemp_, id_, nummer_, spalte_, hoechste_, em_id_); }

private:
    xbase::Table& systemp_;
    xbase::Table& formfelder_;
    masken::Zaehler& tabId_;
    std::string tabelle_;
    double em_id_;
    double id_;
    int nummer_ = 1, spalte_ = 1, zeile_ = 0, hoechste_ = 0;
};

// The standard fields of every form table are not laid out. The names are
// looked up as pieces of this text, as the form designer always did.
bool standardfeld(std::string_view name) {
    return std::string_view("name,vorname,auf_dat,signatur,pat_nr").find(masken::vergleichsname(name)) !=
           std::string_view::npos;
}

void formenOhneTabs(dbupdate& d, xbase::Table& systemp, xbase::Table& formfelder, masken::Zaehler& tabId) {
    std::set<double> mitTabs;
    for (const xbase::Record& tab : systemp.records())
        if (!tab.deleted()) mitTabs.insert(tab.number("em_id"));
    auto em_tabdef = d.oeffneDaten("system\\em_tabdef");
    for (const xbase::Record& form : em_tabdef.records()) {
        if (form.deleted() || mitTabs.contains(form.number("em_id"))) continue;
        const std::string name = alltrim(form.str("em_tab_nam"));
        const auto tabelle = masken::formtabelle(d, name);
        if (!tabelle) continue;
        auto daten = d.oeffneDaten(tabelle->name());
        Aufbau aufbau(systemp, formfelder, tabId, name, form.number("em_id"));
        for (const xbase::FieldDef& f : daten.fields())
            if (!standardfeld(f.name)) aufbau.feld(f);
        aufbau.abschliessen();
    }
}

}  // namespace

void dbupdate::uebernahme_definition_eigenemasken_reiter(xbase::Table& systemp) {
    if (!pruefe_uebernahme_altdaten_eigenemasken_notwendig(systemp)) return;
    masken::Zaehler maxemr(*this, "maxemr");
    auto formfelder = oeffneFormfelder(*this);
    tabsAusSeiten(*this, systemp, formfelder, maxemr);
    formenOhneTabs(*this, systemp, formfelder, maxemr);
    maxemr.speichern();
}
