// holeinsulintyp: which of the insulin types of the slots that make up a
// visit slot stands for it. The types come from the release table
// system\insultyp (`art` the category, "klares" or "verzögertes"; `key`
// the type; `analog` whether it is an insulin analogue), read once.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "xbase/table.h"

class insulintypen {
public:
    explicit insulintypen(xbase::Table& insultyp);

    // "---" for a dose sum of 0; otherwise the first analogue of the
    // category among the types, else the first filled type, else `typ1`.
    std::string holeinsulintyp(std::string_view kategorie, double summe, const std::vector<std::string>& typen) const;
    // The same with the types read only when the sum needs them.
    std::string holeinsulintyp(std::string_view kategorie, double summe,
                               const std::function<std::vector<std::string>()>& typen) const;

private:
    bool analog(std::string_view kategorie, std::string_view typ) const;
    // Whether a type is an analogue, by category: the first row of a
    // category and type says it.
    struct Kategorie {
        std::string art;
        std::unordered_map<std::string, bool> analog;
    };
    std::vector<Kategorie> kategorien_;
};

// The categories as the delivered table stores them (code page 1252).
inline constexpr const char* kategorieKurz = "klares";
inline constexpr const char* kategorieLang = "verz\xF6gertes";
