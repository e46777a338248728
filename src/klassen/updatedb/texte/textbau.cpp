// Text modules (system\textbau): ids and the context field for modules of
// older releases, and the COVID-19 modules for clinics in German-speaking
// countries.
#include <algorithm>
#include <filesystem>
#include <string>

#include "klassen/updatedb/dbupdate.h"
#include "klassen/updatedb/dbupdate_systemtabellen.h"
#include "platform/files.h"
#include "xbase/codepage.h"
#include "xbase/scratch_table.h"

namespace systemtabellen_intern {

// The merge gives the table the release's structure, context field
// included; whether the clinic's modules had one is noted for textbau_2,
// which gives modules of older releases their context.
void fuelleTextbau(Zusammenfuehrung& z) {
    z.d._textbauOhneKontext = z.klinikVorhanden() && !z.klinik().has_field("kontext");
    z.klinikAnhaengen();
}

}  // namespace systemtabellen_intern

namespace {

const char* const textbau = "system\\textbau";

bool hatTextfeld(const xbase::Table& t, std::string_view name) {
    const auto feld = t.find_field(name);
    return feld && t.fields()[*feld].is_text();
}

double hoechsteId(xbase::Table& t, std::string_view feld) {
    double hoechste = 0;
    for (xbase::Record r : t.records())
        if (!r.deleted()) hoechste = std::max(hoechste, r.number(feld));
    return hoechste;
}

// Modules of an older release have no ids: each gets its record number.
// A clinic of the international network keeps none of them.
void vergibIds(xbase::Table& t, bool zsweet) {
    if (hoechsteId(t, "tb_id") > 0) return;
    if (zsweet)
        for (xbase::Record r : t.records()) r.remove();
    for (xbase::Record r : t.records()) r.set("tb_id", xbase::Value(r.recno()));
}

}  // namespace

void dbupdate::textbau_2() {
    erstellebenachrichtigung("wbInstUpdateDatenbankTextBau", _nachricht);
    bool neuAufbauen = _textbauOhneKontext;
    _textbauOhneKontext = false;
    {
        auto module = oeffneDaten(textbau, xbase::OpenMode::Exclusive);
        vergibIds(module, getdict("zsweet").logical());
        neuAufbauen = neuAufbauen || !hatTextfeld(module, "kontext");
    }
    auto vorlage = oeffne(pfadVorlage("sysextra\\textbau.dbf"));
    if (!neuAufbauen || !hatTextfeld(vorlage, "kontext")) return;

    // The release's structure and rows, then the clinic's modules; every
    // module without a context is a general comment.
    const std::filesystem::path arbeit = echterPfad(holeVerzeichnisAusfuehrung() + "textbau\\textbau.dbf");
    std::filesystem::create_directories(arbeit.parent_path());
    xbase::ScratchTable neu(arbeit, vorlage.spec());
    neu.table().append_from(vorlage);
    {
        auto module = oeffneDaten(textbau, xbase::OpenMode::Exclusive);
        neu.table().append_from(module);
    }
    for (xbase::Record r : neu.table().records())
        if (alltrim(r.str("kontext")).empty()) r.set("kontext", xbase::Value("kommentar"));
    neu.table().copy_to(echterPfad(pfadDaten(textbau)));
}

namespace {

// The clinic's country is one of the German-speaking three.
bool deutschsprachig(const xbase::Value& land) {
    const std::string code = xbase::upper_1252(alltrim(land.text()));
    return code == "D" || code == "A" || code == "CH";
}

}  // namespace

void dbupdate::textbau_covid() {
    // Both wait without a journal entry: the clinic may still change them.
    if (getdict("zsweet").logical() || !deutschsprachig(getdict("land"))) return;
    einmalig("covid", [&] {
        erstellebenachrichtigung("wbInstUpdateDatenbankTextBau", _nachricht);
        auto maxpat = oeffneDaten("system\\maxpat");
        auto module = oeffneDaten(textbau);
        double id = std::max(hoechsteId(maxpat, "maxtbs"), hoechsteId(module, "tb_id"));
        for (const char* text : {"PCR positiv", "PCR negativ", "Antikörper-Test positiv", "Antikörper-Test negativ"}) {
            const std::string inhalt = "COVID-19 " + xbase::from_utf8(text);
            module.append({{"tb_id", xbase::Value(++id)}, {"inhalt", xbase::Value(inhalt)},
                           {"baustein", xbase::Value(inhalt.substr(0, 40))}, {"kontext", xbase::Value("wbf_a2")}});
        }
    });
}
