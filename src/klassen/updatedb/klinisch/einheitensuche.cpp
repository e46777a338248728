// The driver's unit lookup: one read of the data directory's einheitdef,
// kept until the table changes.
#include <filesystem>

#include "klassen/updatedb/dbupdate.h"
#include "klassen/updatedb/klinisch/einheiten.h"

namespace {

// The table's path with its size and time of change: a table written since
// it was read shows another state.
std::string stand(const std::filesystem::path& dbf) {
    std::error_code ec;
    const auto groesse = std::filesystem::file_size(dbf, ec);
    if (ec) return {};
    const auto zeit = std::filesystem::last_write_time(dbf, ec);
    return dbf.string() + '\n' + std::to_string(groesse) + '\n' +
           std::to_string(zeit.time_since_epoch().count());
}

}  // namespace

const einheiten::Einheitendefinitionen& dbupdate::einheitendefinitionen() {
    const std::filesystem::path dbf = echterPfad(pfadDaten("system\\einheitdef"));
    const std::string jetzt = stand(dbf);
    if (!_einheitendefinitionen || jetzt != _einheitendefinitionenStand) {
        if (jetzt.empty()) {
            _einheitendefinitionen = std::make_shared<einheiten::Einheitendefinitionen>();
        } else {
            auto einheitdef = oeffneDaten("system\\einheitdef");
            _einheitendefinitionen = std::make_shared<einheiten::Einheitendefinitionen>(einheitdef);
        }
        _einheitendefinitionenStand = jetzt;
    }
    return *_einheitendefinitionen;
}

void dbupdate::vergesseEinheitendefinitionen() {
    _einheitendefinitionen.reset();
    _einheitendefinitionenStand.clear();
}

std::string dbupdate::holeeinheit(std::string_view cparam, std::optional<xbase::Date> ddatum) {
    return einheitendefinitionen().einheit(cparam, ddatum.value_or(xbase::Date::today()));
}

std::string dbupdate::holeFeldUalbumin(std::string_view ceinheit) { return einheiten::feldUalbumin(ceinheit); }

einheiten::Zeitraum dbupdate::holeZeitraumEinheitendefinition(xbase::Date dvon, std::optional<xbase::Date> dbis) {
    return {dvon, dbis};
}
