// Shared parts of the fuzz targets: the plugin linked into the fuzzer and reached only
// through its exported entry, a reader that turns fuzzer bytes into host actions, and the
// check that stops the run when the plugin breaks a promise it makes to every host.
#pragma once

#include "plugin/entry.h"
#include "tools/host/mvhost.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

// A broken promise is a crash for libFuzzer (and a failed test for the corpus replay).
#define FUZZ_CHECK(cond, ...)                                                \
  do {                                                                       \
    if (!(cond)) {                                                           \
      std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
      std::fprintf(stderr, "  " __VA_ARGS__);                                \
      std::fprintf(stderr, "\n");                                            \
      std::abort();                                                          \
    }                                                                        \
  } while (0)

namespace mvfuzz {

constexpr int N_PARAMS = 25;

// The plugin library as a host sees it, opened once for the whole run.
inline const mvhost::Library &plugin() {
  static std::unique_ptr<mvhost::Library> lib = mvhost::Library::fromEntry(&clap_entry, "mv520tx.clap");
  if (!lib) std::abort();
  return *lib;
}

// Consumes fuzzer bytes front to back; past the end every read gives zeros, so any input
// is a complete program.
class Reader {
 public:
  Reader(const uint8_t *data, size_t size) : p_(data), end_(data + size) {}

  bool done() const { return p_ >= end_; }
  size_t left() const { return size_t(end_ - p_); }

  uint8_t byte() { return p_ < end_ ? *p_++ : 0; }
  uint16_t u16() { return uint16_t(byte() | byte() << 8); }
  uint32_t u32() { return uint32_t(u16()) | uint32_t(u16()) << 16; }
  // Raw bits: every double there is, NaNs, infinities and denormals included.
  double rawDouble() {
    uint64_t bits = uint64_t(u32()) | uint64_t(u32()) << 32;
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
  }
  // A value a host is likely to send: mostly near the parameter ranges, sometimes extreme.
  double value() {
    switch (byte() % 8) {
      case 0: return rawDouble();
      case 1: return std::nan("");
      case 2: return (byte() & 1 ? -1 : 1) * HUGE_VAL;
      case 3: return double(int8_t(byte()));
      case 4: return double(u16()) * 0.1 - 100;
      case 5: return (byte() & 1 ? -1 : 1) * 4.9e-324 * byte();
      default: return double(byte()) / 25.5;
    }
  }
  // Up to `max` bytes as a string (may hold NUL bytes).
  std::string bytes(size_t max) {
    size_t n = left() < max ? left() : max;
    std::string s(reinterpret_cast<const char *>(p_), n);
    p_ += n;
    return s;
  }

 private:
  const uint8_t *p_;
  const uint8_t *end_;
};

// Every parameter holds a finite value inside its declared range, whatever the host sent.
inline void checkParams(const mvhost::Instance &inst) {
  for (uint32_t id = 0; id < N_PARAMS; ++id) {
    auto info = inst.paramInfo(id);
    auto v = inst.paramValue(id);
    FUZZ_CHECK(info && v, "parameter %u unreadable", id);
    FUZZ_CHECK(std::isfinite(*v) && *v >= info->min_value && *v <= info->max_value,
               "parameter %u holds %.17g outside [%g, %g]", id, *v, info->min_value, info->max_value);
  }
}

// Saving, loading what was saved and saving again gives the same bytes.
inline void checkStateRoundTrip(mvhost::Instance &inst) {
  auto first = inst.saveText();
  FUZZ_CHECK(first, "state save failed");
  FUZZ_CHECK(inst.loadText(*first), "loading a saved state failed");
  auto second = inst.saveText();
  FUZZ_CHECK(second && *second == *first, "state changed by save/load:\n%s---\n%s", first->c_str(),
             second ? second->c_str() : "(save failed)");
}

}  // namespace mvfuzz
