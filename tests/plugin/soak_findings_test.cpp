// Faults the soak and fuzz runs found, each pinned by the smallest host action that shows it.
#include "tools/host/mvhost.h"

#include <gtest/gtest.h>

#include <limits>
#include <memory>

namespace {

const mvhost::Library &plugin() {
  static std::unique_ptr<mvhost::Library> lib = mvhost::Library::open(MV_PLUGIN_PATH);
  if (!lib) std::abort();
  return *lib;
}

// process runs with denormals-are-zero, where a negative denormal compares equal to zero.
// It used to pass the range check of every parameter whose minimum is 0 (when the compiler
// returns the value itself rather than the result of a min instruction, as clang's code
// does), so the host read back a value below the minimum and the state no longer
// survived save, load and save.
TEST(SoakFindings, NegativeDenormalEventsLeaveEveryParameterInRange) {
  mvhost::Instance inst(plugin());
  ASSERT_TRUE(inst.ok());
  const double tiny = -std::numeric_limits<double>::denorm_min() * 105;
  mvhost::InputEvents ev;
  for (clap_id id = 0; id < 23; ++id) ev.paramValue(id, tiny);
  for (bool active : {false, true}) {
    SCOPED_TRACE(active ? "active" : "inactive");
    if (active) {
      ASSERT_TRUE(inst.activate(48000, 1, 64));
    }
    mvhost::AudioBuffers audio(64);
    mvhost::OutputEvents out;
    inst.process(audio, &ev, &out);
    for (clap_id id = 0; id < 23; ++id) {
      auto info = inst.paramInfo(id);
      ASSERT_TRUE(info);
      EXPECT_GE(*inst.paramValue(id), info->min_value) << "parameter " << id;
    }
    auto first = inst.saveText();
    ASSERT_TRUE(first && inst.loadText(*first));
    EXPECT_EQ(inst.saveText(), first);
  }
}

}  // namespace
