// The proxy and e-mail values of a run are stored under one key derived
// once for the run, however many values and data directories it converts.
#include <gtest/gtest.h>

#include <set>

#include "support/treiber.h"
#include "server/cipher.h"

namespace {

using namespace fixture;
using namespace xbase;

const std::vector<FieldDef> registryFelder = {char_field("ITEM", 20), char_field("VAL", 254)};

void altwerte(const Installation& inst) {
    tabelle(inst.klinik("system/registry.dbf"), registryFelder,
            {{{"ITEM", "klinmail"}, {"VAL", altesChiffrat("praxis@example.org")}},
             {{"ITEM", "proxy"}, {"VAL", altesChiffrat("proxy.praxis.de")}},
             {{"ITEM", "proxypassw"}, {"VAL", altesChiffrat("Geheim!42")}}});
}

// The salt of a stored value as read from its field.
std::string salzVon(std::string wert) {
    while (!wert.empty() && (wert.back() == ' ' || wert.back() == '\0')) wert.pop_back();
    return server::base64_decode(wert)->substr(1, server::kSaltSize);
}

TEST(Speicherschluessel, OneDerivationPerRun) {
    Installation inst(ohneVorlagen);
    altwerte(inst);
    Treiber d(inst);
    std::set<std::string> salze, werte;
    // Twice, as for two data directories of one run.
    for (int verzeichnis = 0; verzeichnis < 2; ++verzeichnis) {
        d->proxydaten_bearbeiten();
        for (const Satz& s : lese(inst.klinik("system/registry.dbf"))) {
            const std::string wert = s.at("val");
            EXPECT_TRUE(server::decrypt_stored_value(wert, kSpeicher).has_value()) << s.at("item");
            salze.insert(salzVon(wert));
            EXPECT_TRUE(werte.insert(wert).second) << "every value stored has bytes of its own";
        }
        altwerte(inst);
    }
    EXPECT_EQ(d->_speicherschluessel.derivations(), 1u);
    EXPECT_EQ(salze.size(), 1u);
}

}  // namespace
