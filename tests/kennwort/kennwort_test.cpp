// Stored credentials: scrambled passwords become digests, legacy proxy and
// e-mail values are stored again in the current form, and undecryptable
// ones are reported by caption only.
#include <gtest/gtest.h>

#include <algorithm>

#include "support/treiber.h"
#include "prozeduren/strdecrypt.h"
#include "server/cipher.h"
#include "server/digest.h"

namespace {

using namespace fixture;
using namespace xbase;

// Builds the old stored form by adding each character's position, counted from 1, to its byte. The
// unsigned cast keeps bytes above 127 from entering the sum as negative numbers.
std::string verwuerfelt(const std::string& klar) {
    std::string s = klar;
    for (size_t i = 0; i < s.size(); ++i) s[i] = static_cast<char>(static_cast<unsigned char>(s[i]) + i + 1);
    return s;
}

TEST(Kennwort, StrdecryptReversesThePositionShift) {
    // Written out by hand so the check does not lean on verwuerfelt: 0x62-1, 0x64-2 and 0x66-3
    // give 0x61, 0x62 and 0x63, which is "abc".
    EXPECT_EQ(strdecrypt("\x62\x64\x66"), "abc");
    EXPECT_EQ(strdecrypt(""), "");
    EXPECT_EQ(strdecrypt(verwuerfelt("Geheim-99!")), "Geheim-99!");
}

TEST(Kennwort, LegacyValuesDecryptOrFail) {
    Installation inst(ohneVorlagen);
    fs::create_directories(inst.klinik("system"));
    Treiber d(inst);
    EXPECT_EQ(d->entschluesseln(altesChiffrat("proxy.praxis.de")), std::optional<std::string>("proxy.praxis.de"));
    // Sixteen characters fill a cipher block exactly, whereas the 15 above leave one byte over.
    // Neither may lose or gain a character at the end.
    EXPECT_EQ(d->entschluesseln(altesChiffrat("genau-sechzehn!!")), std::optional<std::string>("genau-sechzehn!!"));
    // Blanks around the stored text must be ignored, as a fixed-width character field pads its
    // values.
    EXPECT_EQ(d->entschluesseln("  " + altesChiffrat("8080") + "  "), std::optional<std::string>("8080"));
    const std::vector<std::string> ungueltig = {
        "",                                                            // nothing to decrypt
        "kein base64 !",                                               // not the stored text form
        server::base64_encode(std::string(15, 'x')),                   // no whole number of blocks
        altesChiffrat("proxy.praxis.de", "EinAndererSchluessel-0123456789A"),   // another key
        altesChiffrat(std::string(16, '\0')),                         // decrypts to no text
    };
    // Failure is nullopt and not an empty string, so a caller can tell it from a decrypted value.
    for (const std::string& w : ungueltig) EXPECT_EQ(d->entschluesseln(w), std::nullopt) << w;
}

const std::vector<FieldDef> registryFelder = {char_field("ITEM", 20), char_field("VAL", 254)};

// A missing item gives "<fehlt>", which keeps a lost record apart from a value that was emptied on
// purpose.
std::string wert(const Installation& inst, const std::string& item) {
    for (const Satz& s : lese(inst.klinik("system/registry.dbf")))
        if (s.at("item") == item) return s.at("val");
    return "<fehlt>";
}

TEST(Kennwort, ProxyValuesMoveToTheCurrentForm) {
    Installation inst(ohneVorlagen);
    const std::string aktuell = server::encrypt_stored_value("proxy.neu.de", kSpeicher);
    // One item per case: klinmail and proxypassw in the old form, proxy in the current one,
    // proxyport unreadable, proxyuser blank. Because two old values do decrypt, the port counts as
    // a single bad value and not as a sign of a wrong key.
    tabelle(inst.klinik("system/registry.dbf"), registryFelder,
            {{{"ITEM", "klinmail"}, {"VAL", altesChiffrat("praxis@example.org")}},
             {{"ITEM", "proxy"}, {"VAL", aktuell}},
             {{"ITEM", "proxyport"}, {"VAL", "nicht entschluesselbar"}},
             {{"ITEM", "proxyuser"}, {"VAL", "   "}},
             {{"ITEM", "proxypassw"}, {"VAL", altesChiffrat("Geheim!42")}}});
    {
        Treiber d(inst);
        d->proxydaten_bearbeiten();
        // Exactly one message: the blank user name is no failure, and the port is named by its
        // caption without the stored text.
        EXPECT_EQ(d.nachrichten(), (std::vector<Nachricht>{{"nachrichtparameter", "wbFeldNichtEntschluesselt#Proxy: Port"}}));
    }
    // Checked by decrypting, so the test does not depend on what the newly encrypted text looks
    // like.
    EXPECT_EQ(server::decrypt_stored_value(wert(inst, "klinmail"), kSpeicher), std::optional<std::string>("praxis@example.org"));
    EXPECT_EQ(server::decrypt_stored_value(wert(inst, "proxypassw"), kSpeicher), std::optional<std::string>("Geheim!42"));
    EXPECT_EQ(wert(inst, "proxy"), aktuell) << "a value in the current form stays as it is";
    EXPECT_EQ(wert(inst, "proxyport"), "");
    EXPECT_EQ(wert(inst, "proxyuser"), "");

    // A second run changes nothing and reports nothing.
    const std::string vorher = testsupport::read_file(inst.klinik("system/registry.dbf"));
    {
        Treiber d(inst);
        d->proxydaten_bearbeiten();
        EXPECT_TRUE(d.nachrichten().empty());
    }
    // Compares records rather than bytes: the earlier file content is written to a temporary table
    // and read in the same way, so a changed file header alone would not fail the test.
    EXPECT_EQ(lese(inst.klinik("system/registry.dbf")), [&] {
        testsupport::TempDir t;
        testsupport::write_file(t / "r.dbf", vorher);
        return lese(t / "r.dbf");
    }());
}

TEST(Kennwort, PasswordsBecomeDigests) {
    Installation inst(ohneVorlagen);
    const fs::path login = inst.klinik("system/login.dbf");
    // The digest field is 32 wide, the length of an MD5 digest in hex. The second user has no
    // password but a filled digest field, which shows whether empty passwords are skipped.
    tabelle(login, {char_field("NUTZER", 20), char_field("PASSWD", 20), char_field("PWHASH", 32)},
            {{{"NUTZER", "praxis"}, {"PASSWD", verwuerfelt("Sommer2019")}},
             {{"NUTZER", "leer"}, {"PWHASH", "unberuehrt"}},
             {{"NUTZER", "geloescht"}, {"PASSWD", verwuerfelt("alt")}}});
    {
        // The block closes the table before pwhash opens the same file.
        Table t = Table::open(login);
        t.record(3).remove();
    }
    // The second pass finds the passwords already emptied. Were an empty password hashed too, it
    // would replace the digests of the first pass.
    for (int lauf = 0; lauf < 2; ++lauf) {
        Treiber d(inst);
        d->pwhash();
        const auto s = lese(login);
        EXPECT_EQ(s[0].at("pwhash"), server::md5_hex("Sommer2019"));
        EXPECT_EQ(s[0].at("passwd"), "");
        EXPECT_EQ(s[1].at("pwhash"), "unberuehrt") << "an empty password is not touched";
        EXPECT_EQ(s[2].at("pwhash"), server::md5_hex("alt")) << "deleted records are converted too";
    }

    // A digest field too narrow for the whole digest keeps the password.
    tabelle(login, {char_field("NUTZER", 20), char_field("PASSWD", 20), char_field("PWHASH", 16)},
            {{{"NUTZER", "praxis"}, {"PASSWD", verwuerfelt("Sommer2019")}}});
    {
        Treiber d(inst);
        d->pwhash();
    }
    EXPECT_EQ(lese(login)[0].at("passwd"), verwuerfelt("Sommer2019"));
}

TEST(Kennwort, EncryptionFlagIsSetOnlyWhenNeverFilled) {
    // Pairs of the value before and the text expected after: never filled becomes 1, while 0 and 1
    // stay. The 0 matters most, since it is a deliberate setting and not a gap.
    for (auto [vorher, danach] : {std::pair<std::optional<int>, std::string>{std::nullopt, "1"}, {0, "0"}, {1, "1"}}) {
        Installation inst(ohneVorlagen);
        Zeile z = {{"SIGNATUR", "KLIN"}};
        // Without this entry the field stays blank in the file, which is a different state from a
        // stored 0.
        if (vorher) z.push_back({"CRYPT", *vorher});
        tabelle(inst.klinik("system/diction.dbf"), {char_field("SIGNATUR", 10), numeric_field("CRYPT", 1)}, {z});
        {
            Treiber d(inst);
            d->cryptvar();
        }
        EXPECT_EQ(lese(inst.klinik("system/diction.dbf"))[0].at("crypt"), danach);
    }
}

}  // namespace

