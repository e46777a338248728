// The small installations of the update driver's suite serve this suite as
// well: the same release templates, settings file and data directories.
#include "update/installation.cpp"
