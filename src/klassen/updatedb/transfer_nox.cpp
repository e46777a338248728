// Steps for a set of another installation of this application: the
// conversions of the update that the set's release may lack, in the
// update's order, without the backup, the journal merge, the settings
// tables of the receiving clinic and the letter templates.
#include "klassen/updatedb/transfer_nox.h"

namespace {

// The rows run from top to bottom, and the number is what a failure reports as its line, so it
// should stay unique and match the position: inserting a row means renumbering those after it. The
// operation name alone does not identify a step, as check_basal stands at 21 for basalb and at 22
// for basale. The lambdas must not capture anything, since each is stored as a plain function
// pointer; whatever a step needs has to come through u. Step 8 is called on the transfer object
// itself, the others on its driver.
const transfer_update::Schritt schritte[] = {
    { 1, "renameanrede", [](transfer_update& u) { u.treiber().renameanrede(); }},
    { 2, "felderumbenennen", [](transfer_update& u) { u.treiber().felderumbenennen(); }},
    { 3, "updfiles", [](transfer_update& u) { u.treiber().updfiles(); }},
    { 4, "updateanrede", [](transfer_update& u) { u.treiber().updateanrede(); }},
    { 5, "c_pep", [](transfer_update& u) { u.treiber().c_pep(); }},
    { 6, "medikat_2", [](transfer_update& u) { u.treiber().medikat_2(); }},
    { 7, "updatediabetik", [](transfer_update& u) { u.treiber().updatediabetik(); }},
    { 8, "aktualisiereDiction", [](transfer_update& u) { u.aktualisiereDiction(); }},
    { 9, "korrigieredoppelteeinheiten", [](transfer_update& u) { u.treiber().korrigieredoppelteeinheiten(); }},
    {10, "systemtabellen", [](transfer_update& u) { u.treiber().systemtabellen("einheitdef"); }},
    {11, "korrigiereeinheitencholesterin", [](transfer_update& u) { u.treiber().korrigiereeinheitencholesterin(); }},
    {12, "cholest", [](transfer_update& u) { u.treiber().cholest(); }},
    {13, "updategehirn", [](transfer_update& u) { u.treiber().updategehirn(); }},
    {14, "keineinsulinempfehlung", [](transfer_update& u) { u.treiber().keineinsulinempfehlung(); }},
    {15, "ersetzecgms", [](transfer_update& u) { u.treiber().ersetzecgms(); }},
    {16, "copy_aerzte", [](transfer_update& u) { u.treiber().copy_aerzte(); }},
    {17, "updateverwandte", [](transfer_update& u) { u.treiber().updateverwandte(); }},
    {18, "check_stat3", [](transfer_update& u) { u.treiber().check_stat3(); }},
    {19, "check_wbf", [](transfer_update& u) { u.treiber().check_wbf(); }},
    {20, "aufdat_to_untdat", [](transfer_update& u) { u.treiber().aufdat_to_untdat(); }},
    {21, "check_basal", [](transfer_update& u) { u.treiber().check_basal("basalb"); }},
    {22, "check_basal", [](transfer_update& u) { u.treiber().check_basal("basale"); }},
    {23, "copyherzergo", [](transfer_update& u) { u.treiber().copyherzergo(); }},
    {24, "amb2stat", [](transfer_update& u) { u.treiber().amb2stat(); }},
    {25, "statgrund", [](transfer_update& u) { u.treiber().statgrund(); }},
    {26, "verl2toverl", [](transfer_update& u) { u.treiber().verl2toverl(); }},
    {27, "verlauf_weitereunters", [](transfer_update& u) { u.treiber().verlauf_weitereunters(); }},
    {28, "uebernahmefussuntersuchung", [](transfer_update& u) { u.treiber().uebernahmefussuntersuchung(); }},
    {29, "uebernahmegradbehinderung", [](transfer_update& u) { u.treiber().uebernahmegradbehinderung(); }},
    {30, "uebernahmemitbetreuung", [](transfer_update& u) { u.treiber().uebernahmemitbetreuung(); }},
    {31, "medikat_1", [](transfer_update& u) { u.treiber().medikat_1(); }},
    {32, "renamefield", [](transfer_update& u) { u.treiber().renamefield("verlauf", "med_repa", "med_glin"); }},
    {33, "updateverlauf", [](transfer_update& u) { u.treiber().updateverlauf(); }},
    {34, "berechneinjektionen", [](transfer_update& u) { u.treiber().berechneinjektionen(); }},
    {35, "update_artinsulin", [](transfer_update& u) { u.treiber().update_artinsulin(); }},
    {36, "updateinsulinkumulativ", [](transfer_update& u) { u.treiber().updateinsulinkumulativ(); }},
    {37, "updatemedikation", [](transfer_update& u) { u.treiber().updatemedikation(); }},
    {38, "updatepumpe", [](transfer_update& u) { u.treiber().updatepumpe(); }},
    {39, "updateict", [](transfer_update& u) { u.treiber().updateict(); }},
    {40, "updateinsulinfrei", [](transfer_update& u) { u.treiber().updateinsulinfrei(); }},
    {41, "updateinsulinverlauf", [](transfer_update& u) { u.treiber().updateinsulinverlauf(); }},
    {42, "updateinsulintechnikfelder", [](transfer_update& u) { u.treiber().updateinsulintechnikfelder(); }},
    {43, "updateaugenbefund", [](transfer_update& u) { u.treiber().updateaugenbefund(); }},
    {44, "updateschwangerschaft", [](transfer_update& u) { u.treiber().updateschwangerschaft(); }},
    {45, "updateschulung", [](transfer_update& u) { u.treiber().updateschulung(); }},
    {46, "updateblutdrucklang", [](transfer_update& u) { u.treiber().updateblutdrucklang(); }},
    {47, "updatecoping", [](transfer_update& u) { u.treiber().updatecoping(); }},
    {48, "updatekostentraeger", [](transfer_update& u) { u.treiber().updatekostentraeger(); }},
    {49, "updatepsychsoz", [](transfer_update& u) { u.treiber().updatepsychsoz(); }},
    {50, "updatefotodoku", [](transfer_update& u) { u.treiber().updatefotodoku(); }},
    {51, "schreibfehleraid", [](transfer_update& u) { u.treiber().schreibfehleraid(); }},
    {52, "ueberahmefreiefelder", [](transfer_update& u) { u.treiber().ueberahmefreiefelder(); }},
    {53, "uebernehmelaborwerte", [](transfer_update& u) { u.treiber().uebernehmelaborwerte(); }},
    {54, "bereinigeKeineSchulung", [](transfer_update& u) { u.treiber().bereinigeKeineSchulung(); }},
    {55, "indexreorganisation", [](transfer_update& u) { u.treiber().indexreorganisation("cgms\\*.dbf", u.treiber().holeVerzeichnisBearbeitungDaten(), true); }},
    {56, "updatecgmsmesswerteinzeltabellen", [](transfer_update& u) { u.treiber().updatecgmsmesswerteinzeltabellen(); }},
    {57, "cgmstabellenwertnachweisgrenze", [](transfer_update& u) { u.treiber().cgmstabellenwertnachweisgrenze(); }},
    {58, "cgmstabellenduplikateentfernen", [](transfer_update& u) { u.treiber().cgmstabellenduplikateentfernen(); }},
};

}  // namespace

// The set's tables are opened with the key stored under the name tabelle, where transfer_lyr asks
// for tabelle_lyr. Choosing the key by transfer class keeps the step list free of it: both
// variants can call the same driver conversions, whichever application the set came from.
std::string transfer_nox::erstelleKodierung() {
    return treiber().holeSchluessel(schluesselname::tabelle);
}

// Hands over the whole list; its length follows from the array, so a new row needs no count
// changed elsewhere. A step that throws ends the run: if 33 fails, 34 to 58 are not started, and
// nothing here undoes what 1 to 32 have done. All nine steps of transfer_lyr also occur in this
// list in the same relative order but under other numbers, updateverlauf being 8 there and 33
// here, so a reported number can be read only together with the transfer variant. A change to one
// of those shared conversions affects both variants.
void transfer_nox::starteUpdate() { fuehreSchritteAus(schritte); }
