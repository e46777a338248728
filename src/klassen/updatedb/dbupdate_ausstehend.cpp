// Operations of the driver that are not built yet. Each is an empty body so
// that the step table runs end to end; whoever builds one deletes its line
// here and defines it in the file of its subject.
#include "klassen/updatedb/dbupdate.h"

// Insulin therapy
void dbupdate::wiederherstellunginsulintherapie() {}
void dbupdate::updateinsulintechnikfelder() {}
void dbupdate::korrigiereinsulintherapiepatientennummer() {}


// Examination tables
void dbupdate::updategehirn() {}
void dbupdate::aufdat_to_untdat() {}
void dbupdate::copyherzergo() {}
void dbupdate::uebernahmegradbehinderung() {}
void dbupdate::uebernahmemitbetreuung() {}
void dbupdate::updateaugenbefund() {}
void dbupdate::updateschwangerschaft() {}
void dbupdate::updateschulung() {}
void dbupdate::updateblutdrucklang() {}
void dbupdate::updatecoping() {}
void dbupdate::updateneuropat() {}
void dbupdate::updatepsychsoz() {}
void dbupdate::bereinigeKeineSchulung() {}

// Medication
void dbupdate::medikat_1() {}
void dbupdate::medikat_2() {}
void dbupdate::updatemedikation() {}

// Photos
void dbupdate::updatefotodoku() {}

