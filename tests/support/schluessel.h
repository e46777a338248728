// The keys of the test installations' settings file, the file's text, and
// the two ways tests put data into encrypted form: a settings value under
// the legacy cipher and a table encrypted by dbfenc.
#pragma once

#include <filesystem>
#include <string>

namespace fixture {

namespace fs = std::filesystem;

// Test keys: the real ones are the installer's business.
inline const std::string kTabellenschluessel = "TestTabellenschluessel0123456789ABC";   // 35
inline const std::string kTabellenschluesselLyr = "LyrTabellenschluessel0123456789ABC";  // 34
inline const std::string kSicherung = "Sicherung1";                                     // 10
inline const std::string kSicherungFnox = "FnoxSicherung0123456";                       // 20
inline const std::string kProxyAlt = "ProxyAlt0123456789ABCDEFGHIJKLMN";                 // 32
inline const std::string kSpeicher = "Speicher01234567";
inline const std::string kPlatzhalterPlz = "00000";

// The text of noxupdate.ini with these keys; `tabelle` replaces the table key.
std::string einstellungsdatei(const std::string& tabelle = kTabellenschluessel);

// A value in the legacy stored form: base64 of AES-256-ECB with NUL padding.
// Written here with OpenSSL directly, independently of the code under test.
std::string altesChiffrat(const std::string& klartext, const std::string& schluessel = kProxyAlt);

// Encrypts a table in place with build/bin/dbfenc "1".
void verschluessele(const fs::path& dbf, const std::string& schluessel = kTabellenschluessel);

}  // namespace fixture
