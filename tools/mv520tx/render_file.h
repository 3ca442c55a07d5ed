// The work of mv520tx render once its command line is understood: one input through the
// plugin into one output with a summary line, and batches of files on worker threads.
#pragma once

#include "render_io.h"
#include "render_run.h"
#include "tools/host/mvhost.h"

#include <atomic>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace mvtool {

class OutputFile;

// What every file of a render gets.
struct RenderPlan {
  RenderJob job;              // block, state to start from, settings, reference level
  bool referenceSet = false;  // job.reference was given on the command line
  WavFormat format = WavFormat::Float;
  bool force = false;         // outputs may replace files
  double phraseRate = 48000;  // rate of the built-in phrase (input path empty)
};

// One progress bar on stderr for a whole render, while a terminal watches, and the lines
// printed around it. Any thread may call it.
class Progress {
 public:
  Progress(int files, int workers);
  // The fraction done of the file a worker is on.
  void at(int worker, double fraction);
  // A worker's file is done; the next one starts at 0.
  void fileDone(int worker);
  // Prints a line on `to` without tearing the bar.
  void line(FILE *to, const std::string &text);
  // Removes the bar.
  void clear();

 private:
  void draw();  // with mutex_ held

  std::mutex mutex_;
  const bool shown_;
  const int files_;
  int done_ = 0, lastDrawn_ = -1;
  std::vector<double> current_;
};

// Renders one input (a path, "-" for standard input, or empty for the built-in phrase)
// through `inst` into `out` (prepared). Returns true with the summary line in *summary,
// or false with the reason in *error; a warning about the input goes to *warning.
// `stateUsed` receives the state the render used.
bool renderFile(mvhost::Instance &inst, const RenderPlan &plan, const std::string &inPath, OutputFile &out,
                const std::function<void(double)> &progress, std::string *summary, std::string *warning,
                std::string *stateUsed, std::string *error);

// One file of a batch: its input and the output it is written to.
struct BatchItem {
  std::string in, out;
};

// The inputs of a batch: files as given, directories as the sound files in them (by the
// extensions libsndfile knows, hidden files aside), sorted by name.
std::vector<std::string> batchInputs(const std::vector<std::string> &ins);
// Where a batch writes an input: DIR/NAME.wav for .../NAME.EXT.
std::string batchOutput(const std::string &dir, const std::string &in);

// Renders every item on `workers` threads, each with its own plugin instance, and prints a
// summary line per file on stdout and a message per failure on stderr. Returns how many
// failed.
int renderBatch(const mvhost::Library &lib, const RenderPlan &plan, const std::vector<BatchItem> &items,
                int workers, Progress &progress);

}  // namespace mvtool
