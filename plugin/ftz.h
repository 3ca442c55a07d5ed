// Flush-to-zero and denormals-are-zero for the scope of one object: denormal numbers in
// the circuit's decaying states would otherwise cost a hundred times the normal time.
// The caller's floating-point modes come back when the scope ends.
#pragma once

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

class FtzScope {
 public:
#if defined(__SSE__)
  FtzScope() : saved_(_mm_getcsr()) { _mm_setcsr(saved_ | 0x8040u); }  // FTZ bit 15, DAZ bit 6
  ~FtzScope() { _mm_setcsr(saved_); }
#else
  FtzScope() = default;
#endif
  FtzScope(const FtzScope &) = delete;
  FtzScope &operator=(const FtzScope &) = delete;

 private:
#if defined(__SSE__)
  unsigned saved_;
#endif
};
