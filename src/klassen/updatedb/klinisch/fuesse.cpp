// The visit record's flag for examined feet (fuse_unt), set where the
// vascular or foot findings of that visit hold anything.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "klassen/updatedb/dbupdate.h"
#include "klassen/updatedb/klinisch/besuchsart.h"
#include "klassen/updatedb/klinisch/tagessatz.h"
#include "xbase/codepage.h"
#include "xbase/index.h"

namespace {

const char* const gefaesstexte[] = {
    "puls_re",    "puls_li",    "bypass_re",  "bypass_li",  "ulk_geh_re", "ulk_geh_li", "ulk_ak_re",
    "ulk_ak_li",  "ampu_un_re", "ampu_un_li", "ampu_ob_re", "ampu_ob_li", "ampu_kn_re", "ampu_kn_li",
    "claudicati", "wagner_re",  "wagner_li",  "arthrop_re", "arthrop_li"};

const char* const fusszahlen[] = {
    "laesion",   "fuss_op",    "antibio",    "mrsa",       "schuhe",     "schuh_neu",  "versorgung",
    "pavk",      "ischaemie",  "pta_re",     "pta_li",     "femo_re",    "femo_li",    "popli_re",
    "popli_li",  "dorsa_re",   "dorsa_li",   "tibi_re",    "tibi_li",    "ruhe_re",    "ruhe_li",
    "ischae_re", "ischae_li",  "duplex_re",  "duplex_li",  "vbrach_re",  "vbrach_li",  "vpopli_re",
    "vpopli_li", "vdorsa_re",  "vdorsa_li",  "vtibi_re",   "vtibi_li",   "vfibu_re",   "vfibu_li",
    "dopl_re",   "dopl_li",    "dlcm_re",    "dlcm_li",    "cvi_art",    "cvi_re",     "cvi_li",
    "k_laesi",   "laesialter", "rezidiv",    "foto_re",    "foto_li",    "wh_stad_re", "wh_stad_li",
    "wagner_re", "wagner_li",  "p_re",       "p_li",       "e_re",       "e_li",       "d_re",
    "d_li",      "i_re",       "i_li",       "s_re",       "s_li",       "doap_re",    "doap_li",
    "sanders_re", "sanders_li", "levin_re",  "levin_li",   "deform",     "hallux_re",  "hallux_li",
    "zehen_re",  "zehen_li",   "pnp",        "asr_re",     "asr_li",     "psr_re",     "psr_li",
    "mfk1_re",   "mfk1_li",    "mfk5_re",    "mfk5_li",    "d1_re",      "d1_li"};

const char* const fusstexte[] = {
    "anti_text",  "vers_text",  "bypass_re",  "bypass_li",  "puls_sonst", "sbrach_re",  "sbrach_li",
    "spopli_re",  "spopli_li",  "sdorsa_re",  "sdorsa_li",  "stibi_re",   "stibi_li",   "sfibu_re",
    "sfibu_li",   "dopl_sonst", "pts_re",     "pts_li",     "laesi_ausl", "pfad_re",    "pfad_li",
    "d_sonst_re", "d_sonst_li", "vib_d1_re",  "vib_d1_li",  "vib_ma_re",  "vib_ma_li",  "vib_tib_re",
    "vib_tib_li", "neur_sonst", "diagnosen",  "laesi_text"};

// The positions of the fields of `namen` that the table has, in that order.
template <size_t N>
std::vector<size_t> vorhandeneFelder(const xbase::Table& tabelle, const char* const (&namen)[N]) {
    std::vector<size_t> felder;
    for (const char* name : namen)
        if (auto f = tabelle.find_field(name)) felder.push_back(*f);
    return felder;
}

// The texts of the fields, joined, without blanks.
std::string verbundenerText(const xbase::Record& befund, const std::vector<size_t>& felder) {
    std::string text;
    for (size_t f : felder)
        for (char c : befund.str(f))
            if (c != ' ') text += c;
    return text;
}

// A findings table with its visit tag and its fields, found once for every
// visit record that is checked.
class Befundtabelle {
public:
    explicit Befundtabelle(xbase::Table tabelle) : tabelle_(std::move(tabelle)) {}

