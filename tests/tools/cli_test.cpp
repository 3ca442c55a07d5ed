// mv520tx's command line as a studio uses it, one table of cases: the kinds of output path
// (new, replaced, FIFO, symbolic link, device node), signals in the middle of a render,
// pipes on standard input and output, level reports, the automatic input reference with
// a stray click, state files, batches with a bad file, and --help / --version everywhere.
// Every case runs the binary in a scratch directory and looks at what it left behind.
#include "wavfiles.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <set>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace mvtest;

// Holds the outcome of one child run: its exit status or the signal that ended it, plus everything
// it wrote to standard output and standard error.
struct Run {
  int status = -1;  // exit status, -1 when killed
  int signal = 0;   // the signal that ended it
  std::string out, err;
};

// A plucked note at `level`, then silence, 48 kHz mono.
std::vector<float> note(double level, size_t frames = 48000) {
  // The first half of `frames` holds a 55 Hz sine that decays with a 9600-sample time constant
  // (0.2 s at 48 kHz), and the second half stays silent. So note(0.3) gives 24000 frames of tone
  // followed by 24000 of silence.
  std::vector<float> x(frames, 0.0f);
  for (size_t k = 0; k < frames / 2; ++k)
    x[k] = float(level * std::exp(-double(k) / 9600.0) * std::sin(2 * M_PI * 55 * double(k) / 48000));
  return x;
}

// Creates a temporary root for each case with a work directory inside it. The program runs in the
// work directory, while its captured output and the shared take sit in the root, so files() lists
// only what the program and the case made.
class Scratch {
 public:
  Scratch() {
    std::string tmpl = ::testing::TempDir() + "mvcli.XXXXXX";
    if (::mkdtemp(tmpl.data())) root_ = tmpl;
    dir_ = root_ + "/work";
    ::mkdir(dir_.c_str(), 0755);
  }
  // Removes the whole root through the shell, the work directory and the captures included.
  ~Scratch() { std::system(("rm -rf '" + root_ + "'").c_str()); }

  std::string path(const std::string &name) const { return dir_ + "/" + name; }

  // A short bass take outside the work directory (so it is in no listing of it).
  std::string take() const;

  // Runs mv520tx ARGS in the work directory, standard input from `in` (a path, or
  // /dev/null), with umask 022. `during` runs while the program does, with its pid.
  Run run(const std::vector<std::string> &args, const std::string &in = "/dev/null",
          const std::function<void(pid_t)> &during = {}) const {
    // Output goes to files, not pipes, since the parent reads it only after waitpid returns.
    const std::string outFile = root_ + "/stdout", errFile = root_ + "/stderr";
    pid_t pid = ::fork();
    // In the child, a failed open or chdir exits with 126 before exec and a failed execv exits
    // with 127; the case sees both as ordinary statuses.
    if (pid == 0) {
      int i = ::open(in.c_str(), O_RDONLY);
      int o = ::open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      int e = ::open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (i < 0 || o < 0 || e < 0 || ::chdir(dir_.c_str()) != 0) ::_exit(126);
      ::dup2(i, 0);
      ::dup2(o, 1);
      ::dup2(e, 2);
      ::umask(022);
      // Dispositions set to ignore survive execv, so these are reset to default and the signal
      // case sees the program's own handling.
      for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) ::signal(sig, SIG_DFL);
      std::vector<char *> argv = {const_cast<char *>(MV520TX_BIN)};
      for (const auto &a : args) argv.push_back(const_cast<char *>(a.c_str()));
      argv.push_back(nullptr);
      ::execv(MV520TX_BIN, argv.data());
      ::_exit(127);
    }
    // Runs in the parent while the child works, for instance to send it a signal.
    if (during) during(pid);
    Run r;
    int st = 0;
    // A failed fork or wait leaves the defaults, status -1 and signal 0.
    if (pid > 0 && ::waitpid(pid, &st, 0) == pid) {
      r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
      r.signal = WIFSIGNALED(st) ? WTERMSIG(st) : 0;
    }
    // The captures are read whatever the outcome, so a failure still shows its messages.
    r.out = slurp(outFile);
    r.err = slurp(errFile);
    return r;
  }

  // Lists the names in the work directory, or in a subdirectory of it, leaving out . and ..; a
  // directory that cannot be opened gives an empty set.
  std::set<std::string> files(const std::string &sub = "") const {
    std::set<std::string> names;
    if (DIR *d = ::opendir((dir_ + (sub.empty() ? "" : "/" + sub)).c_str())) {
      while (dirent *e = ::readdir(d))
        if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") names.insert(e->d_name);
      ::closedir(d);
    }
    return names;
  }

 private:
  std::string root_, dir_;
};

