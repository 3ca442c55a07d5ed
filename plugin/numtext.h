// Number formatting and reading in the C locale. Hosts often switch the process locale
// to the user's (with a decimal comma); the state text and the parameter texts must not
// change with it, or a state saved on one machine would read back wrong on another.
#pragma once

#include <cstddef>

// snprintf in the C locale.
int formatC(char *buffer, size_t size, const char *format, ...) __attribute__((format(printf, 3, 4)));
// strtod in the C locale.
double strtodC(const char *text, char **end);
