// Steps for a set of the sibling application: field renames, the rebuild
// from the release templates, and the conversions of patients, units,
// visits and laboratory values.
#include "klassen/updatedb/transfer_lyr.h"

namespace {

const transfer_update::Schritt schritte[] = {
    {1, "felderumbenennen", [](transfer_update& u) { u.treiber().felderumbenennen(); }},
    {2, "updfiles", [](transfer_update& u) { u.treiber().updfiles(); }},
    {3, "updatediabetik", [](transfer_update& u) { u.treiber().updatediabetik(); }},
    {4, "korrigieredoppelteeinheiten", [](transfer_update& u) { u.treiber().korrigieredoppelteeinheiten(); }},
    {5, "systemtabellen", [](transfer_update& u) { u.treiber().systemtabellen("einheitdef"); }},
    {6, "check_wbf", [](transfer_update& u) { u.treiber().check_wbf(); }},
    {7, "renamefield", [](transfer_update& u) { u.treiber().renamefield("verlauf", "med_repa", "med_glin"); }},
    {8, "updateverlauf", [](transfer_update& u) { u.treiber().updateverlauf(); }},
    {9, "uebernehmelaborwerte", [](transfer_update& u) { u.treiber().uebernehmelaborwerte(); }},
};

}  // namespace

std::string transfer_lyr::erstelleKodierung() {
    return treiber().holeSchluessel(schluesselname::tabelle_lyr);
}

void transfer_lyr::starteUpdate() { fuehreSchritteAus(schritte); }
