// The process-wide settings of the table engine that steps change for the
// time of their work and then restore ("near", "exact", "library", "order").
// This engine has no such global switches of its own: searches take their
// mode as an argument. The few values that callers save and restore are kept
// here so that the save-and-restore pattern of those callers still holds.
#pragma once

#include <map>
#include <string>
#include <string_view>

class prozesseinstellungen {
public:
    prozesseinstellungen();
    // The value of a setting (names without regard to case); "" when unknown.
    std::string wert(std::string_view name) const;
    void setze(std::string_view name, std::string_view wert);

private:
    std::map<std::string, std::string> _werte;
};

// Sets `sname` to `newval` and gives back its previous value; the previous
// value of an "order..." setting comes in the form of SetOrder.
std::string sets(prozesseinstellungen& einstellungen, std::string_view sname,
                 std::string_view newval);

// A remembered order ("TAG X OF C:\MY DATA\T.CDX") in a form that can be set
// again although its index path may hold blanks: the path goes into
// parentheses and quotes ("TAG X OF ('C:\MY DATA\T.CDX')").
std::string SetOrder(std::string_view oldorder);
