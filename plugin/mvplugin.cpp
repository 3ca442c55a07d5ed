// Main translation unit of the plugin library. The shell lives in the static library
// mvshell; this reference pulls the entry record (and through it everything it reaches)
// into the shared object, whose only exported symbol is clap_entry.
#include "entry.h"

[[gnu::used]] static const void *const keepEntry = &clap_entry;
