// Memory figures for the soak and leak tests: the bytes the program has allocated and not
// freed, and its resident set. Under a sanitizer the allocator is the sanitizer's own, so
// its count is used instead of the C library's.
#pragma once

#include <cstddef>
#include <cstdio>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define MV_SANITIZER_HEAP 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define MV_SANITIZER_HEAP 1
#endif
#endif

#ifdef MV_SANITIZER_HEAP
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#else
#include <malloc.h>
#endif

namespace mvtest {

// Bytes allocated and not yet freed, over all threads.
inline size_t heapInUse() {
#ifdef MV_SANITIZER_HEAP
  return __sanitizer_get_current_allocated_bytes();
#else
  struct mallinfo2 m = mallinfo2();
  return m.uordblks + m.hblkhd;
#endif
}

// Resident set size in bytes, 0 when it cannot be read.
inline size_t residentBytes() {
  size_t pages = 0, resident = 0;
  if (FILE *f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%zu %zu", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  return resident * size_t(sysconf(_SC_PAGESIZE));
}

}  // namespace mvtest
