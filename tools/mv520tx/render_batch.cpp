// Batches: their inputs, their outputs, and the worker threads that render them.
#include "outfile.h"
#include "render_file.h"

#include <sndfile.h>

#include <algorithm>
#include <cctype>
#include <dirent.h>
#include <sys/stat.h>
#include <thread>

namespace mvtool {

namespace {

// Whether a file name ends in an extension of a format libsndfile reads (raw data aside,
// which needs its format told).
bool hasSoundExtension(const std::string &name) {
  const size_t dot = name.find_last_of('.');
  // A dot at position 0 marks a hidden name such as ".wav", which has no extension; "Take.WAV"
  // lowercases to "wav" and can match.
  if (dot == std::string::npos || dot == 0) return false;
  std::string ext = name.substr(dot + 1);
  for (char &c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
  if (ext == "aif") return true;  // the short form of AIFF
  int count = 0;
  // With a null handle sf_command queries libsndfile's own format table, so the list of major
  // formats is walked again for every name checked.
  sf_command(nullptr, SFC_GET_FORMAT_MAJOR_COUNT, &count, sizeof count);
  for (int i = 0; i < count; ++i) {
    SF_FORMAT_INFO info{};
    info.format = i;
    sf_command(nullptr, SFC_GET_FORMAT_MAJOR, &info, sizeof info);
    if (info.extension && ext == info.extension && ext != "raw") return true;
  }
  return false;
}

}  // namespace

std::vector<std::string> batchInputs(const std::vector<std::string> &ins) {
  std::vector<std::string> files;
  for (const std::string &in : ins) {
    struct stat st;
    // Only a path that stats as a directory is opened; anything else, including a path that does
    // not exist, is passed through unchanged so openInput reports the problem later.
    DIR *d = ::stat(in.c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? ::opendir(in.c_str()) : nullptr;
    if (!d) {
      files.push_back(in);
      continue;
    }
    std::vector<std::string> inDir;
    while (dirent *e = ::readdir(d)) {
      const std::string name = e->d_name, path = in + (in.back() == '/' ? "" : "/") + name;
      struct stat fs;
      // A leading '.' skips hidden files and also "." and ".."; stat follows symbolic links, so a
      // link to a regular sound file is taken.
      if (name[0] != '.' && ::stat(path.c_str(), &fs) == 0 && S_ISREG(fs.st_mode) && hasSoundExtension(name))
        inDir.push_back(path);
    }
    ::closedir(d);
    // Sorting is within each directory only: files given directly keep their command-line order,
    // and a directory's files go where the directory stood in the list.
    std::sort(inDir.begin(), inDir.end());
    files.insert(files.end(), inDir.begin(), inDir.end());
  }
  return files;
}

std::string batchOutput(const std::string &dir, const std::string &in) {
  // The directory part is dropped first, so "in/a/take.flac" with dir "out" becomes
  // "out/take.wav".
  std::string name = in.substr(in.find_last_of('/') == std::string::npos ? 0 : in.find_last_of('/') + 1);
  const size_t dot = name.find_last_of('.');
  // dot > 0 keeps a hidden name such as ".x" whole instead of cutting it to nothing.
  if (dot != std::string::npos && dot > 0) name.resize(dot);
  return dir + (dir.back() == '/' ? "" : "/") + name + ".wav";
}

int renderBatch(const mvhost::Library &lib, const RenderPlan &plan, const std::vector<BatchItem> &items,
                int workers, Progress &progress) {
  // next is the shared cursor: each post-increment hands out a distinct index, so every item is
  // rendered once, by whichever worker reaches it first, and each worker stops at the first index
  // past the end.
  std::atomic<size_t> next{0};
  std::atomic<int> failed{0};
  auto work = [&](int worker) {
    // Each worker builds one plugin instance of its own and reuses it for every item it takes.
    mvhost::Instance inst(lib);
    for (size_t i = next++; i < items.size(); i = next++) {
      const BatchItem &item = items[i];
      std::string summary, warning, why;
      OutputFile out;
      bool ok = inst.ok();
      if (!ok) why = "cannot create the plugin";
      // When the instance failed, && stops before prepare and renderFile, so each item this worker
      // takes fails with the same reason.
      ok = ok && out.prepare(item.out, plan.force, false, &why) &&
           renderFile(inst, plan, item.in, out, [&](double f) { progress.at(worker, f); }, &summary, &warning,
                      nullptr, &why);
      // Called on failure too, so the bar's count of done files still reaches the total.
      progress.fileDone(worker);
      if (!warning.empty()) progress.line(stderr, "mv520tx render: warning: " + warning);
      if (ok) {
        progress.line(stdout, summary);
      } else {
        ++failed;
        progress.line(stderr, "mv520tx render: " + item.in + ": " + why);
      }
    }
  };
  std::vector<std::thread> threads;
  for (int w = 1; w < workers; ++w) threads.emplace_back(work, w);
  // The calling thread is worker 0, so workers of 1 or less starts no extra thread; worker numbers
  // index Progress's per-worker slots and must stay below the count Progress was built with.
  work(0);
  for (auto &t : threads) t.join();
  progress.clear();
  return failed.load();
}

}  // namespace mvtool
