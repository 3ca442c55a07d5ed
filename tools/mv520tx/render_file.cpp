/*
 * Renders one input through a plugin instance into one output, builds the summary line printed for
 * it, and draws the progress bar that batch workers share. renderFile opens the input (a file or
 * the built-in phrase) and opens a WavWriter on the prepared output with the input's rate,
 * channels and length. It hands both to renderThrough, commits the WAV, then formats levels,
 * reference, latency and speed from the RenderStats. Progress keeps one fraction per worker plus a
 * count of finished files under one mutex, and redraws only when the whole percentage changes.
 */
#include "render_file.h"

#include "outfile.h"

#include <algorithm>
#include <cmath>
#include <unistd.h>

namespace mvtool {

namespace {

std::string dbfs(double level) {
  // !(level > 0) is true for zero and for NaN, which both print "-inf dBFS"; 0.5 prints "-6.0
  // dBFS".
  if (!(level > 0)) return "-inf dBFS";
  char buf[32];
  std::snprintf(buf, sizeof buf, "%+.1f dBFS", 20.0 * std::log10(level));
  return buf;
}

// Any count other than 1 reads as stereo; openInput lets through only 1 or 2 channels.
const char *layout(int channels) { return channels == 1 ? "mono" : "stereo"; }

// The output level, and what happened above full scale: integer samples were clipped,
// float samples kept their level (a player or converter clips them later).
std::string outLevel(const RenderStats &st, int channels, WavFormat format) {
  std::string s = "out peak " + dbfs(st.outPeak);
  if (st.over == 0) return s;
  // over counts samples, not frames, hence frames times channels: 960 over in 48000 stereo frames
  // gives 1 %.
  const double total = double(st.frames) * channels;
  char buf[160];
  if (format == WavFormat::Pcm24)
    std::snprintf(buf, sizeof buf, " before clipping: %lld samples (%.2g %%) clipped by up to %.1f dB",
                  (long long)st.over, 100.0 * double(st.over) / total, 20.0 * std::log10(st.outPeak));
  else
    std::snprintf(buf, sizeof buf, " (above full scale in %lld samples, kept in float)", (long long)st.over);
  return s + buf;
}

std::string referenceText(const RenderStats &st, bool set) {
  // A reference of zero means renderThrough did not apply an automatic reference.
  if (!(st.reference > 0)) return "input reference 0 dBFS (fixed)";
  return "input reference " + dbfs(st.reference) + (set ? " (set)" : " (auto)");
}

}  // namespace

Progress::Progress(int files, int workers)
    : shown_(isatty(STDERR_FILENO) == 1), files_(std::max(1, files)), current_(size_t(std::max(1, workers)), 0.0) {}

void Progress::at(int worker, double fraction) {
  std::lock_guard<std::mutex> lock(mutex_);
  current_[size_t(worker)] = std::clamp(fraction, 0.0, 1.0);
  draw();
}

void Progress::fileDone(int worker) {
  std::lock_guard<std::mutex> lock(mutex_);
  current_[size_t(worker)] = 0;
  ++done_;
  draw();
}

void Progress::line(FILE *to, const std::string &text) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Carriage return and erase-line clear the bar before the text; resetting lastDrawn_ then gets
  // draw past its unchanged-percentage check so the bar reappears under the text.
  if (shown_ && lastDrawn_ >= 0) std::fprintf(stderr, "\r\033[K");
  std::fprintf(to, "%s\n", text.c_str());
  std::fflush(to);
  if (lastDrawn_ >= 0) {
    lastDrawn_ = -1;
    draw();
  }
}

void Progress::clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (shown_ && lastDrawn_ >= 0) std::fprintf(stderr, "\r\033[K");
  lastDrawn_ = -1;
}

void Progress::draw() {
  if (!shown_) return;
  double sum = done_;
  for (double f : current_) sum += f;
  // Each finished file counts 1 and each worker's current file its fraction: 3 done of 8 with two
  // workers at 0.5 gives 4 / 8, so 50 %.
  const int pct = int(std::floor(100.0 * std::min(1.0, sum / files_)));
  if (pct == lastDrawn_) return;
  lastDrawn_ = pct;
  // 50 % fills 20 of 40 columns; the %.*s precision takes that many '#' from the 40-character
  // string.
  const int width = 40, full = pct * width / 100;
  std::fprintf(stderr, "\rrendering [%.*s%*s] %3d%%", full, "########################################",
               width - full, "", pct);
  if (files_ > 1) std::fprintf(stderr, "  %d/%d files", done_, files_);
  std::fflush(stderr);
}

bool renderFile(mvhost::Instance &inst, const RenderPlan &plan, const std::string &inPath, OutputFile &out,
                const std::function<void(double)> &progress, std::string *summary, std::string *warning,
                std::string *stateUsed, std::string *error) {
  // An empty path selects the built-in phrase at plan.phraseRate instead of a file.
  std::optional<Input> in = inPath.empty() ? phraseInput(plan.phraseRate) : openInput(inPath, error);
  if (!in) return false;
  if (warning) *warning = in->warning;
  WavWriter wav;
  // The frame count goes in up front so an output that cannot seek can write its header before the
  // samples.
  if (!wav.open(out, in->rate, in->channels, plan.format, in->frames, error)) return false;
  // A copy of the job, so each call attaches its own progress callback without touching the plan
  // the workers share.
  RenderJob job = plan.job;
  job.progress = progress;
  RenderStats st;
  if (!renderThrough(inst, *in, wav, job, st, error) || !wav.commit(error)) return false;
  if (stateUsed) *stateUsed = st.state;

  const double audioSeconds = double(in->frames) / in->rate;
  char head[512];
  std::snprintf(head, sizeof head, "%s (%.2f s, %ld Hz, %s) -> %s (%s): in peak %s, ", in->label.c_str(),
                audioSeconds, std::lround(in->rate), layout(in->channels),
                out.kind() == OutputFile::Kind::Stdout ? "standard output" : out.name().c_str(),
                plan.format == WavFormat::Float ? "32-bit float" : "24-bit", dbfs(st.inPeak).c_str());
  char tail[128];
  // Speed is audio length over the wall time spent in renderThrough: 10 s of audio in 2 s shows
  // 5.0x; zero time shows 0.0x.
  std::snprintf(tail, sizeof tail, ", latency %u samples, %.1fx real time", st.latency,
                st.seconds > 0 ? audioSeconds / st.seconds : 0.0);
  *summary = head + referenceText(st, plan.referenceSet) + ", " + outLevel(st, in->channels, plan.format) + tail;
  return true;
}

}  // namespace mvtool
