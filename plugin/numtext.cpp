/*
 * Switches only the calling thread to a shared C locale for the length of one formatting or
 * parsing call, then restores that thread's previous locale.
 */
#include "numtext.h"

#include <clocale>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <locale.h>

namespace {

// The C locale object, made once; uselocale switches only the calling thread.
locale_t cLocale() {
  // Made on first use; if newlocale fails it yields 0, and CScope then leaves the thread's locale
  // alone.
  static const locale_t loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
  return loc;
}

struct CScope {
  locale_t prev = static_cast<locale_t>(0);
  CScope() {
    if (locale_t c = cLocale()) prev = uselocale(c);
  }
  ~CScope() {
    if (prev) uselocale(prev);
  }
};

}  // namespace

int formatC(char *buffer, size_t size, const char *format, ...) {
  CScope scope;
  va_list args;
  va_start(args, format);
  int n = vsnprintf(buffer, size, format, args);
  va_end(args);
  return n;
}

double strtodC(const char *text, char **end) {
  CScope scope;
  return strtod(text, end);
}
