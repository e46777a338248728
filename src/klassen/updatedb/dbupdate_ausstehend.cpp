// Operations of the driver that are not built yet. Each is an empty body so
// that the step table runs end to end; whoever builds one deletes its line
// here and defines it in the file of its subject.
#include "klassen/updatedb/dbupdate.h"

