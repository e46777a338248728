// The insulin therapy of the visits as the older release left it: the kind
// codes of both sides (2 to 6 with a row in their therapy-kind table, 1 with
// the summary entered in the visit, 0, 9, blank, and a blank code whose data
// sit in a kind table), summaries still empty or already filled, premix keys
// the premix table has and lacks, free-schema injections around the hours
// where one slot of the day ends and the next begins, with the placeholder
// visit date now and then.
#pragma once

#include <functional>
#include <string>

#include "people.h"
#include "random.h"
#include "table_writer.h"

namespace noxdemo {

// The tables the therapy rows go to.
inline const char* const insulin_tables[] = {"mischins", "ict", "pumpe", "freiins", "minimalins"};

class InsulinTherapy {
public:
    // Appends a row to one of insulin_tables.
    using Put = std::function<void(const std::string& table, const Row& row)>;

    explicit InsulinTherapy(Random rnd) : rnd_(rnd) {}

    // Gives the visit row its kind codes (and a summary where the visit holds
    // one) and writes the visit's rows of the therapy-kind tables.
    void visit(const Person& p, const Row& visit_key, Row& row, bool insulin, const Put& put);

private:
    std::string kind_of(const Person& p, bool insulin);
    // `key`: pat_nr, auf_dat (in this order) and the patient copy fields of a therapy row.
    void side(const Person& p, const Row& key, char side, const std::string& kind, Row& visit, Row (&rows)[5],
              const Put& put);
    void premix(Row& row, char side);
    void seven_slots(Row& row, char side, bool intensified, const Put& put);
    void basal_profile(const Row& pump_row, char side, const Put& put);
    void minimal(Row& row, char side);
    void injections(const Person& p, const Row& key, char side, const Put& put);

    Random rnd_;
};

}  // namespace noxdemo
