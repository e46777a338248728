#include "klassen/updatedb/klinisch/penflags.h"

#include <string>
#include <string_view>

#include "xbase/blanks.h"
#include "xbase/field.h"

namespace klinisch {

namespace {

const std::pair<const char*, const char*> seiten[] = {{"bish_pen", "pen_b"}, {"emth_pen", "pen_e"}};

// A pen text saying that a pen is in use: "j" in either case, blanks
// around it ignored.
bool sagtPen(std::string_view text) {
    const std::string_view t = xbase::trim_blanks(text);
    return t.size() == 1 && (t[0] == 'j' || t[0] == 'J');
}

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
    for (const auto& [text, flag] : seiten) {
        if (nurGeschriebeneTexte && !imSchreiben(neu, text)) continue;
        if (!besuch.table().has_field(text) || !besuch.table().has_field(flag)) continue;
        if (sagtPen(textNachSchreiben(besuch, neu, text)) &&
            !gesetztNachSchreiben(besuch, neu, flag))
            neu.emplace_back(flag, true);
    }
}

}  // namespace

void penflagsDazu(const xbase::Record& besuch, xbase::NamedValues& neu) { penflags(besuch, neu, false); }

void penflagsDerGeschriebenenTexte(const xbase::Record& besuch, xbase::NamedValues& neu) {
    penflags(besuch, neu, true);
}

Penflags::Penflags(const xbase::Table& besuche) {
    for (const auto& [text, flag] : seiten) {
        const auto t = besuche.find_field(text), f = besuche.find_field(flag);
        if (t && f) seiten_.emplace_back(*t, *f);
    }
}

void Penflags::dazu(const xbase::RecordFields& felder, std::string_view besuch, xbase::RecordFields::Values& neu) const {
    for (const auto& [text, flag] : seiten_)
        if (sagtPen(felder.text(besuch, text)) && !felder.logical(besuch, flag))
            neu.emplace_back(flag, true);
}

}  // namespace klinisch
