// The transfer of a set exported by the sibling application: its own table
// key, and the few conversions its data need.
#pragma once

#include "klassen/updatedb/transfer_update.h"

class transfer_lyr : public transfer_update {
public:
    using transfer_update::transfer_update;

    // The table key of the sibling application's data.
    std::string erstelleKodierung() override;
    void starteUpdate() override;
};
