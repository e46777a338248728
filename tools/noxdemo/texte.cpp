/*
 * Fills one clinic's directory with one of two sets of letters, chosen by own_letterhead. A clinic
 * with its own letterhead gets that, two document templates and the template table; another gets
 * the demonstration letterhead and plain text letters. The two branches share no output beyond the
 * Serienbrief folder.
 */
#include "texte.h"

#include <string>
#include <utility>

#include "letters.h"
#include "platform/files.h"
#include "schema.h"
#include "table_writer.h"
#include "xbase/codepage.h"

namespace noxdemo {

namespace fs = std::filesystem;

namespace {

// Serial letters of the older release: text files in code page 1252 with
// CR LF line ends; hba1c.txt is a work file of the application, no letter.
void write_serial_letters(const fs::path& briefe) {
    fs::create_directories(briefe);
    const std::pair<const char*, const char*> letters[] = {
        {"Einladung Schulung.txt",
         "Sehr geehrte Patientin, sehr geehrter Patient,\r\nwir laden Sie herzlich zu unserer Schulung ein. "
         "Bitte bringen Sie Ihr Blutzuckertagebuch mit.\r\n"},
        {"Erinnerung Fußuntersuchung.txt",
         "Ihre jährliche Fußuntersuchung steht an. Bitte vereinbaren Sie einen Termin.\r\n"},
        {"Jahresgespräch.txt", "Zum Jahresgespräch über Ihre Therapie möchten wir Sie einladen.\r\n"},
        {"hba1c.txt", "7,4\r\n"},
    };
    // The literals are UTF-8 and already hold their CR LF; the conversion turns an umlaut from two
    // bytes into one.
    for (const auto& [name, text_utf8] : letters)
        platform::write_text((briefe / name).string(), xbase::from_utf8(text_utf8));
}

// The letter-template table where older releases kept it, listing the
// clinic's discharge letter.
void write_old_template_table(const fs::path& arztbrief) {
    fs::create_directories(arztbrief);
    // The path in the row starts at the clinic's directory, not at arztbrief, and matches the
    // Entlassbrief.docx written by write_letters_and_texts only when case is ignored.
    write_table(arztbrief / "nox_docvorlagen.dbf", release_table("nox_docvorlagen"), Form::Release,
                {{{"vrl_id", 3}, {"vrlpfad", "Serienbrief\\entlassbrief.docx"}, {"vrlname", "entlassbrief"},
                  {"reihfolg", 1}, {"zielprog", "wrd"}, {"geloescht", false}}});
}

}  // namespace

void write_letters_and_texts(const fs::path& dir, const ClinicProfile& clinic) {
    const fs::path serienbrief = dir / "Serienbrief";
    if (clinic.own_letterhead) {
        write_letterhead(serienbrief, letterhead_xaml(clinic.name_utf8, clinic.plz + " " + clinic.ort_utf8));
        write_docx(serienbrief / "Entlassbrief.docx", "Wir berichten über die Entlassung Ihres Patienten.");
        write_docx(serienbrief / "Einladung Diabetesschulung.docx", "Einladung zur Schulung für Typ-1-Diabetes.");
        write_old_template_table(dir / "arztbrief");
    } else {
        // This letterhead goes one level deeper, into intern, so this branch puts none directly
        // into Serienbrief.
        write_letterhead(serienbrief / "intern", letterhead_xaml("DEMOKLINIK IRGENDWO", "Beispielweg 1, 00000 Irgendwo"));
        write_serial_letters(dir / "briefe");
    }
}

}  // namespace noxdemo
