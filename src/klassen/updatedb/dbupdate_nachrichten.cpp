// Progress messages to the installer's queue. A message carries a key of
// the installer's dictionary and its parameters, never text for reading.
#include "klassen/updatedb/dbupdate.h"
#include "platform/paths.h"
#include "basis/fehler.h"
#include "xbase/codepage.h"

// Sends keyed progress messages to the queue named in _namequeue. An empty name, or one that
// begins with keineschlange in upper or lower case, turns every send into a silent no-op;
// otherwise startequeue must run before the first message.
bool dbupdate::nachrichtenAn() const {
    return !_namequeue.empty() && !platform::lower(_namequeue).starts_with("keineschlange");
}

void dbupdate::startequeue() {
    if (nachrichtenAn()) _queue = platform::MessageQueue::open(_namequeue);
}

void dbupdate::erstellebenachrichtigung(std::string_view ctext, std::string_view clabel) {
    // The label goes first here, the reverse of this method's own parameters, and both texts are
    // turned into UTF-8 before they reach the queue.
    if (nachrichtenAn()) sendeUtf8(xbase::to_utf8(clabel), xbase::to_utf8(ctext));
}

void dbupdate::sendeUtf8(std::string_view label, std::string_view body) {
    if (!nachrichtenAn()) return;
    if (!_queue) throw fehler("the message queue " + _namequeue + " has not been opened");
    _queue->send(label, body);
}

void dbupdate::meldeDatenverzeichnis() {
    erstellebenachrichtigung("wbInstUpdateDatenbankVerzeichnis#" + holeVerzeichnisBearbeitungDaten(), _nachrichtparameter);
}

void dbupdate::meldeSchritt(size_t nummer, size_t anzahl) {
    erstellebenachrichtigung("wbInstUpdateDatenbankSchritt#" + std::to_string(nummer) + "#" + std::to_string(anzahl),
                             _fortschritt);
}
