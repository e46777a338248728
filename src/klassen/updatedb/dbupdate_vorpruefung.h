// The failure that ends the update of one data directory but not the run:
// the directory is left as it was, named in fehler.txt, and the next data
// directory is updated.
#pragma once

#include "basis/fehler.h"

class verzeichnisfehler : public fehler {
public:
    using fehler::fehler;
};
