// A data directory of an older release with user-defined forms in the old
// layout: definitions and form tables at its top level, as the update finds
// them, and readers of what the update made of them.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "support/installation.h"

namespace maskentest {

namespace fs = std::filesystem;
using fixture::Zeile;

// One old control of em_formfelder.
struct Steuer {
    std::string tabelle, klasse, feldname;
    int pageno = 1, postop = 0, posleft = 0;
    std::string addinfo = {};
    int vk = 0, nk = 0;
};

// The standard fields of a form table.
std::vector<xbase::FieldDef> formfelder(std::vector<xbase::FieldDef> eigene);

class Praxis {
public:
    // A data directory daten\SIGNATUR of the clinic with that signature.
    explicit Praxis(std::string signatur = "KLIN");
    fs::path daten(const std::string& rel) const { return inst.root() / "daten" / signatur / rel; }
    // Definitions at the top level.
    void formen(const std::vector<std::pair<std::string, std::string>>& db_name);
    void steuerelemente(const std::vector<Steuer>& liste);
    // A form table at the top level, with an index on patient and date
    // unless `mitIndex` is false.
    void formtabelle(const std::string& name, const std::vector<xbase::FieldDef>& eigene,
                     const std::vector<Zeile>& saetze = {}, bool mitIndex = true);

    std::string signatur;
    fixture::Installation inst;
};

// The live records of a table as fixture::lese reads them (field in lower
// case -> value as text); records marked deleted left out.
using fixture::Satz;
std::vector<Satz> saetze(const fs::path& dbf);

// What keeps the converted forms from opening in the layout: an element
// whose form, tab or field is missing, a tab of another form, a cell
// outside its tab's grid, an id given twice. Empty when every form opens.
std::vector<std::string> layoutFehler(const fs::path& daten);

}  // namespace maskentest
