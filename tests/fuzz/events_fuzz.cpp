// Fuzz target: the parameter event path. The input is a small host program: event lists
// with any ids, values, spaces, types and sizes, handed to process or to flush, mixed with
// audio blocks of every shape, main-thread callbacks, resets, state round trips and
// re-activation. After every step each parameter must be finite and in range, and every
// block's output finite and bounded; the plugin must never crash or hang on any of it.
//
// Input layout: byte 0 the start-up (ports, sample rate, active or not); then one operation
// per byte, each followed by its operands (see `step`).
#include "fuzz.h"

#include <vector>

namespace {

using mvhost::AudioBuffers;
using mvhost::SampleSize;

// The loudest output any setting may produce: ten times the highest output gain (+24 dB).
const double OUT_LIMIT = 10 * std::pow(10.0, 24.0 / 20.0);
constexpr uint32_t MAX_FRAMES = 256;  // enough for every path of a block; larger only slows the fuzzer
constexpr double RATES[2] = {44100, 48000};

struct Run {
  mvhost::Instance inst{mvfuzz::plugin()};
  mvhost::InputEvents events;
  mvhost::OutputEvents out;
  uint32_t channels = 2;
};

// Appends one event to the list under construction.
void addEvent(Run &r, mvfuzz::Reader &in) {
  switch (in.byte() % 4) {
    case 0:
    case 1: {  // parameter value: mostly known ids, all kinds of values
      uint8_t b = in.byte();
      clap_id id = b < 230 ? b % mvfuzz::N_PARAMS : (b < 250 ? b : in.u32());
      double v = in.value();
      uint16_t space = in.byte() < 240 ? CLAP_CORE_EVENT_SPACE_ID : in.u16();
      r.events.paramValue(id, v, in.u16(), space);
      break;
    }
    case 2:
      r.events.gesture(in.byte() % 25, in.byte() & 1);
      break;
    default: {  // anything at all, with an honest size: a header and up to 60 more bytes
      clap_event_header_t h{};
      size_t size = sizeof h + in.byte() % 61;
      std::vector<uint8_t> ev(size);
      h.size = uint32_t(size);
      h.time = in.u16();
      h.space_id = in.byte() & 1 ? CLAP_CORE_EVENT_SPACE_ID : in.u16();
      h.type = in.byte() % 14;
      h.flags = in.byte();
      std::memcpy(ev.data(), &h, sizeof h);
      for (size_t i = sizeof h; i < size; ++i) ev[i] = in.byte();
      r.events.raw(ev.data(), size);
      break;
    }
  }
}

float sample(mvfuzz::Reader &in, int pattern, uint32_t i) {
  switch (pattern) {
    case 0: return 0.0f;
    case 1: return float(std::sin(i * 0.05));
    case 2: return (i & 64) ? 1.0f : -1.0f;
    case 3: return 1e-39f;  // denormal
    case 4: return i % 7 == 3 ? (i & 1 ? NAN : INFINITY) : 0.5f;
    default: {
      uint32_t bits = in.u32();
      float f;
      std::memcpy(&f, &bits, sizeof f);
      return f;
    }
  }
}

void processBlock(Run &r, mvfuzz::Reader &in, bool withEvents) {
  uint32_t frames = in.u16() % (MAX_FRAMES + 1);
  uint8_t shape = in.byte();
  SampleSize size = shape & 1 ? SampleSize::F64 : SampleSize::F32;
  bool inPlace = shape & 2;
  int pattern = (shape >> 2) % 6;
  // The buffers a host hands over follow the configured ports; now and then a host gets it
  // wrong, and the plugin must still stay inside what it was given.
  uint32_t chIn = shape & 0x80 ? 1 + (shape >> 5 & 1) : r.channels;
  AudioBuffers audio(frames, {chIn}, {r.channels}, size, inPlace);
  for (uint32_t i = 0; i < frames; ++i)
    for (uint32_t c = 0; c < chIn; ++c) audio.setIn(0, c, i, sample(in, pattern, i + c));
  r.out.clear();
  r.out.refuse = in.byte() & 1;
  clap_process_status st = r.inst.process(audio, withEvents ? &r.events : nullptr, &r.out);
  FUZZ_CHECK(st == CLAP_PROCESS_CONTINUE, "process returned %d", st);
  for (uint32_t c = 0; c < r.channels; ++c)
    for (uint32_t i = 0; i < frames; ++i) {
      double y = audio.out(0, c, i);
      FUZZ_CHECK(std::isfinite(y) && std::fabs(y) <= OUT_LIMIT, "output %u/%u is %g", c, i, y);
    }
  if (withEvents) r.events.clear();
}

void step(Run &r, mvfuzz::Reader &in) {
  switch (in.byte() % 12) {
    case 0:
    case 1:
    case 2: addEvent(r, in); break;
    case 3:
    case 4: processBlock(r, in, true); break;
    case 5: processBlock(r, in, false); break;
    case 6:
      r.out.clear();
      r.inst.flush(&r.events, &r.out);
      r.events.clear();
      break;
    case 7: r.inst.host().pumpMainThread(); break;
    case 8:
      switch (in.byte() % 3) {
        case 0: r.inst.reset(); break;
        case 1: r.inst.stopProcessing(); break;
        default: r.inst.startProcessing(); break;
      }
      break;
    case 9: mvfuzz::checkStateRoundTrip(r.inst); break;
    case 10:
      r.inst.deactivate();
      r.inst.host().pumpMainThread();
      break;
    default:
      if (!r.inst.active()) {
        FUZZ_CHECK(r.inst.activate(RATES[in.byte() & 1], 1, MAX_FRAMES), "activation failed");
        r.inst.startProcessing();
      }
      break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  mvfuzz::Reader in(data, size);
  Run r;
  FUZZ_CHECK(r.inst.ok(), "no instance");
  uint8_t start = in.byte();
  r.channels = start & 1 ? 1 : 2;
  if (auto *cap = r.inst.configurablePorts()) {
    clap_audio_port_configuration_request_t req[2] = {
        {true, 0, r.channels, r.channels == 1 ? CLAP_PORT_MONO : CLAP_PORT_STEREO, nullptr},
        {false, 0, r.channels, r.channels == 1 ? CLAP_PORT_MONO : CLAP_PORT_STEREO, nullptr},
    };
    FUZZ_CHECK(cap->apply_configuration(r.inst.plugin(), req, 2), "port configuration refused");
  }
  if (!(start & 2)) {
    FUZZ_CHECK(r.inst.activate(RATES[start >> 2 & 1], 1, MAX_FRAMES), "activation failed");
    r.inst.startProcessing();
  }
  // Bounded work per input: the fuzzer looks for faults, not for slow inputs.
  for (int steps = 0; !in.done() && steps < 64; ++steps) {
    step(r, in);
    mvfuzz::checkParams(r.inst);
  }
  // What a host does before it lets go: deactivate, serve the last callbacks, destroy.
  r.inst.deactivate();
  while (r.inst.host().pumpMainThread()) {
  }
  return 0;
}
