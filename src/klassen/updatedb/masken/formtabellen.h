// The form tables of the user-defined forms, for the steps that visit every
// table holding a patient's day (the examination walk of the visit
// records): one entry per form that system\em_tabdef describes.
#pragma once

#include <optional>
#include <string>
#include <vector>

class dbupdate;

namespace masken {

// A form table as folder and file name of the data directory ("em",
// "myform.dbf"); `name()` joins them as the table references of the
// driver do ("em\myform.dbf").
struct Formtabelle {
    std::string ordner;
    std::string dateiname;
    std::string name() const { return ordner.empty() ? dateiname : ordner + "\\" + dateiname; }
};

// The form table in em\ of a form named in a definition (trimmed): none
// when the name is not a plain file name or the table is missing (then
// reported as formtabelleVorhanden does).
std::optional<Formtabelle> formtabelle(dbupdate& d, const std::string& name);

// The form tables of the data directory's system\em_tabdef, in its
// physical order: folder "em", file name em_tab_nam trimmed plus ".dbf".
// Rows marked as deleted and rows with an empty name are left out. A form
// whose table is missing in em\ is reported (message
// "wbInstUpdateDatenbankEigeneMaskeFehlt" with the table's path) and left
// out, so that a deleted form table does not end every later update.
// Empty in transfer mode and when em_tabdef does not exist.
std::vector<Formtabelle> formtabellen(dbupdate& d);

}  // namespace masken
