// One field rename rule: a field whose old name held German letters (or was
// damaged by an earlier conversion that replaced them by underscores) gets a
// new name made of plain letters, so that its data survive the rebuild from
// the release template.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "xbase/field.h"

class umlauteumbenennen_feldnamen {
public:
    // Names are bytes in code page 1252, as they stand in the table header.
    umlauteumbenennen_feldnamen(std::string feldname_umlaut, std::string feldname_falsch,
                                std::string feldname_neu,
                                std::optional<std::string> feldname_alternativ = std::nullopt);

    // The field of `felder` to rename to `_feldname_neu`, by its name as
    // stored; nothing when the new name is already there or no old spelling
    // is. The damaged spelling wins over the alternative one, which wins over
    // the umlaut spelling.
    std::optional<std::string> zuUmbenennen(const std::vector<xbase::FieldDef>& felder) const;

    std::string _feldname_umlaut;
    std::string _feldbane_umlaut_alternativ;
    std::string _feldname_falsch;
    std::string _feldname_neu;
};

// Field names compared as code-page-1252 bytes without regard to case
// (also for the German letters, unlike the engine's ASCII-only comparison).
bool gleicherFeldname(const std::string& a, const std::string& b);
// The field of that name as it is stored, if the list has one.
std::optional<std::string> findeFeld(const std::vector<xbase::FieldDef>& felder,
                                     const std::string& name);
