// The mv520tx command as a user runs it.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <sys/wait.h>

namespace {

struct Result {
  // Exit status, or -1 if the tool did not exit normally.
  int status;
  std::string out;
};

Result run(const std::string &args) {
  // 2>&1 merges stderr into the captured text, so messages from either stream count.
  std::string cmd = std::string(MV_TOOL) + " " + args + " 2>&1";
  FILE *f = popen(cmd.c_str(), "r");
  std::string out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
  int st = pclose(f);
  return {WIFEXITED(st) ? WEXITSTATUS(st) : -1, out};
}

size_t count(const std::string &s, const std::string &what) {
  size_t n = 0;
  // Searching again from at + 1 also counts occurrences that overlap.
  for (size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + 1)) ++n;
  return n;
}

}  // namespace

TEST(Mv520tx, InfoListsTheDescriptorAndAllParameters) {
  // The built-in plugin path and an explicit --plugin must print the same information.
  for (std::string args : {"info", "info --plugin " MV_PLUGIN_PATH}) {
    Result r = run(args);
    SCOPED_TRACE(r.out);
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("com.quorvane.mv-520tx"), std::string::npos);
    EXPECT_NE(r.out.find("MV 520TX Bass Amp"), std::string::npos);
    EXPECT_NE(r.out.find("latency      31 samples"), std::string::npos);
    EXPECT_NE(r.out.find("parameters   25"), std::string::npos);
    EXPECT_NE(r.out.find("100 mV (-20.8 dBu)"), std::string::npos);
    EXPECT_NE(r.out.find("Input reference"), std::string::npos);
    // Each of the 25 parameters lists one default.
    EXPECT_EQ(count(r.out, "default"), 25u);
  }
}

TEST(Mv520tx, ReportsBadUse) {
  struct Case {
    const char *args;
    int status;
  } cases[] = {
      {"", 2}, {"bogus", 2}, {"info --plugin", 2}, {"info extra", 2}, {"info --plugin /nonexistent.clap", 1},
  };
  for (const Case &c : cases) {
    Result r = run(c.args);
    EXPECT_EQ(r.status, c.status) << c.args << "\n" << r.out;
    // Every failure must print something.
    EXPECT_FALSE(r.out.empty()) << c.args;
  }
  EXPECT_EQ(run("help").status, 0);
}