namespace {

// When not one legacy value decrypts, the setting proxy_alt is taken to be
// wrong: the values stay as they are for a run with the right key, and one
// line names the setting, never a value or the key. A single value that
// does not decrypt beside others that do is emptied as before (above).
TEST(Kennwort, WrongLegacyKeyLeavesEveryValueAsItIs) {
    Installation inst;
    const std::string andererSchluessel = "NichtDerSchluesselDerEinstellung";
    // All three values use the other key, so none decrypts. One readable value among them would
    // turn this into the case of ProxyValuesMoveToTheCurrentForm, where the unreadable ones are
    // emptied.
    tabelle(inst.klinik("system/registry.dbf"), registryFelder,
            {{{"ITEM", "klinmail"}, {"VAL", altesChiffrat("praxis@example.org", andererSchluessel)}},
             {{"ITEM", "proxy"}, {"VAL", altesChiffrat("proxy.alt.de", andererSchluessel)}},
             {{"ITEM", "proxypassw"}, {"VAL", altesChiffrat("Geheim!42", andererSchluessel)}}});
    const std::string vorher = testsupport::read_file(inst.klinik("system/registry.dbf"));
    {
        Treiber d(inst);
        d->proxydaten_bearbeiten();
        EXPECT_TRUE(d->_fehlerGemeldet);
        const auto liste = d.nachrichten();
        // One message for the whole table, not one per value, as the cause is the same for all
        // three.
        ASSERT_EQ(liste.size(), 1u);
        EXPECT_EQ(liste[0].label, "fehler") << liste[0].body;
    }
    // Compared byte for byte: emptying or rewriting a value here would destroy it before a run
    // with the right key could read it.
    EXPECT_EQ(testsupport::read_file(inst.klinik("system/registry.dbf")), vorher);
    const std::string zeile = inst.fehlertext();
    EXPECT_EQ(std::count(zeile.begin(), zeile.end(), '\n'), 1) << zeile;
    EXPECT_NE(zeile.find("proxy_alt"), std::string::npos) << zeile;
    // Neither the configured key, nor the key actually used, nor a plain value may reach the error
    // text.
    for (const std::string& geheim : {std::string(kProxyAlt), andererSchluessel, std::string("Geheim!42"), std::string("proxy.alt.de")})
        EXPECT_EQ(zeile.find(geheim), std::string::npos) << zeile;
}

}  // namespace
