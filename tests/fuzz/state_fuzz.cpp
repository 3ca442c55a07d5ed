// Fuzz target: the state loader. The input is a state stream as a host might hand it over:
// truncated, corrupted, written by another version, or plain garbage, delivered in chunks
// of any size. Whatever it holds, loading must leave every parameter finite and in range,
// refuse only oversized streams (leaving the instance untouched), and leave a state that
// saves, loads and saves again to the same bytes.
//
// Input layout: byte 0 selects the read chunk size (0: as much as asked), byte 1 whether the
// stream ends in a read error; the rest is the stream's content.
#include "fuzz.h"

#include "plugin/state.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  mvfuzz::Reader in(data, size);
  mvhost::Instance inst(mvfuzz::plugin());
  FUZZ_CHECK(inst.ok(), "no instance");

  int chunk = in.byte();
  bool failAtEnd = in.byte() & 1;
  mvhost::IStream stream(in.bytes(SIZE_MAX));
  stream.maxChunk = chunk;
  if (failAtEnd) stream.failAfter = int64_t(stream.data.size());

  auto before = inst.saveText();
  FUZZ_CHECK(before, "state save failed");
  bool loaded = inst.load(stream);
  if (stream.data.size() > STATE_MAX_BYTES) {
    FUZZ_CHECK(!loaded, "an oversized state (%zu bytes) was accepted", stream.data.size());
    auto after = inst.saveText();
    FUZZ_CHECK(after && *after == *before, "a refused state changed the instance");
  } else {
    FUZZ_CHECK(loaded, "a state of %zu bytes was refused", stream.data.size());
  }
  mvfuzz::checkParams(inst);
  mvfuzz::checkStateRoundTrip(inst);
  return 0;
}
