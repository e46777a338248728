// Stored credentials brought to the forms the current release expects:
// user passwords become MD5 digests (pwhash), the settings flag for table
// encryption is set (cryptvar), and the proxy and e-mail settings that older
// releases stored under a fixed legacy cipher are decrypted and stored again
// in the current form (proxydaten_bearbeiten, entschluesseln), under a key
// derived once for the whole run.
//
// Keys come from the settings file; neither they nor any plain value ever
// reach a message, an error line or a log.
#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "klassen/updatedb/dbupdate.h"
#include "basis/fehler.h"
#include "prozeduren/strdecrypt.h"
#include "server/cipher.h"
#include "server/server.h"

namespace {

// Whether decrypted bytes are a text of code page 1252 followed by nothing
// but the NUL padding. A wrong key or a value that was never encrypted with
// this cipher gives bytes that fail this test (nearly always).
std::optional<std::string> alsText(std::string klar) {
    const auto ende = klar.find_last_not_of('\0');
    if (ende == std::string::npos) return std::nullopt;
    klar.resize(ende + 1);
    for (unsigned char c : klar) {
        const bool steuerzeichen = (c < 0x20 && c != '\t') || c == 0x7F;
        const bool unbelegt = c == 0x81 || c == 0x8D || c == 0x8F || c == 0x90 || c == 0x9D;
        if (steuerzeichen || unbelegt) return std::nullopt;
    }
    return klar;
}

// A stored value in the current form ends with a NUL character (blanks
// aside).
bool inAktuellerForm(const std::string& wert) {
    const auto nul = wert.rfind('\0');
    return nul != std::string::npos && nul + 1 >= alltrim(wert).size();
}

struct Zugangswert {
    const char* schluessel;   // key of the stored setting
    const char* beschriftung; // caption in messages
};

constexpr Zugangswert zugangswerte[] = {
    {"klinmail", "E-Mail"},
    {"proxy", "Proxy"},
    {"proxyport", "Proxy: Port"},
    {"proxyuser", "Proxy: User"},
    {"proxypassw", "Proxy: Passwort"},
};

}  // namespace

std::optional<std::string> dbupdate::entschluesseln(std::string_view cwert) {
    const std::string schluessel = holeSchluessel(schluesselname::proxy_alt);
    if (schluessel.size() != 32)
        throw fehler("the legacy proxy key (proxy_alt) of the settings file must have 32 characters",
                     fehlernummer::einstellung);
    const std::optional<std::string> chiffre = server::base64_decode(alltrim(cwert));
    if (!chiffre) return std::nullopt;
    const std::optional<std::string> klar = server::legacy_ecb_decrypt(*chiffre, schluessel);
    if (!klar) return std::nullopt;
    return alsText(*klar);
}

void dbupdate::proxydaten_bearbeiten() {
    const server::Datenserver srv = datenserver();
    struct Altwert {
        const Zugangswert& z;
        std::optional<std::string> klar;
    };
    std::vector<Altwert> altwerte;
    for (const Zugangswert& z : zugangswerte) {
        const std::string wert = srv.fetch_registry(z.schluessel);
        if (alltrim(wert).empty() || inAktuellerForm(wert)) continue;
        altwerte.push_back({z, entschluesseln(wert)});
    }
    // When not one value decrypts, the legacy key is wrong, not the values:
    // they stay as they are for a run with the right key.
    const bool keinerKlar = !altwerte.empty() &&
                            std::none_of(altwerte.begin(), altwerte.end(), [](const Altwert& a) { return a.klar.has_value(); });
    if (keinerKlar) {
        meldeUndWeiter(fehler(dateisystempfad(holeVerzeichnisBearbeitungDaten()) +
                                  ": no stored legacy proxy or e-mail value decrypts with the setting proxy_alt of " +
                                  _einstellungen.datei() + " [schluessel]; it is taken to be wrong and the values "
                                  "were left as they are",
                              fehlernummer::einstellung));
        return;
    }
    for (const Altwert& a : altwerte) {
        if (!a.klar) {
            erstellebenachrichtigung(std::string("wbFeldNichtEntschluesselt#") + a.z.beschriftung,
                                     _nachrichtparameter);
            srv.save_registry(a.z.schluessel, "");
            continue;
        }
        srv.save_registry(a.z.schluessel,
                          _speicherschluessel.encrypt(alltrim(*a.klar), holeSchluessel(schluesselname::speicher)));
    }
}

void dbupdate::pwhash() {
    const server::Datenserver srv = datenserver();
    auto login = oeffneDaten("system\\login");
    for (xbase::Record r : login.records()) {
        if (r.is_empty("passwd")) continue;
        const std::string digest = srv.md5sum(strdecrypt(alltrim(r.str("passwd"))));
        r.set("pwhash", digest);
        // Only a digest that the field holds whole replaces the password.
        if (alltrim(r.str("pwhash")) == digest) r.set("passwd", "");
    }
}

void dbupdate::cryptvar() {
    auto diction = oeffneDaten("system\\diction");
    if (diction.record_count() == 0) return;
    xbase::Record erster = diction.record(1);
    if (erster.is_blank("crypt")) erster.set("crypt", 1);
}