// Half a second at 48 kHz; through note(), only the first 12000 of these frames carry tone.
constexpr size_t TAKE_FRAMES = 24000;

std::string Scratch::take() const {
  const std::string path = root_ + "/take.wav";
  // The take is written on first use and reused for the rest of the case.
  if (::access(path.c_str(), R_OK) != 0) writeWav(path, 48000, 1, note(0.3, TAKE_FRAMES));
  return path;
}

struct Case {
  const char *name;
  std::function<void(Scratch &)> check;
};

bool has(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }

// Uses lstat by default, so a symbolic link reports itself rather than its target; a failed call
// leaves the zeroed mode.
mode_t modeOf(const std::string &path, bool follow = false) {
  struct stat st {};
  (follow ? ::stat : ::lstat)(path.c_str(), &st);
  return st.st_mode;
}

// The regular files and their contents in the work directory: nothing else may change.
std::string snapshotOf(const Scratch &s) {
  std::string all;
  for (const auto &f : s.files()) all += f + "\n" + slurp(s.path(f)) + "\n";
  return all;
}

// The subcommands the help case runs through, each checked for its own usage line and version
// output.
const std::vector<std::string> COMMANDS = {"info", "render", "response", "snapshot"};

const Case CASES[] = {
    {"a new file gets the usual permissions and no temporary file stays",
     [](Scratch &s) {
       // With umask 022 a new file comes out as 0644, and a listing holding only new.wav shows
       // that no temporary file was left.
       Run r = s.run({"render", "--in", s.take(), "--out", "new.wav"});
       ASSERT_EQ(r.status, 0) << r.err;
       EXPECT_EQ(modeOf(s.path("new.wav")) & 0777, 0644u);
       EXPECT_EQ(s.files(), (std::set<std::string>{"new.wav"}));
     }},
    {"a replaced file keeps its permissions; without --force it stays",
     [](Scratch &s) {
       std::ofstream(s.path("old.wav")) << "keep";
       ::chmod(s.path("old.wav").c_str(), 0604);
       // Without --force, an existing output is an error with status 1, and the file keeps its
       // text.
       Run r = s.run({"render", "--in", s.take(), "--out", "old.wav"});
       EXPECT_EQ(r.status, 1);
       EXPECT_EQ(slurp(s.path("old.wav")), "keep");
       r = s.run({"render", "--in", s.take(), "--out", "old.wav", "--force"});
       ASSERT_EQ(r.status, 0) << r.err;
       EXPECT_EQ(readWav(s.path("old.wav")).frames(), TAKE_FRAMES);
       // The 07777 mask also covers the setuid, setgid and sticky bits, so the replaced file must
       // match 0604 exactly.
       EXPECT_EQ(modeOf(s.path("old.wav")) & 07777, 0604u);
       EXPECT_EQ(s.files(), (std::set<std::string>{"old.wav"}));
     }},
    {"a FIFO is written in place, as a stream its reader can take",
     [](Scratch &s) {
       ASSERT_EQ(::mkfifo(s.path("pipe").c_str(), 0644), 0);
       std::string got;
       // Opening a FIFO for writing blocks until a reader opens it, so the reader starts in its
       // own thread before the render does.
       std::thread reader([&] { got = slurp(s.path("pipe")); });
       Run r = s.run({"render", "--in", s.take(), "--out", "pipe", "--format", "24"});
       reader.join();
       ASSERT_EQ(r.status, 0) << r.err;
       // The path is still a FIFO afterwards, which shows it was written through and not replaced.
       EXPECT_TRUE(S_ISFIFO(modeOf(s.path("pipe"))));
       std::ofstream(s.path("copy.wav"), std::ios::binary) << got;
       Wav w = readWav(s.path("copy.wav"));
       EXPECT_EQ(w.frames(), TAKE_FRAMES);
       EXPECT_EQ(w.format, SF_FORMAT_WAV | SF_FORMAT_PCM_24);
       EXPECT_EQ(s.files(), (std::set<std::string>{"pipe", "copy.wav"}));
     }},
    {"a symbolic link is followed: its target is written and the link stays",
     [](Scratch &s) {
       // The link points at target.wav, relative to the work directory, which does not exist yet.
       // The first round creates the target and the second replaces it under --force.
       ASSERT_EQ(::symlink("target.wav", s.path("link.wav").c_str()), 0);
       for (int round = 0; round < 2; ++round) {
         Run r = s.run({"render", "--in", s.take(), "--out", "link.wav", "--force"});
         ASSERT_EQ(r.status, 0) << r.err;
         EXPECT_TRUE(S_ISLNK(modeOf(s.path("link.wav"))));
         EXPECT_EQ(readWav(s.path("target.wav")).frames(), TAKE_FRAMES);
         EXPECT_EQ(s.files(), (std::set<std::string>{"link.wav", "target.wav"}));
       }
     }},
    {"a device node is written in place and stays a device (root only)",
     [](Scratch &s) {
       // A null device made here: the system's own /dev is never touched.
       if (::geteuid() != 0 || ::mknod(s.path("null").c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0)
         GTEST_SKIP() << "mknod needs root";
       // Opening the node here detects file systems mounted without device support before the
       // program runs.
       const int fd = ::open(s.path("null").c_str(), O_WRONLY);
       if (fd < 0) GTEST_SKIP() << "device nodes do not open on this file system (nodev)";
       ::close(fd);
       Run r = s.run({"render", "--in", s.take(), "--out", "null"});
       ASSERT_EQ(r.status, 0) << r.err;
       // The node keeps its character-device type after the render.
       EXPECT_TRUE(S_ISCHR(modeOf(s.path("null"))));
       EXPECT_EQ(s.files(), (std::set<std::string>{"null"}));
     }},
    {"SIGINT, SIGTERM and SIGHUP remove the temporary file and keep the old output",
     [](Scratch &s) {
       // A 60-second input keeps the render running long enough to be interrupted partway through.
       writeWav(s.path("long.wav"), 48000, 1, note(0.3, 48000 * 60));
       std::ofstream(s.path("out.wav")) << "keep";
       for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
         SCOPED_TRACE(sig);
         // The parent polls every 100 µs, up to 200000 times (20 s), until a third entry, the
         // temporary output, joins long.wav and out.wav. It then sends the signal whether or not
         // that entry appeared.
         Run r = s.run({"render", "--in", "long.wav", "--out", "out.wav", "--force", "--set", "18=2"}, "/dev/null",
                       [&](pid_t pid) {
                         // Once the temporary file is there, the render is under way.
                         for (int i = 0; i < 200000 && s.files().size() < 3; ++i) ::usleep(100);
                         ::kill(pid, sig);
                       });
         // The program must end by that same signal rather than with an exit status; out.wav keeps
         // "keep" and no temporary file remains.
         EXPECT_EQ(r.signal, sig);
         EXPECT_EQ(slurp(s.path("out.wav")), "keep");
         EXPECT_EQ(s.files(), (std::set<std::string>{"long.wav", "out.wav"}));
       }
     }},
    {"standard input and output carry the audio; the summary moves to stderr",
     [](Scratch &s) {
       writeWav(s.path("in.wav"), 44100, 2, std::vector<float>(2 * 30000, 0.1f));
       // As a program writing to a pipe leaves it: sizes it could not go back and fill in.
       std::string bytes = slurp(s.path("in.wav"));
       // The RIFF size at offset 4 and the data chunk size in the 4 bytes after "data" are both
       // overwritten with the same fixed bytes, so neither matches the file any more.
       const size_t data = bytes.find("data");
       ASSERT_NE(data, std::string::npos);
       for (size_t at : {size_t(4), data + 4}) bytes.replace(at, 4, std::string("\x00\xf0\xff\x7f", 4));
       std::ofstream(s.path("in.wav"), std::ios::binary) << bytes;
       const std::string piped = s.path("in.wav");
       // "-" for both paths means standard input and standard output, and the child's standard
       // input is the edited file.
       Run r = s.run({"render", "--in", "-", "--out", "-"}, piped);
       ASSERT_EQ(r.status, 0) << r.err;
       // The mismatched sizes must raise no warning, while the summary on stderr names both
       // streams.
       EXPECT_FALSE(has(r.err, "warning")) << r.err;
       EXPECT_TRUE(has(r.err, "standard input")) << r.err;
       EXPECT_TRUE(has(r.err, "standard output")) << r.err;
       std::ofstream(s.path("got.wav"), std::ios::binary) << r.out;
       Wav w = readWav(s.path("got.wav"));
       EXPECT_EQ(w.frames(), 30000u);
       EXPECT_EQ(w.channels, 2);
       EXPECT_EQ(w.rate, 44100);
       EXPECT_EQ(s.files(), (std::set<std::string>{"in.wav", "got.wav"}));  // no file called -
     }},
    {"a truncated file warns with the frames read and declared, and renders what is there",
     [](Scratch &s) {
       writeWav(s.path("full.wav"), 48000, 1, note(0.3), SF_FORMAT_PCM_16);
       const std::string bytes = slurp(s.path("full.wav"));
       // 44 header bytes plus 12000 frames of 2 bytes each keep 12000 of the 48000 declared
       // frames, which are the numbers the warning must show.
       std::ofstream(s.path("cut.wav"), std::ios::binary) << bytes.substr(0, 44 + 2 * 12000);
       Run r = s.run({"render", "--in", "cut.wav", "--out", "o.wav"});
       ASSERT_EQ(r.status, 0) << r.err;
       EXPECT_TRUE(has(r.err, "12000 frames read of 48000 declared")) << r.err;
       EXPECT_EQ(readWav(s.path("o.wav")).frames(), 12000u);
     }},
    {"samples over full scale are counted: clipped in 24-bit, flagged in float",
     [](Scratch &s) {
       // Volume=10 drives the take past full scale. In 24-bit output that is reported as clipping,
       // while float output keeps samples above 1.0 and says so; at Output level -24 neither
       // message appears.
       Run r = s.run({"render", "--in", s.take(), "--set", "Volume=10", "--format", "24", "--out", "a.wav"});
       ASSERT_EQ(r.status, 0) << r.err;
       EXPECT_TRUE(has(r.out, "clipped by up to")) << r.out;
       r = s.run({"render", "--in", s.take(), "--set", "Volume=10", "--out", "b.wav"});
       ASSERT_EQ(r.status, 0) << r.err;
       EXPECT_TRUE(has(r.out, "above full scale in")) << r.out;
       EXPECT_GT(peakOf(readWav(s.path("b.wav")).data), 1.0);
       r = s.run({"render", "--in", s.take(), "--set", "Output level=-24", "--format", "24", "--out", "c.wav"});
       ASSERT_EQ(r.status, 0) << r.err;
       EXPECT_FALSE(has(r.out, "clipped") || has(r.out, "above full scale")) << r.out;
     }},
    {"one stray click in the tail neither turns the music down nor counts as a note",
     [](Scratch &s) {
       std::vector<float> clean = note(0.25), clicked = clean;
       // The click at frame 40000 falls in the silent second half, since the note fills only
       // frames 0 to 23999.
       clicked[40000] = 0.9f;
       writeWav(s.path("clean.wav"), 48000, 1, clean);
       writeWav(s.path("click.wav"), 48000, 1, clicked);
       const std::vector<std::string> direct = {"--set", "Output=Direct out"};
       auto render = [&](const std::string &in, std::vector<std::string> extra) {
         std::vector<std::string> args = {"render", "--in", in, "--out", "out.wav", "--force"};
         args.insert(args.end(), extra.begin(), extra.end());
         Run r = s.run(args);
         EXPECT_EQ(r.status, 0) << r.err;
         return std::make_pair(r.out, readWav(s.path("out.wav")).data);
       };
       // Extracts "input reference ..." up to the next comma, or an empty string when the summary
       // lacks it.
       auto reference = [](const std::string &summary) {
         const size_t at = summary.find("input reference ");
         return at == std::string::npos ? "" : summary.substr(at, summary.find(',', at) - at);
       };
       auto [cleanOut, a] = render("clean.wav", direct);
       auto [clickOut, b] = render("click.wav", direct);
       ASSERT_EQ(a.size(), clean.size());
       ASSERT_EQ(b.size(), clean.size());
       // A sample of 0.9 is 20·log10(0.9) ≈ -0.92 dBFS, shown as -0.9, so the click is reported as
       // the input peak.
       EXPECT_TRUE(has(clickOut, "in peak -0.9 dBFS")) << clickOut;
       EXPECT_TRUE(has(cleanOut, "input reference -12.2 dBFS (auto)")) << cleanOut;
       // The click still leaves the automatic reference unchanged, and both outputs agree up to
       // frame 39000, before the click.
       EXPECT_EQ(reference(clickOut), reference(cleanOut));
       EXPECT_EQ(peakOf(a, 0, 39000), peakOf(b, 0, 39000));
       // Set by hand 6 dB above the note, the music comes out quieter.
       std::vector<std::string> byHand = direct;
       byHand.insert(byHand.end(), {"--input-peak", "-6"});
       auto [setOut, c] = render("clean.wav", byHand);
       EXPECT_TRUE(has(setOut, "input reference -6.0 dBFS (set)")) << setOut;
       // A reference of -6 dBFS, above the automatic -12.2, must bring the output peak below 80
       // percent of the automatic render's peak.
       EXPECT_LT(peakOf(c), 0.8 * peakOf(a));
     }},
    {"a saved state renders as its settings, --set on top; info --state names its values",
     [](Scratch &s) {
       Run r = s.run({"render", "--in", s.take(), "--set", "Volume=7", "--set", "Lo Cut=On", "--save-state", "s.txt", "--out", "a.wav"});
       ASSERT_EQ(r.status, 0) << r.err;
       // The take's reference is saved as the learned peak.
       EXPECT_TRUE(has(r.out, "input reference -10.7 dBFS (auto)")) << r.out;
       r = s.run({"info", "--state", "s.txt"});
       ASSERT_EQ(r.status, 0) << r.err;
       EXPECT_TRUE(has(r.out, "Volume")) << r.out;
       for (const char *line : {" 1  Volume                                     7.0\n",
                                " 2  Lo Cut                                     In\n", "learned input peak -10.7 dBFS"})
         EXPECT_TRUE(has(r.out, line)) << line << " in\n" << r.out;
       r = s.run({"render", "--in", s.take(), "--state", "s.txt", "--out", "b.wav"});
       ASSERT_EQ(r.status, 0) << r.err;
       // Loading the state alone must reproduce the first render sample for sample.
       EXPECT_EQ(readWav(s.path("a.wav")).data, readWav(s.path("b.wav")).data);
       r = s.run({"render", "--in", s.take(), "--state", "s.txt", "--set", "Volume=3", "--out", "c.wav"});
       ASSERT_EQ(r.status, 0) << r.err;
       // --set is applied over the loaded state, so Volume=3 gives a lower peak.
       EXPECT_LT(peakOf(readWav(s.path("c.wav")).data), peakOf(readWav(s.path("b.wav")).data));
       std::ofstream(s.path("junk.txt")) << "not a state";
       r = s.run({"render", "--in", s.take(), "--state", "junk.txt", "--out", "d.wav"});
       // A file that is not a state is an error with status 1, and the final listing shows that no
       // d.wav was made.
       EXPECT_EQ(r.status, 1);
       EXPECT_EQ(s.files(), (std::set<std::string>{"s.txt", "a.wav", "b.wav", "c.wav", "junk.txt"}));
     }},
    {"a batch renders every good file, reports the bad one and says so in its status",
     [](Scratch &s) {
       ::mkdir(s.path("takes").c_str(), 0755);
       writeWav(s.path("takes/a.wav"), 48000, 1, note(0.3, 9000));
       writeWav(s.path("takes/b.wav"), 44100, 2, std::vector<float>(2 * 7000, 0.2f));
       std::ofstream(s.path("takes/bad.wav")) << "not audio";
       std::ofstream(s.path("takes/notes.txt")) << "skipped: not a sound file name";
       // With a directory as input, bad.wav fails, notes.txt is left out, and the other two files
       // are rendered into out.
       Run r = s.run({"render", "--in", "takes", "--out-dir", "out"});
       EXPECT_EQ(r.status, 1);
       EXPECT_EQ(s.files("out"), (std::set<std::string>{"a.wav", "b.wav"}));
       EXPECT_EQ(readWav(s.path("out/a.wav")).frames(), 9000u);
       EXPECT_EQ(readWav(s.path("out/b.wav")).channels, 2);
       // Standard output carries one line per rendered file.
       EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 2) << r.out;
       EXPECT_TRUE(has(r.err, "bad.wav")) << r.err;
       // Files named one by one, all good: status 0; existing outputs need --force.
       r = s.run({"render", "--in", "takes/a.wav", "--in", "takes/b.wav", "--out-dir", "out"});
       // a.wav and b.wav now exist in out, so without --force this run fails.
       EXPECT_EQ(r.status, 1);
       r = s.run({"render", "--in", "takes/a.wav", "--in", "takes/b.wav", "--out-dir", "out", "--force"});
       EXPECT_EQ(r.status, 0) << r.err;
     }},
    {"usage errors come first, exit 2 and touch nothing",
     [](Scratch &s) {
       std::ofstream(s.path("mv520tx-render.wav")) << "keep";
       // The snapshot includes mv520tx-render.wav, so any write to it by a refused command would
       // show up.
       const std::string before = snapshotOf(s);
       for (std::vector<std::string> args : {
                std::vector<std::string>{"render", "--set", "Volume=12"},
                {"render", "--set", "-1=1"},
                {"render", "--set", "Volume=0x5"},
                {"render", "--set", "Volume=1e1"},
                {"render", "--in", "a.wav", "--in", "b.wav"},
                {"render", "--in", "-", "--state", "-"},
                {"render", "--input-peak", "-50"},
                {"render", "--input-peak", "-6", "--set", "Input reference=0 dBFS"},
                {"response", "--tsv", "-"},
                {"snapshot", "--png", "-"},
            }) {
         Run r = s.run(args);
         EXPECT_EQ(r.status, 2) << args[1] << " " << args[2] << "\n" << r.err;
         // Each error is a single line on stderr and leaves the snapshot as it was.
         EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
         EXPECT_EQ(snapshotOf(s), before);
       }
       // response and snapshot ask for --force like render.
       std::ofstream(s.path("t.tsv")) << "keep";
       EXPECT_EQ(s.run({"response", "--tsv", "t.tsv"}).status, 1);
       EXPECT_EQ(slurp(s.path("t.tsv")), "keep");
     }},
    {"--help and --version answer everywhere",
     [](Scratch &s) {
       Run v = s.run({"--version"});
       ASSERT_EQ(v.status, 0);
       // --version prints one line beginning "mv520tx ", and every subcommand must print that same
       // line.
       EXPECT_EQ(v.out.rfind("mv520tx ", 0), 0u);
       EXPECT_EQ(std::count(v.out.begin(), v.out.end(), '\n'), 1);
       EXPECT_EQ(s.run({"--help"}).status, 0);
       for (const std::string &cmd : COMMANDS) {
         SCOPED_TRACE(cmd);
         Run h = s.run({cmd, "--help"});
         EXPECT_EQ(h.status, 0) << h.err;
         EXPECT_TRUE(has(h.out, "usage: mv520tx " + cmd)) << h.out;
         Run r = s.run({cmd, "--version"});
         EXPECT_EQ(r.status, 0) << r.err;
         EXPECT_EQ(r.out, v.out);
       }
       // The help and version runs create no files.
       EXPECT_TRUE(s.files().empty());
     }},
};

TEST(Cli, Cases) {
  for (const Case &c : CASES) {
    SCOPED_TRACE(c.name);
    // Each case gets a fresh Scratch that is removed when it goes out of scope, so no case sees
    // another's files.
    Scratch s;
    c.check(s);
  }
}

}  // namespace