    Befundtabelle(const Befundtabelle&) = delete;   // tage_ refers to tabelle_

    // The day's first record not marked deleted (the table's days read at
    // the first visit asked).
    std::optional<xbase::Record> desTages(const xbase::Record& besuch) {
        if (!tage_) tage_.emplace(tabelle_, besuch.table());
        return tage_->zu(besuch);
    }
    const xbase::Table& tabelle() const { return tabelle_; }

private:
    xbase::Table tabelle_;
    std::optional<klinisch::Tagessaetze> tage_;
};

class Gefaessbefunde : public Befundtabelle {
public:
    explicit Gefaessbefunde(xbase::Table vaskul)
        : Befundtabelle(std::move(vaskul)), texte_(vorhandeneFelder(tabelle(), gefaesstexte)),
          ratio_re_(klinisch::feld(tabelle(), "ratio_re")), ratio_li_(klinisch::feld(tabelle(), "ratio_li")) {}

    bool vorhanden(const xbase::Record& befund) const {
        std::string text = verbundenerText(befund, texte_);
        for (size_t p; (p = text.find("unbekannt")) != std::string::npos;) text.erase(p, 9);
        return !text.empty() || befund.number(ratio_re_) > 0 || befund.number(ratio_li_) > 0;
    }

private:
    std::vector<size_t> texte_;
    xbase::FieldRef ratio_re_, ratio_li_;
};

class Fussdokumentation : public Befundtabelle {
public:
    explicit Fussdokumentation(xbase::Table fussdoku)
        : Befundtabelle(std::move(fussdoku)), zahlen_(vorhandeneFelder(tabelle(), fusszahlen)),
          texte_(vorhandeneFelder(tabelle(), fusstexte)) {}

    bool vorhanden(const xbase::Record& befund) const {
        double summe = 0;
        for (size_t f : zahlen_) summe += befund.number(f);
        return summe > 0 || !verbundenerText(befund, texte_).empty();
    }

private:
    std::vector<size_t> zahlen_, texte_;
};

// The vascular and foot findings of the data directory, opened once for
// every visit record that is checked.
class Fussbefunde {
public:
    explicit Fussbefunde(dbupdate& d) {
        if (d.tabelleVorhanden("vaskul")) vaskul_.emplace(d.oeffneDaten("vaskul"));
        if (d.tabelleVorhanden("fussdoku")) fussdoku_.emplace(d.oeffneDaten("fussdoku"));
    }

    bool vorhanden(const xbase::Record& besuch) {
        return befundDesTages(vaskul_, besuch) || befundDesTages(fussdoku_, besuch);
    }

private:
    // The day's first record not marked deleted, checked by its table's rule.
    template <class Tabelle>
    static bool befundDesTages(std::optional<Tabelle>& tabelle, const xbase::Record& besuch) {
        if (!tabelle) return false;
        const auto befund = tabelle->desTages(besuch);
        return befund && tabelle->vorhanden(*befund);
    }

    std::optional<Gefaessbefunde> vaskul_;
    std::optional<Fussdokumentation> fussdoku_;
};

// The visit gets the flag when its day has vascular or foot findings; a
// call from elsewhere than the update does nothing.
void pruefefuesseuntersucht(std::string_view caufruf, xbase::Record besuch, Fussbefunde& befunde) {
    if (caufruf != "update") return;
    if (befunde.vorhanden(besuch)) besuch.set("fuse_unt", "j");
}

}  // namespace

void dbupdate::uebernahmefussuntersuchung() {
    auto verlauf = oeffneDaten("verlauf");
    Fussbefunde befunde(*this);
    const xbase::FieldRef fuse_unt = klinisch::feld(verlauf, "fuse_unt");
    for (xbase::Record besuch : verlauf.records()) {
        if (besuch.deleted()) continue;
        const std::string untersucht = xbase::lower_1252(alltrim(besuch.str(fuse_unt)));
        // Visit types of older releases count as what they become later in this update.
        const std::string art = klinisch::besuchsart(besuch);
        if ((untersucht.empty() || untersucht == "n") && (art == "A" || art == "S"))
            pruefefuesseuntersucht("update", besuch, befunde);
    }
}
