// Counts the heap calls a thread makes, the way a host checks that a plugin's audio
// callback never touches the allocator: malloc, free, calloc, realloc and the aligned
// variants of this program are replaced by counting ones that forward to the C library
// (operator new and delete, and every library loaded later, come through them too).
// Linking this library into a test program is what installs the replacements.
#pragma once

namespace heapcount {

// False where the replacements are not installed (sanitizer builds, whose runtimes
// own the allocator); counts are then always 0 and tests should skip.
bool available();

// Starts counting the calling thread's heap calls from zero.
void start();
// Stops counting on the calling thread and returns the calls made since start.
long stop();

// Counts the heap calls f makes on the calling thread.
template <class F>
long during(F &&f) {
  start();
  f();
  return stop();
}

}  // namespace heapcount
