#include "klassen/updatedb/klinisch/penflags.h"

#include <string>
#include <string_view>

#include "klassen/updatedb/dbupdate.h"
#include "xbase/codepage.h"
#include "xbase/field.h"

namespace klinisch {

namespace {

// The value that the write of `neu` gives a field, if it writes it.
const xbase::Value* imSchreiben(const xbase::NamedValues& neu, std::string_view feld) {
    for (const auto& [name, wert] : neu)
        if (xbase::same_name(name, feld)) return &wert;
    return nullptr;
}

// The value of a field as it will be after the write of `neu`.
std::string textNachSchreiben(const xbase::Record& besuch, const xbase::NamedValues& neu, std::string_view feld) {
    const xbase::Value* wert = imSchreiben(neu, feld);
    return wert ? wert->text() : besuch.str(feld);
}

bool gesetztNachSchreiben(const xbase::Record& besuch, const xbase::NamedValues& neu, std::string_view feld) {
    const xbase::Value* wert = imSchreiben(neu, feld);
    return wert ? wert->logical() : besuch.logical(feld);
}

void penflags(const xbase::Record& besuch, xbase::NamedValues& neu, bool nurGeschriebeneTexte) {
    static const std::pair<const char*, const char*> seiten[] = {{"bish_pen", "pen_b"}, {"emth_pen", "pen_e"}};
    for (const auto& [text, flag] : seiten) {
        if (nurGeschriebeneTexte && !imSchreiben(neu, text)) continue;
        if (!besuch.table().has_field(text) || !besuch.table().has_field(flag)) continue;
        if (xbase::lower_1252(alltrim(textNachSchreiben(besuch, neu, text))) == "j" &&
            !gesetztNachSchreiben(besuch, neu, flag))
            neu.emplace_back(flag, true);
    }
}

}  // namespace

void penflagsDazu(const xbase::Record& besuch, xbase::NamedValues& neu) { penflags(besuch, neu, false); }

void penflagsDerGeschriebenenTexte(const xbase::Record& besuch, xbase::NamedValues& neu) {
    penflags(besuch, neu, true);
}

}  // namespace klinisch
