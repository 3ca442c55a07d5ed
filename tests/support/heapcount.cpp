#include "heapcount.h"

#include <cstddef>
#include <cstdlib>

#ifndef HEAPCOUNT_OFF

#include <execinfo.h>
#include <unistd.h>

extern "C" {
void *__libc_malloc(size_t);
void *__libc_calloc(size_t, size_t);
void *__libc_realloc(void *, size_t);
void *__libc_memalign(size_t, size_t);
void __libc_free(void *);
}

namespace {

// Initial-exec: reading these never calls into the allocator.
[[gnu::tls_model("initial-exec")]] thread_local bool tCounting = false;
[[gnu::tls_model("initial-exec")]] thread_local bool tInside = false;
[[gnu::tls_model("initial-exec")]] thread_local long tCalls = 0;

// HEAPCOUNT_TRACE=1 in the environment prints a backtrace of each counted call to
// standard error, to find where they come from.
bool trace() {
  static const bool on = [] {
    const char *v = std::getenv("HEAPCOUNT_TRACE");
    return v && *v == '1';
  }();
  return on;
}

void note() {
  if (!tCounting || tInside) return;
  ++tCalls;
  if (trace()) {
    tInside = true;
    void *frames[32];
    int n = backtrace(frames, 32);
    static const char line[] = "---- heap call inside a counted section\n";
    (void)!write(2, line, sizeof line - 1);
    backtrace_symbols_fd(frames, n, 2);
    tInside = false;
  }
}

}  // namespace

extern "C" {

void *malloc(size_t n) {
  note();
  return __libc_malloc(n);
}
void free(void *p) {
  if (p) note();
  __libc_free(p);
}
void *calloc(size_t a, size_t b) {
  note();
  return __libc_calloc(a, b);
}
void *realloc(void *p, size_t n) {
  note();
  return __libc_realloc(p, n);
}
void *memalign(size_t align, size_t n) {
  note();
  return __libc_memalign(align, n);
}
void *aligned_alloc(size_t align, size_t n) {
  note();
  return __libc_memalign(align, n);
}
int posix_memalign(void **out, size_t align, size_t n) {
  note();
  if (align < sizeof(void *) || (align & (align - 1)) != 0) return 22;  // EINVAL
  void *p = __libc_memalign(align, n);
  if (!p && n) return 12;  // ENOMEM
  *out = p;
  return 0;
}

}  // extern "C"

namespace heapcount {

bool available() { return true; }

void start() {
  if (trace()) {
    // The first backtrace loads the unwinder, which allocates: do it outside.
    void *frames[4];
    backtrace(frames, 4);
  }
  tCalls = 0;
  tCounting = true;
}

long stop() {
  tCounting = false;
  return tCalls;
}

}  // namespace heapcount

#else

namespace heapcount {
bool available() { return false; }
void start() {}
long stop() { return 0; }
}  // namespace heapcount

#endif
