// mv520tx render: a sound file, or the built-in bass phrase, through the plugin into a WAV
// file, with a progress bar on a terminal and a one-line summary.
#include "command.h"
#include "options.h"
#include "level.h"
#include "numbers.h"
#include "outfile.h"
#include "render_file.h"
#include "render_params.h"
#include "statefile.h"

#include "plugin/params.h"
#include "plugin/process.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <set>
#include <sys/stat.h>
#include <thread>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace mvtool {

namespace {

const char *const DEFAULT_OUT = "mv520tx-render.wav";
// The largest --block that parseOptions accepts.
constexpr uint32_t MAX_BLOCK = 65536;
// The bounds that --rate is checked against; DEFAULT_RATE is the phrase's rate when --rate is
// absent.
constexpr double MIN_RATE = 8000, MAX_RATE = 384000, DEFAULT_RATE = 48000;

// HELP_HEAD ends mid-sentence: cmdRender prints REFERENCE_RULE after it, and HELP_TAIL's leading
// ".\n" closes that sentence.
const char HELP_HEAD[] =
    "usage: mv520tx render [options]\n"
    "Runs a sound file (or, without --in, a built-in bass phrase of 8 seconds) through the\n"
    "plugin and writes the result as a WAV file of the same length, rate and channels.\n"
    "  --in FILE           input sound file, mono or stereo, at its own rate; - reads\n"
    "                      standard input; several --in, or a directory (its sound files),\n"
    "                      make a batch for --out-dir\n"
    "  --out FILE          output WAV file (default mv520tx-render.wav); - writes standard\n"
    "                      output. A FIFO or device is written in place, a symbolic link's\n"
    "                      target is written\n"
    "  --out-dir DIR       batch: each input to DIR under its own name, ending in .wav, on\n"
    "                      all cores (DIR is made when missing)\n"
    "  --set NAME=VALUE    a parameter by name or id, the value as a decimal number or a\n"
    "                      value name (On/Off also for the panel's toggle switches), e.g.\n"
    "                      --set Volume=7 --set 18=2 --set \"Output=Direct out\" --set \"Lo Cut=On\"\n"
    "  --state FILE        a saved plugin state to start from (the --set options follow it)\n"
    "  --save-state FILE   write the state the render used, for a host or --state\n"
    "  --input-peak DBFS   the level of the automatic input reference, -40 to 60 dBFS\n"
    "  --block N           frames per process call (default 512)\n"
    "  --rate HZ           sample rate of the built-in phrase (default 48000)\n"
    "  --format F          float (32-bit float, default) or 24 (24-bit integer)\n"
    "  --force             overwrite output files that exist\n"
    "  --plugin PATH       the .clap file (default: the built plugin, else ~/.clap/mv520tx.clap)\n"
    "  --version           the plugin's version\n"
    "Automatic input reference (the plugin's default): the input is scaled so that\n";
const char HELP_TAIL[] =
    ".\n"
    "The summary line gives the levels in dBFS (with samples clipped in a 24-bit file, or\n"
    "above full scale in a float one), the latency and the speed. It goes to stderr when\n"
    "standard output carries the audio or the state.\n"
    "Exit status: 0 when every file is written, 2 for a bad command line or setting, 1 when\n"
    "reading, loading the plugin, processing or writing fails (for any file of a batch).\n";

// The command line as parseOptions leaves it, before anything is checked against the plugin or the
// file system.
struct Options {
  std::vector<std::string> ins;
  std::string out, outDir;
  std::string plugin;  // --plugin=PATH (the spaced form is a common option)
  std::vector<std::string> sets;
  std::string state, saveState;
  // Set only by --input-peak, and held in dBFS; cmdRender converts it to an amplitude.
  std::optional<double> inputPeakDb;
  uint32_t block = 512;
  double rate = 0;  // 0: not given
  WavFormat format = WavFormat::Float;
  bool force = false;
  Asked asked;
  // A single --in naming a directory is not a batch by itself; it still needs --out-dir.
  bool batch() const { return !outDir.empty() || ins.size() > 1; }
};

// Exit status 2: the command line or a setting is at fault.
int complain(const std::string &why) {
  std::fprintf(stderr, "mv520tx render: %s\n", why.c_str());
  return 2;
}

// Exit status 1: reading, loading, processing or writing failed.
int failWith(const std::string &why) {
  std::fprintf(stderr, "mv520tx render: %s\n", why.c_str());
  return 1;
}

// Returns an error text, empty on success. Looks at the command line only.
std::string parseOptions(int argc, char **argv, Options &o) {
  std::vector<Option> opts;
  // readOptions checks only names and whether a value is present. The loop below interprets the
  // values in command-line order, so a later --out or --format overrides an earlier one.
  std::string why = readOptions(argc, argv, "render",
                                {"--in", "--out", "--out-dir", "--set", "--state", "--save-state", "--input-peak",
                                 "--block", "--rate", "--format", "--plugin"},
                                {"--force"}, opts, o.asked);
  if (!why.empty()) return why;
  for (const Option &op : opts) {
    const std::string &name = op.name, &value = op.value;
    if (name == "--force") {
      o.force = true;
    } else if (name == "--set") {
      o.sets.push_back(value);
    } else if (name == "--block") {
      unsigned long b = 0;
      // wholeNumber refuses signs, blanks and more than nine digits, so "-1" and "1e3" fail before
      // the range test.
      if (!wholeNumber(value, b) || b < 1 || b > MAX_BLOCK)
        return "--block takes a whole number from 1 to " + std::to_string(MAX_BLOCK) + ", not '" + value + "'";
      o.block = uint32_t(b);
    } else if (name == "--rate") {
      // decimal refuses exponents and trailing text, and the round test refuses fractions, so
      // "44100" passes while "44100.5" and "4.41e4" do not.
      if (!decimal(value, o.rate) || o.rate < MIN_RATE || o.rate > MAX_RATE || o.rate != std::round(o.rate))
        return "--rate takes a whole number of hertz from 8000 to 384000, not '" + value + "'";
    } else if (name == "--input-peak") {
      double db = 0;
      // The automatic reference's own limits.
      const double lo = 20 * std::log10(AUTO_REF_MIN), hi = 20 * std::log10(AUTO_REF_MAX);
      if (!decimal(value, db) || db < lo - 1e-9 || db > hi + 1e-9)
        return "--input-peak takes a level in dBFS from " + std::to_string(std::lround(lo)) + " to " +
               std::to_string(std::lround(hi)) + ", not '" + value + "'";
      o.inputPeakDb = db;
    } else if (name == "--format") {
      if (value == "float")
        o.format = WavFormat::Float;
      else if (value == "24")
        o.format = WavFormat::Pcm24;
      else
        return "--format is float or 24, not '" + value + "'";
    } else {
      // --in, --out, --out-dir, --state, --save-state and --plugin all arrive here; an empty value
      // such as "--out=" is refused rather than read as no file.
      if (value.empty()) return name + " needs a file name";
      if (name == "--in") {
        o.ins.push_back(value);
      } else {
        // By elimination, the last remaining name is --plugin.
        std::string *to = name == "--out"          ? &o.out
                          : name == "--out-dir"    ? &o.outDir
                          : name == "--state"      ? &o.state
                          : name == "--save-state" ? &o.saveState
                                                   : &o.plugin;
        *to = value;
      }
    }
  }
  // The checks from here on look at the options together, so their order on the command line does
  // not matter.
  if (!o.ins.empty() && o.rate != 0)
    return "--rate sets the rate of the built-in phrase; " + o.ins.front() + " keeps its own rate";
  // The comparison adds 1 when the state comes from standard input, so "--in - --state -" counts 2
  // and is refused.
  const int stdinUsers = int(std::count(o.ins.begin(), o.ins.end(), "-")) + (o.state == "-");
  if (stdinUsers > 1) return "standard input (-) can be read once only";
  // Each comparison adds 0 or 1, so giving both --out - and --save-state - makes 2.
  if ((o.out == "-") + (o.saveState == "-") > 1) return "standard output (-) can take one file only";
  if (o.batch()) {
    if (o.ins.empty()) return "--out-dir renders the files given with --in";
    if (o.outDir.empty()) return "several inputs need --out-dir DIR";
    if (!o.out.empty()) return "--out names one output; a batch writes to --out-dir";
    // stdinUsers also counts --state -, which a batch allows; it exceeds that share only when "-"
    // is among the inputs.
    if (stdinUsers > (o.state == "-")) return "a batch reads files, not standard input";
    if (!o.saveState.empty()) return "--save-state writes the state of one render, not of a batch";
  }
  // The default is applied after the batch checks, so a batch without --out is not mistaken for
  // one that names an output.
  if (o.out.empty()) o.out = DEFAULT_OUT;
  // The paths are compared as text, so two spellings of one path are not caught here.
  if (!o.saveState.empty() && o.saveState == o.out) return "--save-state and --out name the same file";
  return "";
}

// Writes a short text (a state) to a prepared output.
bool writeText(OutputFile &out, const std::string &text, std::string *why) {
  // out must already be prepared; open creates the temporary file or takes standard output.
  if (!out.open(why)) return false;
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::write(out.fd(), text.data() + done, text.size() - done);
    // A write interrupted by a signal is retried. Any other error, or a zero return, discards the
    // output so no partial state remains.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      *why = "cannot write " + out.name() + ": " + std::strerror(errno);
      out.discard();
      return false;
    }
    done += size_t(n);
  }
  return out.commit(why);
}

