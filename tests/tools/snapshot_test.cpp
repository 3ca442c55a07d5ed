// mv520tx snapshot as a user runs it: a whole editor frame of a setting as a PNG
// picture, drawn without an X server, and the invocations it refuses.
#include <gtest/gtest.h>

#include <cairo.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

struct Rgb {
  int r, g, b;
};

int dist(Rgb a, Rgb b) { return std::max({std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b)}); }

// The plot's two curves: the current setting (solid) and the reference (dashed).
const Rgb NOW_CURVE{77, 163, 255};
const Rgb REF_CURVE{141, 145, 154};

std::string slurp(const std::string &path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

bool exists(const std::string &path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

// A decoded picture, read in the editor's coordinate spaces: the panel (1800 units
// wide) on top, then the strip and the plot (1200 units wide).
class Picture {
 public:
  explicit Picture(const std::string &path)
      : img_(cairo_image_surface_create_from_png(path.c_str()), cairo_surface_destroy) {}
  bool ok() const { return cairo_surface_status(img_.get()) == CAIRO_STATUS_SUCCESS; }
  int width() const { return cairo_image_surface_get_width(img_.get()); }
  int height() const { return cairo_image_surface_get_height(img_.get()); }

  Rgb at(int x, int y) const {
    const unsigned char *row = cairo_image_surface_get_data(img_.get()) + y * cairo_image_surface_get_stride(img_.get());
    const uint32_t v = reinterpret_cast<const uint32_t *>(row)[x];
    return {int(v >> 16 & 255), int(v >> 8 & 255), int(v & 255)};
  }
  double s() const { return width() / 1800.0; }
  double t() const { return width() / 1200.0; }
  // Window pixels of plot-space and strip-space points.
  int plotX(double x) const { return int(x * t()); }
  int plotY(double y) const { return int(260 * s() + (150 + y) * t()); }
  int stripY(double y) const { return int(260 * s() + y * t()); }
  // x of a frequency on the plot's axis (20 Hz at 58, 20 kHz at 1182).
  int freqX(double hz) const { return plotX(58 + 1124 * std::log(hz / 20) / std::log(1000.0)); }

  // Pixels of a colour inside a window rectangle.
  int count(Rgb c, int x0, int y0, int x1, int y1) const {
    int n = 0;
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) n += dist(at(x, y), c) <= 6;
    return n;
  }
  int inPlot(Rgb c) const { return count(c, plotX(58), plotY(36), plotX(1182), plotY(260)); }
  // Share of the plot area's columns that hold a pixel of about a colour (antialiased
  // edges included).
  double columnsWith(Rgb c) const {
    int hit = 0;
    for (int x = plotX(58); x < plotX(1182); ++x)
      for (int y = plotY(36); y < plotY(260); ++y)
        if (dist(at(x, y), c) <= 60) {
          ++hit;
          break;
        }
    return double(hit) / (plotX(1182) - plotX(58));
  }
  // Mean row of a colour's pixels in the columns x0..x1 of the plot area; NAN without any.
  double rowOf(Rgb c, int x0, int x1) const {
    double sum = 0;
    int n = 0;
    for (int y = plotY(36); y < plotY(260); ++y)
      for (int x = x0; x <= x1; ++x)
        if (dist(at(x, y), c) <= 6) sum += y, ++n;
    return n ? sum / n : NAN;
  }

 private:
  std::unique_ptr<cairo_surface_t, void (*)(cairo_surface_t *)> img_;
};

class Snapshot : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = ::testing::TempDir() + "mvsnapshot.XXXXXX";
    ASSERT_TRUE(::mkdtemp(tmpl.data()));
    dir_ = tmpl;
  }
  void TearDown() override { std::system(("rm -rf '" + dir_ + "'").c_str()); }

  std::string path(const std::string &name) const { return dir_ + "/" + name; }

  // Runs "mv520tx snapshot ARGS"; the exit status, with stdout and stderr kept in files.
  int run(const std::string &args) {
    const std::string cmd = std::string(MV520TX_BIN) + " snapshot " + args + " >'" + path("stdout") + "' 2>'" +
                            path("stderr") + "'";
    const int st = std::system(cmd.c_str());
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  }
  std::string out() const { return slurp(path("stdout")); }
  std::string err() const { return slurp(path("stderr")); }

  std::string dir_;
};

