// Release of the table engine's buffered pages before a large index rebuild.
#pragma once

// Nothing to release on this engine: it keeps no process-wide page buffer
// whose size could be lowered and raised again. Each table caches its own
// records while it is open, and every handle that a step opens is closed
// before the index rebuild starts, which frees that cache. The call stays
// so that the rebuild reads as it always has.
void setzespeicherfrei();
