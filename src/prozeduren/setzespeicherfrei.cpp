/*
 * Provides an empty function, so calling it has no effect.
 */
#include "prozeduren/setzespeicherfrei.h"

void setzespeicherfrei() {}