TEST_F(Snapshot, RefusesBadInvocationsWithoutWritingAPicture) {
  const std::string png = " --png '" + path("f.png") + "'";
  const struct {
    std::string args;
    const char *says;
  } CASES[] = {
      {"", "--png"},
      {"--png", "--png"},
      {"--png=", "--png"},
      {"--width 3" + png, "--width"},
      {"--width 699" + png, "--width"},
      {"--width 2601" + png, "--width"},
      {"--width 1400.5" + png, "--width"},
      {"--width=" + png, "--width"},
      {"--set Nonsense=1" + png, "Nonsense"},
      {"--set Bass" + png, "Bass"},
      {"--set Bass=11" + png, "Bass"},
      {"--plugin x.clap" + png, "--plugin"},
      {"--rate 44100" + png, "--rate"},
      {"extra" + png, "extra"},
      {"--preset nope" + png, "nope"},
      {"--preset=" + png, "preset"},
  };
  for (const auto &c : CASES) {
    EXPECT_EQ(run(c.args), 2) << c.args;
    EXPECT_NE(err().find(c.says), std::string::npos) << c.args << ": " << err();
    EXPECT_FALSE(exists(path("f.png"))) << c.args;
  }
#ifdef MV_WITH_GUI
  EXPECT_EQ(run("--png '" + path("no/such/dir/f.png") + "'"), 1);
#endif
}

#ifdef MV_WITH_GUI

TEST_F(Snapshot, WritesAFrameOfTheAskedWidthWithTheResponseCurve) {
  const struct {
    std::string width;
    int w, h;
  } CASES[] = {{"", 1400, 727}, {"--width 700", 700, 364}, {"--width=1000", 1000, 519}, {"--width 2600", 2600, 1351}};
  for (const auto &c : CASES) {
    SCOPED_TRACE(c.w);
    ASSERT_EQ(run(c.width + " --force --png '" + path("f.png") + "'"), 0) << err();
    EXPECT_NE(out().find(std::to_string(c.w) + " x " + std::to_string(c.h)), std::string::npos) << out();
    const Picture pic(path("f.png"));
    ASSERT_TRUE(pic.ok());
    EXPECT_EQ(pic.width(), c.w);
    EXPECT_EQ(pic.height(), c.h);
    // The curve runs across the whole plot.
    EXPECT_GT(pic.columnsWith(NOW_CURVE), 0.99);
    EXPECT_GT(pic.inPlot(NOW_CURVE), pic.plotX(1124) / 2);
  }
}

TEST_F(Snapshot, APresetDrawsItsSettingAndNamesItInThePresetRow) {
  // Growl's values set one by one draw the same frame, but for the name in the row.
  const std::string growl =
      "--set 1=10 --set 5=4 --set 6=8 --set 7=6.5 --set 8=5.5 --set 9=10 --set 13=0.5 --set 14=0.5 --set 19=-6";
  ASSERT_EQ(run(growl + " --png '" + path("set.png") + "'"), 0) << err();
  ASSERT_EQ(run("--preset growl --png '" + path("preset.png") + "'"), 0) << err();
  const Picture set(path("set.png")), preset(path("preset.png"));
  ASSERT_TRUE(set.ok() && preset.ok());
  int inName = 0, elsewhere = 0;
  for (int y = 0; y < set.height(); ++y)
    for (int x = 0; x < set.width(); ++x) {
      if (dist(set.at(x, y), preset.at(x, y)) == 0) continue;
      const bool nameBox = x >= set.plotX(216) && x <= set.plotX(456) && y >= set.stripY(5) && y <= set.stripY(27);
      ++(nameBox ? inName : elsewhere);
    }
  EXPECT_GT(inName, 50);
  EXPECT_EQ(elsewhere, 0);
}

TEST_F(Snapshot, BassAtTenLiftsTheLowEndAndTurnsItsKnobOnly) {
  ASSERT_EQ(run("--png '" + path("flat.png") + "'"), 0) << err();
  ASSERT_EQ(run("--set Bass=10 --png '" + path("bass.png") + "'"), 0) << err();
  const Picture flat(path("flat.png")), bass(path("bass.png"));
  ASSERT_TRUE(flat.ok());
  ASSERT_TRUE(bass.ok());

  // At the defaults the current setting is the reference: the solid curve covers
  // the dashed one. With Bass at 10 the solid curve rises above it at 40 Hz.
  EXPECT_LT(flat.inPlot(REF_CURVE), 50);
  EXPECT_GT(bass.inPlot(REF_CURVE), 300);
  const int x0 = bass.freqX(36), x1 = bass.freqX(44);
  EXPECT_LT(bass.rowOf(NOW_CURVE, x0, x1) + 12, bass.rowOf(REF_CURVE, x0, x1));

  // Elsewhere on the frame only the BASS knob's pointer (1020, 118 on the panel) moved.
  int outsideKnob = 0, strip = 0;
  for (int y = 0; y < flat.plotY(0); ++y)
    for (int x = 0; x < flat.width(); ++x) {
      if (dist(flat.at(x, y), bass.at(x, y)) == 0) continue;
      if (y >= flat.stripY(0))
        ++strip;
      else if (std::hypot(x / flat.s() - 1020, y / flat.s() - 118) > 46)
        ++outsideKnob;
    }
  EXPECT_EQ(outsideKnob, 0);
  EXPECT_EQ(strip, 0);
}

#endif

}  // namespace
