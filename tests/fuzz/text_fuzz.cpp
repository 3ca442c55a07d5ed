// Fuzz target: the parameter text conversions a host calls to show and edit values.
// value_to_text must stay inside the buffer it is given (ASan sees the exact allocation)
// and terminate what it writes; text_to_value must read any text; unknown ids must be
// refused without touching the buffer; and the text shown for an in-range value must read
// back as that value, to the precision shown.
//
// Input layout: byte 0 the parameter id (beyond 22 now and then), bytes 1-8 the value,
// bytes 9-10 the buffer size, the rest the text for text_to_value.
#include "fuzz.h"

#include <vector>

namespace {

// How far a value may move when it goes through its text: half the last digit shown.
double textPrecision(uint32_t id) {
  if (id == 17) return 0.5;  // "%.0f mV ..."
  return 0.05;               // "%+.1f dB" and "%.1f"
}

void checkValueText(const mvhost::Instance &inst, const clap_plugin_params_t *params, uint32_t id, double value,
                    uint32_t size) {
  // The buffer is exactly `size` bytes so that any write past it is an overflow; the
  // bytes are preset so that untouched ones can be recognised.
  std::vector<char> buf(size ? size : 1, '\x7f');
  char *p = size ? buf.data() : nullptr;
  bool ok = params->value_to_text(inst.plugin(), id, value, p, size);
  if (id >= mvfuzz::N_PARAMS) {
    FUZZ_CHECK(!ok, "value_to_text accepted id %u", id);
    for (char c : buf) FUZZ_CHECK(c == '\x7f', "value_to_text wrote for unknown id %u", id);
    return;
  }
  FUZZ_CHECK(ok, "value_to_text refused id %u", id);
  if (size == 0) return;
  FUZZ_CHECK(std::memchr(buf.data(), '\0', size), "value_to_text left id %u unterminated in %u bytes", id, size);

  // Read back what a host would show, when it fits and the value is one the host can set.
  auto info = inst.paramInfo(id);
  FUZZ_CHECK(info, "no info for %u", id);
  std::string text(buf.data());
  if (text.size() + 1 >= size || !(value >= info->min_value && value <= info->max_value)) return;
  auto back = inst.textValue(id, text);
  FUZZ_CHECK(back, "text_to_value refused the text of id %u", id);
  if (info->flags & CLAP_PARAM_IS_ENUM) {
    FUZZ_CHECK(*back == std::round(*back) && std::fabs(*back - value) <= 0.5,
               "id %u: %.17g shows as \"%s\", which reads back as %.17g", id, value, text.c_str(), *back);
  } else {
    FUZZ_CHECK(std::fabs(*back - value) <= textPrecision(id) * (1 + 1e-9),
               "id %u: %.17g shows as \"%s\", which reads back as %.17g", id, value, text.c_str(), *back);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static mvhost::Instance inst(mvfuzz::plugin());
  FUZZ_CHECK(inst.ok(), "no instance");
  const clap_plugin_params_t *params = inst.params();
  FUZZ_CHECK(params, "no clap.params");

  mvfuzz::Reader in(data, size);
  uint8_t idByte = in.byte();
  uint32_t id = idByte < 200 ? idByte % mvfuzz::N_PARAMS : (idByte < 250 ? idByte - 200 + mvfuzz::N_PARAMS : 0xffffff00u + idByte);
  double value = in.rawDouble();
  uint32_t bufSize = in.u16() % 300;
  std::string text = in.bytes(4096);  // a NUL inside ends the text, as for any C string

  checkValueText(inst, params, id, value, bufSize);
  // The value itself, rounded into the range, must read back too: the case every host hits.
  if (id < mvfuzz::N_PARAMS && std::isfinite(value)) {
    auto info = inst.paramInfo(id);
    double v = std::fmin(std::fmax(value, info->min_value), info->max_value);
    checkValueText(inst, params, id, v, 256);
  }

  double out = -1;
  bool ok = params->text_to_value(inst.plugin(), id, text.c_str(), &out);
  FUZZ_CHECK(ok == (id < mvfuzz::N_PARAMS), "text_to_value on id %u returned %d", id, ok);
  if (!ok) FUZZ_CHECK(out == -1, "text_to_value wrote for unknown id %u", id);
  return 0;
}
