// The transfer drivers are not built yet; whoever builds them deletes this
// file and defines starte_patiententransfer with them.
#include "klassen/updatedb/transfer_update.h"

void starte_patiententransfer(std::string_view, bool) {}