int renderFiles(const mvhost::Library &lib, const RenderPlan &plan, const Options &o) {
  const std::vector<std::string> files = batchInputs(o.ins);
  if (files.empty()) return failWith("no sound files in " + o.ins.front());
  std::vector<BatchItem> items;
  std::set<std::string> outs;
  for (const std::string &f : files) {
    items.push_back({f, batchOutput(o.outDir, f)});
    // Two inputs that batchOutput maps to the same path are refused before the directory is made
    // or any file is written.
    if (!outs.insert(items.back().out).second)
      return complain("two inputs would both be written to " + items.back().out);
  }
  struct stat st;
  // stat fails when DIR is missing, and mkdir then makes it. The second stat refuses a DIR that
  // exists but is not a directory.
  if (::stat(o.outDir.c_str(), &st) != 0 && ::mkdir(o.outDir.c_str(), 0777) != 0)
    return failWith("cannot make " + o.outDir + ": " + std::strerror(errno));
  if (::stat(o.outDir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return failWith(o.outDir + " is not a directory");
  // hardware_concurrency may report 0. The clamp gives at least one worker and no more than there
  // are files, so 8 cores and 3 files give 3 workers.
  const int workers = int(std::clamp<size_t>(std::thread::hardware_concurrency(), 1, items.size()));
  Progress progress(int(items.size()), workers);
  const int failed = renderBatch(lib, plan, items, workers, progress);
  if (failed > 0)
    std::fprintf(stderr, "mv520tx render: %d of %zu files failed\n", failed, items.size());
  return failed > 0 ? 1 : 0;
}

}  // namespace

int cmdRender(int argc, char **argv) {
  Common common;
  if (!parseCommon(argc, argv, common)) return 2;
  Options o;
  if (std::string why = parseOptions(argc, argv, o); !why.empty()) return complain(why);
  // --plugin=PATH overrides the plugin path that parseCommon read.
  if (!o.plugin.empty()) common.pluginPath = o.plugin;
  // Help and version are answered only after the whole command line parsed, so a bad option is
  // reported even alongside --help.
  if (o.asked.help) {
    std::fputs(HELP_HEAD, stdout);
    std::fputs(REFERENCE_RULE, stdout);
    std::fputs(HELP_TAIL, stdout);
    return 0;
  }
  if (o.asked.version) return printVersion();

  // The settings are checked against the plugin before any file is looked at.
  auto lib = loadPlugin(common);
  if (!lib) return 1;
  // probe resolves the --set names and checks a state file, and it does the single render; a batch
  // receives only the library and plan.
  mvhost::Instance probe(*lib);
  if (!probe.ok()) return failWith("cannot create the plugin from " + lib->path());
  RenderPlan plan;
  plan.job.block = o.block;
  plan.format = o.format;
  plan.force = o.force;
  plan.phraseRate = o.rate != 0 ? o.rate : DEFAULT_RATE;
  // The probe's untouched state is the baseline each render starts from; value_or leaves the
  // baseline empty if saving fails.
  plan.job.state = probe.saveText().value_or("");  // the defaults: every render starts afresh
  std::string why;
  for (const std::string &s : o.sets) {
    auto setting = resolveSetting(probe, s, &why);
    if (!setting) return complain(why);
    plan.job.settings.push_back(*setting);
  }
  if (o.inputPeakDb) {
    // An explicit --set of the input reference to anything but automatic contradicts --input-peak.
    for (const ParamSetting &s : plan.job.settings)
      if (s.id == P_INPUT_REF && !autoReference(s.value))
        return complain("--input-peak sets the automatic input reference, but --set chooses " + s.text);
    // The level implies the automatic reference, whatever a state file says.
    plan.job.settings.push_back({clap_id(P_INPUT_REF), 0.0, "", ""});
    // dBFS to amplitude: -6 dBFS gives about 0.501, and 0 dBFS gives 1.0.
    plan.job.reference = std::pow(10.0, *o.inputPeakDb / 20);
    plan.referenceSet = true;
  }

  // Files from here on.
  std::signal(SIGPIPE, SIG_IGN);  // a closed pipe is a write error with a message
  if (!o.state.empty()) {
    // The file's state replaces the default baseline and is loaded into probe, so a bad state
    // fails before any output file is prepared.
    if (!readStateFile(o.state, plan.job.state, &why) || !loadState(probe, plan.job.state, &why))
      return failWith(why);
  }
  // A batch leaves before the single-file outputs below are prepared.
  if (o.batch()) return renderFiles(*lib, plan, o);

  OutputFile out, state;
  // Both outputs are prepared before rendering, so an existing file without --force is refused
  // before any processing is done.
  if (!out.prepare(o.out, o.force, true, &why)) return failWith(why);
  if (!o.saveState.empty() && !state.prepare(o.saveState, o.force, true, &why)) return failWith(why);
  Progress progress(1, 1);
  std::string summary, warning, stateUsed;
  // An empty input path means no --in was given, which selects the built-in phrase.
  const bool ok = renderFile(probe, plan, o.ins.empty() ? "" : o.ins.front(), out,
                             [&](double f) { progress.at(0, f); }, &summary, &warning, &stateUsed, &why);
  // The progress bar is cleared before any warning or error is printed.
  progress.clear();
  if (!warning.empty()) std::fprintf(stderr, "mv520tx render: warning: %s\n", warning.c_str());
  if (!ok) return failWith(why);
  // The state is written only after the audio succeeded, so a failed render creates neither file.
  if (!o.saveState.empty() && !writeText(state, stateUsed, &why)) return failWith(why);
  const bool stdoutTaken = o.out == "-" || o.saveState == "-";
  // When standard output carries the audio or the state, the summary goes to stderr so it does not
  // mix with that data.
  std::fprintf(stdoutTaken ? stderr : stdout, "%s\n", summary.c_str());
  return 0;
}

}  // namespace mvtool
