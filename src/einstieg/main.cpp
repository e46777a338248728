// noxupdate MODE QUEUE-OR-TRANSFER-DIR LANGUAGE
#include "einstieg/noxupdate.h"

int main(int argc, char** argv) { return noxupdate(argc, argv); }
