// Decryption of the tables of a directory before the update opens them.
//
// An encrypted table is recognised by its first byte: every plain table
// starts with one of the xBase type bytes, an encrypted one with a byte no
// plain table has. Each encrypted table is handed to the program `dbfenc`,
// which decrypts it in place (one dbfenc for all tables of a folder, which
// decrypts them side by side); the tool waits for it and checks the result,
// so the next step can rely on every table being plain.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

// Decrypts every encrypted table directly in the directory `cpfad` (Windows
// form, absolute or relative to the installation root) with the key
// `ckodierung`. Sub-folders are not visited; the resource table and the
// application's instance, licence, crypt-server and user-log tables are
// never touched. A table that stays encrypted (wrong key, damaged file,
// dbfenc missing or failing) is a fehler naming it; the other tables are
// left decrypted or as they were, each whole. The key never appears in a message nor on dbfenc's command
// line (it is passed on standard input).
void dbfcrypt(std::string_view cpfad, std::string_view ckodierung);

// Tries the key on the smallest encrypted table directly in `cpfad` with
// dbfenc's check mode, which authenticates the table and its memo file and
// writes nothing, so that a wrong key is found before the update changes
// anything and no plain copy of the table is made. Without an encrypted
// table nothing is done and `schluessel` is not asked for. A missing
// dbfenc, a failure of `schluessel` (a missing or malformed setting) and a
// key that does not open the table are three different failures, each
// naming what it concerns. dbfenc gets the key on its standard input.
void pruefeSchluessel(std::string_view cpfad, const std::function<std::string()>& schluessel);

// Whether `b` is the first byte of a plain xBase table.
bool istKlartextTyp(uint8_t b);

// The dbfenc that the tool starts: the one in the installation root, else
// the one beside the tool's own executable. Never one found on PATH. Throws
// fehler when there is none.
std::filesystem::path dbfencProgramm();
