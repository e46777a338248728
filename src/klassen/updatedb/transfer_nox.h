// The transfer of a set exported by another installation of this
// application: the application's own table key, and the conversions that
// the set's release may lack.
#pragma once

#include "klassen/updatedb/transfer_update.h"

class transfer_nox : public transfer_update {
public:
    using transfer_update::transfer_update;

    // The table key of this application's data (the update's key).
    std::string erstelleKodierung() override;
    void starteUpdate() override;
};
