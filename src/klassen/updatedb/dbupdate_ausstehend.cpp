// Operations of the driver that are not built yet. Each is an empty body so
// that the step table runs end to end; whoever builds one deletes its line
// here and defines it in the file of its subject.
#include "klassen/updatedb/dbupdate.h"

// Insulin therapy
void dbupdate::wiederherstellunginsulintherapie() {}
void dbupdate::updateinsulintechnikfelder() {}
void dbupdate::korrigiereinsulintherapiepatientennummer() {}

// Relatives: the years of the family history
void dbupdate::bereinigeJahrMigration() {}

// Sensor data
void dbupdate::ersetzecgms() {}
void dbupdate::updatecgms() {}
void dbupdate::aufspaltungcgmsmesswert() {}
void dbupdate::updatecgmsmesswerteinzeltabellen() {}
void dbupdate::cgmstabellenwertnachweisgrenze() {}
void dbupdate::cgmstabellenduplikateentfernen() {}

// Doctors and relatives
void dbupdate::updateanrede() {}
void dbupdate::copy_aerzte() {}
void dbupdate::copy_betreuendeaerzte() {}
void dbupdate::updateverwandte() {}

