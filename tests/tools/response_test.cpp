// mv520tx response as a user runs it: the table of both curves, the picture, and the
// invocations it refuses.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// One data line of the table: the frequency, then the current setting's level and the reference's
// level, both in dB.
struct Row {
  double hz, now, ref;
};

std::string slurp(const std::string &path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// True when stat succeeds; the refusal test uses it to show that no table file was left behind.
bool exists(const std::string &path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

class Response : public ::testing::Test {
 protected:
  // mkdtemp fills in the XXXXXX of the buffer in place, so each test gets a fresh directory and a
  // file from an earlier test cannot satisfy a check.
  void SetUp() override {
    std::string tmpl = ::testing::TempDir() + "mvresponse.XXXXXX";
    ASSERT_TRUE(::mkdtemp(tmpl.data()));
    dir_ = tmpl;
  }
  void TearDown() override { std::system(("rm -rf '" + dir_ + "'").c_str()); }

  std::string path(const std::string &name) const { return dir_ + "/" + name; }

  // Runs "mv520tx response ARGS"; the exit status, with stdout and stderr kept in files.
  int run(const std::string &args) {
    // ARGS go into the shell unescaped, so callers wrap their paths in single quotes themselves;
    // each run overwrites the stdout and stderr files.
    const std::string cmd = std::string(MV520TX_BIN) + " response " + args + " >'" + path("stdout") + "' 2>'" +
                            path("stderr") + "'";
    const int st = std::system(cmd.c_str());
    // A run ended by a signal, rather than by exit, counts as -1.
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  }
  std::string out() const { return slurp(path("stdout")); }
  std::string err() const { return slurp(path("stderr")); }

  // The table's rows after its header line; fails the test on a malformed line.
  std::vector<Row> table(const std::string &file) {
    std::ifstream f(path(file));
    std::string line;
    // The first line must be the header; the rows come after it.
    std::getline(f, line);
    EXPECT_EQ(line, "frequency_hz\tnow_db\treference_db");
    std::vector<Row> rows;
    while (std::getline(f, line)) {
      Row r{};
      char tail = 0;
      // The %c catches any text after the third number, which makes sscanf return 4 and fails the
      // line, while a missing field returns fewer than 3; the row is kept either way, so the row
      // count still checks.
      EXPECT_EQ(std::sscanf(line.c_str(), "%lf\t%lf\t%lf%c", &r.hz, &r.now, &r.ref, &tail), 3) << line;
      rows.push_back(r);
    }
    return rows;
  }

  std::string dir_;
};

// A column's level at f, interpolated linearly in log frequency.
double levelAt(const std::vector<Row> &rows, double Row::*col, double f) {
  for (size_t i = 0; i + 1 < rows.size(); ++i)
    if (rows[i].hz <= f && f <= rows[i + 1].hz) {
      // t is the position of f between the two rows in log frequency, e.g. rows at 20 and 40 Hz
      // with f = 28.28 Hz give t = 0.5; an f outside the table falls through to NAN, which fails
      // any EXPECT_NEAR.
      const double t = std::log(f / rows[i].hz) / std::log(rows[i + 1].hz / rows[i].hz);
      return rows[i].*col + t * (rows[i + 1].*col - rows[i].*col);
    }
  return NAN;
}

TEST_F(Response, WritesBothCurvesAsATable) {
  ASSERT_EQ(run("--set Bass=10 --set 'Output=Direct' --rate 44100 --tsv '" + path("r.tsv") + "'"), 0) << err();
  EXPECT_NE(out().find("direct out"), std::string::npos) << out();
  const std::vector<Row> rows = table("r.tsv");
  ASSERT_EQ(rows.size(), 120u);
  EXPECT_NEAR(rows.front().hz, 20, 1e-3);
  EXPECT_NEAR(rows.back().hz, 20000, 1e-1);
  // The 120 rows are spaced evenly in log frequency from 20 Hz to 20 kHz, so consecutive rows
  // differ by a factor of 1000^(1/119), about 1.0598.
  for (size_t i = 1; i < rows.size(); ++i) EXPECT_NEAR(rows[i].hz / rows[i - 1].hz, std::pow(1000.0, 1 / 119.0), 1e-4);
  // Each curve is relative to its own level at 1 kHz; Bass 10 lifts the low end.
  EXPECT_NEAR(levelAt(rows, &Row::now, 1000), 0, 0.05);
  EXPECT_NEAR(levelAt(rows, &Row::ref, 1000), 0, 0.05);
  // At 40 Hz, Bass at 10 puts the current curve more than 6 dB above the reference.
  EXPECT_GT(levelAt(rows, &Row::now, 40) - levelAt(rows, &Row::ref, 40), 6);
}

TEST_F(Response, AtTheReferenceSettingBothColumnsAgree) {
  ASSERT_EQ(run("--tsv '" + path("r.tsv") + "' --set Speaker=On"), 0) << err();
  const std::vector<Row> rows = table("r.tsv");
  ASSERT_EQ(rows.size(), 120u);
  // Exact equality: with Speaker=On both columns come out identical.
  for (const Row &r : rows) EXPECT_EQ(r.now, r.ref) << r.hz;
}

TEST_F(Response, DrawsThePlotWhenAskedFor) {
  const int status = run("--tsv '" + path("r.tsv") + "' --png '" + path("r.png") + "' --set Treble=0");
#ifdef MV_WITH_GUI
  ASSERT_EQ(status, 0) << err();
  // A PNG file whose header chunk gives the editor's plot size, 1200 x 300.
  const std::string png = slurp(path("r.png"));
  ASSERT_GT(png.size(), 24u);
  EXPECT_EQ(png.substr(0, 8), "\x89PNG\r\n\x1a\n");
  // Reads a big-endian 32-bit number; the IHDR width sits at byte 16 and the height at byte 20,
  // after the 8-byte signature and the chunk's length and type.
  auto be32 = [&](size_t at) {
    return (uint32_t(uint8_t(png[at])) << 24) | (uint32_t(uint8_t(png[at + 1])) << 16) |
           (uint32_t(uint8_t(png[at + 2])) << 8) | uint32_t(uint8_t(png[at + 3]));
  };
  EXPECT_EQ(be32(16), 1200u);
  EXPECT_EQ(be32(20), 300u);
#else
  // A build without the GUI refuses --png with status 1 and writes no picture.
  EXPECT_EQ(status, 1);
  EXPECT_FALSE(exists(path("r.png")));
#endif
}

TEST_F(Response, RefusesBadInvocationsWithoutWritingATable) {
  const std::string tsv = " --tsv '" + path("r.tsv") + "'";
  const struct {
    std::string args;
    const char *says;
  } CASES[] = {
      {"", "--tsv"},
      {"--set Nonsense=1" + tsv, "Nonsense"},
      {"--set Bass" + tsv, "Bass"},
      {"--rate 100" + tsv, "--rate"},
      {"--rate 44100.5" + tsv, "--rate"},
      {"--plugin x.clap" + tsv, "--plugin"},
      {"--width 3" + tsv, "--width"},
      {"extra" + tsv, "extra"},
  };
  for (const auto &c : CASES) {
    // Usage errors exit with 2 and name the offending option or word on stderr.
    EXPECT_EQ(run(c.args), 2) << c.args;
    EXPECT_NE(err().find(c.says), std::string::npos) << c.args << ": " << err();
    EXPECT_FALSE(exists(path("r.tsv"))) << c.args;
  }
  // A path that cannot be written exits with 1, not 2.
  EXPECT_EQ(run("--tsv '" + path("no/such/dir/r.tsv") + "'"), 1);
}

}  // namespace
