// Upkeep of the pump and intensified-therapy tables: grams of carbohydrate
// per insulin unit, and the corrected name of an automated insulin
// delivery system in the preparation fields.
#pragma once

#include <string>
#include <string_view>

namespace insulin {

// Grams of carbohydrate one insulin unit covers: grams per carbohydrate
// unit divided by units per carbohydrate unit, rounded to 2 decimals
// (halves away from zero); 0 unless both are greater than 0.
double berechnegkh(double einheiten, double gramm);

// The preparation name with every "Diabeloob" written "Diabeloop", when it
// contains the wrong name in any case (other spellings stay as they are).
std::string ersetzeAID(std::string_view praep);

}  // namespace insulin
