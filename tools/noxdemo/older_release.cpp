/*
 * Describes an older release as a list of differences from the release schema and derives the
 * older tables from it. build makes the list, older_release_changes keeps it, and the other
 * functions scan it by table name to tell whether a table existed, which fields it had and what a
 * field was called. Except for extra fields, entries name a field by its release name, so a change
 * of the schema must be followed here.
 */
#include "older_release.h"

#include <algorithm>
#include <stdexcept>

#include "xbase/codepage.h"

namespace noxdemo {

namespace {

using Kind = OldFormChange::Kind;

OldFormChange absent(std::string table) { return {std::move(table), Kind::Absent, {}, {}, {}}; }
// The name is copied before the field is moved into the result.
OldFormChange extra(std::string table, xbase::FieldDef field) {
    std::string name = field.name;
    return {std::move(table), Kind::Extra, std::move(name), std::move(field), {}};
}
OldFormChange missing(std::string table, std::string field) {
    return {std::move(table), Kind::Missing, std::move(field), {}, {}};
}
// Only the length of `old` carries meaning; older_fields takes nothing else from it, so type and
// decimals stay those of the release field.
OldFormChange narrower(std::string table, std::string field, uint16_t width) {
    xbase::FieldDef old;
    old.length = width;
    return {std::move(table), Kind::Narrower, std::move(field), old, {}};
}
// `old_utf8` is written as the application's developers wrote it; the table
// header holds it in code page 1252.
OldFormChange old_name(std::string table, std::string field, std::string_view old_utf8) {
    return {std::move(table), Kind::OldName, std::move(field), {}, xbase::from_utf8(old_utf8)};
}

// The order within a table counts, because older_fields applies the entries one after the other.
// In nox_arzt the release's a_anrede is removed before a_titel takes that name; the other way
// round, two fields would bear it when the removal looks for one.
std::vector<OldFormChange> build() {
    std::vector<OldFormChange> changes = {
        absent("kostentraeger"),
        absent("umlaute"),
        absent("nox_docvorlagen"),

        narrower("diabetik", "name", 25),
        old_name("diabetik", "zoliakie", "zöliakie"),
        old_name("diabetik", "geb_lange", "geb_länge"),
        missing("diabetik", "k_id"),
        extra("diabetik", xbase::char_field("telefax", 20)),

        narrower("verlauf", "name", 25),
        old_name("verlauf", "fuse_unt", "füße_unt"),
        old_name("verlauf", "nuchtern", "nüchtern"),
        missing("verlauf", "noinsuline"),
        missing("verlauf", "sympdau"),
        extra("verlauf", xbase::char_field("bz_einh", 10)),

        missing("nox_arzt", "a_anrede"),
        missing("nox_arzt", "a_land"),
        old_name("nox_arzt", "a_titel", "a_anrede"),
        missing("diabetik", "ba_id"),
        absent("verw_stamm"),
        absent("diab_verw"),
        absent("verw_verlauf"),
        absent("betr_arzt"),
        absent("cgmszuord"),
        old_name("verwandt", "ver_grose", "ver_größe"),
        old_name("stat3", "typ_spat", "typ_spät"),
        old_name("schwange", "misbild", "mißbild"),
        old_name("stat3", "alt_spat", "alt_sp_t"),
        old_name("vincent", "grose", "größe"),
        old_name("vincent", "nuchtern", "nüchtern"),
        old_name("vincent", "fuse_jn", "füße_jn"),
        missing("teste", "auf_dat"),
        missing("rrlang", "rr24_dat"),

        // Examinations, medication and photos before the current forms.
        old_name("verlauf", "med_glin", "med_repa"),
        missing("medikat", "lip_statin"),
        missing("medikat", "gli_repa"),
        missing("medikat", "med_bish"),
        missing("medikat", "ins_sonst"),
        missing("fussdoku", "fotoidre"),
        missing("fussdoku", "fotoidli"),
        missing("aktschw", "schw_ende"),
        missing("coping", "who5_ges"),
        missing("herz", "ergo_rrsys"),
        missing("herz", "ergo_rrdia"),
        missing("herz", "ergo_puls"),
        missing("neuropat", "nss_fuss"),
        missing("neuropat", "nss_unts"),
        missing("neuropat", "nss_and"),
        absent("fotos"),

        old_name("diction", "sdsgrose", "sdsgröße"),
        old_name("diction", "statuber", "statüber"),
        missing("diction", "abdataold"),
        missing("diction", "list_user"),
        missing("diction", "r_rech_gkh"),
        missing("login", "pwhash"),
        missing("import_einstell", "protanzeig"),
        missing("maxpat", "maxkost"),
        missing("maxpat", "maxfoto"),
        narrower("registry", "val", 100),
        narrower("update_schritte", "bez", 20),
        missing("textbau", "kontext"),
    };
    // The technique features per side: the older release had one field per row only.
    for (const char* table : {"ict", "pumpe", "minimalins"})
        for (const char* side : {"bolr", "sup", "lgs", "plgs", "oaps", "hybr"}) {
            // For ict only bolr applies, and the break relies on bolr being first in the list. So
            // ict gets 2 entries, bolr_b and bolr_e, and pumpe and minimalins get 12 each.
            if (std::string_view(table) == "ict" && std::string_view(side) != "bolr") break;
            for (const char* letter : {"_b", "_e"}) changes.push_back(missing(table, std::string(side) + letter));
        }
    return changes;
}

}  // namespace

// Built on the first call and kept until the program ends, so callers may hold on to the
// reference.
const std::vector<OldFormChange>& older_release_changes() {
    static const std::vector<OldFormChange> changes = build();
    return changes;
}

// A table without any entry counts as present, in its release form.
bool older_release_has(const TableDef& table) {
    return std::none_of(older_release_changes().begin(), older_release_changes().end(),
                        [&](const OldFormChange& c) { return c.table == table.name && c.kind == Kind::Absent; });
}

// Works on a copy of the release fields. An absent table is not refused but comes back with its
// fields, so ask older_release_has first.
std::vector<xbase::FieldDef> older_fields(const TableDef& table) {
    std::vector<xbase::FieldDef> fields = table.fields;
    // An entry whose field the table does not have is an error in the list and throws instead of
    // being passed over. The iterator is used up within one change, before a later insertion or
    // removal could invalidate it.
    auto find = [&](const std::string& name) {
        auto it = std::find_if(fields.begin(), fields.end(),
                               [&](const xbase::FieldDef& f) { return xbase::same_name(f.name, name); });
        if (it == fields.end())
            throw std::logic_error("older form of " + table.name + ": no field " + name);
        return it;
    };
    for (const auto& c : older_release_changes()) {
        if (c.table != table.name) continue;
        switch (c.kind) {
            case Kind::Absent: break;
            // Extra fields go to the end, after the fields of the release.
            case Kind::Extra: fields.push_back(c.old); break;
            case Kind::Missing: fields.erase(find(c.field)); break;
            case Kind::Narrower: find(c.field)->length = c.old.length; break;
            case Kind::OldName: find(c.field)->name = c.old_name; break;
        }
    }
    return fields;
}

// Gives no value for a field the older release lacked, and the name unchanged where no entry
// renames it. In verlauf, "noinsuline" yields nothing, "nuchtern" the umlaut spelling in the
// table's code page, and "art" itself.
std::optional<std::string> older_field_name(const TableDef& table, std::string_view release_name) {
    std::optional<std::string> name{std::string(release_name)};
    for (const auto& c : older_release_changes()) {
        // Compares with the release name, not the old one: in nox_arzt, "a_titel" gives
        // "a_anrede", while "a_anrede" itself gives no value.
        if (c.table != table.name || !xbase::same_name(c.field, release_name)) continue;
        if (c.kind == Kind::Missing) return std::nullopt;
        if (c.kind == Kind::OldName) name = c.old_name;
    }
    return name;
}

}  // namespace noxdemo
