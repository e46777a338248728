// The check value of a patient's initials, stored in diabetik.checkval so
// that a record can be recognised by another program without its name.
#pragma once

// `vorname` and `name` are the first characters (code page 1252) of the
// first name and the surname; case does not matter. The value is the same
// wherever it is computed.
long calcChVal(char vorname, char name);
