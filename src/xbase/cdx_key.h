// Internal: how index keys are encoded so that byte order is sort order.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "xbase/value.h"

namespace xbase::cdx {

// 8-byte key of a number (also dates as Julian days, datetimes as Julian day
// plus fraction): big-endian IEEE double with the sign bit flipped for
// values >= 0 and all bits inverted for negative ones.
void encode_number(double v, char* out);
std::string encode_number(double v);
double decode_number(std::string_view key);

// Fill byte cut off by trailing compression: blank for character keys.
inline char fill_byte(char key_type) { return key_type == 'C' ? ' ' : '\0'; }

// Key of a seek value for a tag of this type and length. Character values
// are not padded (a shorter key seeks by prefix); a longer one loses its
// trailing blanks down to the key length and is otherwise left longer.
std::string encode_seek_value(const Value& v, char key_type, uint16_t key_length);

// A key as a person reads it: text for C (still in the code page),
// numbers, ISO dates and datetimes, .T./.F. for logical keys.
std::string describe_key(std::string_view key, char key_type);

// Julian day number of a calendar date (no validation).
int32_t julian_of(int year, int month, int day);
void civil_of(int32_t julian, int& year, int& month, int& day);

}  // namespace xbase::cdx
