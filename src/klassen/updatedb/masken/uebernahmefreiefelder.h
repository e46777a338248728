// The four free value fields of older releases, whose meaning each clinic
// chose by a caption, carried as text lines "caption: value" into the
// free-text fields of the visit records (wbf_a1, wbf_a2). A medication flag
// whose caption names L-thyroxine goes to the thyroid medication fields.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "xbase/date.h"
#include "xbase/table.h"

class dbupdate;

class uebernahmefreiefelder {
public:
    explicit uebernahmefreiefelder(dbupdate& d);

    void uebernahme();
    // Transfer sets whose captions are missing: the values without a
    // caption are emptied, as the receiving clinic cannot tell what they mean.
    void leereFelder();

    std::string ersetzeLaborwert(const xbase::Record& quelle, std::string_view feld, xbase::Date datum);
    std::string ersetzeJaNein(const xbase::Record& quelle, std::string_view feld, xbase::Date datum);
    static std::string erstellebeschriftungfreifeld(std::string_view beschriftung, std::string_view erweiterung);
    std::string ladefeldnameeinheit(std::string_view feld);
    bool uebernehmeMedikation(std::string_view beschriftung);
    bool uebernehmeMedikationLThyrox(std::string_view beschriftung);

    dbupdate& odbupdate;

private:
    struct Freifeld;
    static const std::vector<Freifeld>& freifelder();
    // The caption of a row, or "" when its settings table is missing.
    std::string beschriftung(const Freifeld& zeile);
    bool beschriftungsquelleVorhanden(const Freifeld& zeile);
    void uebertrage(const Freifeld& zeile, const std::string& beschriftung);
    void meldeZuLang(const xbase::Record& besuch, const Freifeld& zeile, const std::string& eintrag);
    void leere(const Freifeld& zeile);
    // The live visits of every patient in date order, read once for all rows.
    struct Besuche;
    const Besuche& besuche(xbase::Table& verlauf);
    std::shared_ptr<const Besuche> besuche_;
};

// The text to store in a free-text field: `text` when it holds `zeile`
// already, else `text` with `zeile` as a line of its own.
std::string freitext_hinzu(std::string_view text, std::string_view zeile);
