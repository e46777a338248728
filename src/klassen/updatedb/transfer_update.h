// The patient-transfer update: brings a transfer data set (exported by
// another installation of this application or of its sibling application)
// to the current structures and prepares it for the patient matching.
#pragma once

#include <string_view>

// Runs the transfer update of the set in `cpfadtransfer` (code page 1252
// text, Windows form): the variant for the sibling application's data when
// `lyr`, else the one for this application's own data.
void starte_patiententransfer(std::string_view cpfadtransfer, bool lyr);
