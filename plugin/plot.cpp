#include "plot.h"

#include "builder.h"
#include "ftz.h"
#include "instance.h"
#include "mv/amp.h"
#include "mv/plot.h"

#include <memory>
#include <utility>

namespace {

// The plot job: settles an amp at the host rate (a copy from the amp cache when one
// exists) and publishes a copy of its core in plotCoreNext.
void plotJob(Plugin *P, double rate) {
  FtzScope ftz;  // the warm-up decays into denormals like the audio does
  try {
    std::unique_ptr<mv::Amp> amp(newAmp(rate, 1, &P->plotCancel));
    if (amp) {
      auto core = std::make_unique<mv::Core>(amp->core);
      amp.reset();
      std::unique_ptr<mv::Core> untaken;  // a core the editor never took, freed unlocked
      {
        std::lock_guard<std::mutex> lock(P->plotMutex);
        untaken.reset(std::exchange(P->plotCoreNext, core.release()));
        P->plotCoreNextRate = rate;
      }
    }
  } catch (...) {
    // Out of memory: nothing is published; the next curves call tries again.
  }
  P->plotBusy.exchange(false);
  P->plotReady.exchange(true);  // the status timer makes the editor ask again
}

// Takes over a published core of the host rate; true when plotCore then fits the rate.
bool adoptCore(Plugin *P) {
  if (P->plotCore && P->plotCoreRate == P->sampleRate) return true;
  std::unique_ptr<mv::Core> old;
  {
    std::lock_guard<std::mutex> lock(P->plotMutex);
    // A core of another rate stays where it is until a job for this rate replaces it.
    if (P->plotCoreNext && P->plotCoreNextRate == P->sampleRate) {
      old.reset(std::exchange(P->plotCore, std::exchange(P->plotCoreNext, nullptr)));
      P->plotCoreRate = P->plotCoreNextRate;
    }
  }
  return P->plotCore && P->plotCoreRate == P->sampleRate;
}

}  // namespace

mv::Setting referenceSetting(int taper) {
  mv::Setting s;  // the neutral setting
  s.taper = taper;
  return s;
}

void curves(Plugin *P, std::vector<double> &now, std::vector<double> &ref, std::vector<double> *hi) {
  if (hi) hi->clear();
  if (!adoptCore(P)) {
    if (!P->plotBusy.exchange(true)) startPlotJob(P, P->sampleRate);
    now.clear();
    ref.clear();
    return;
  }
  const mv::PlotPath path{isOn(P->params[P_OUTPUT].load()), isOn(P->params[P_SPEAKER].load())};
  const bool split = hi && !path.direct && isOn(P->params[P_SPLIT].load());
  const mv::Setting current = P->wantedSetting();
  try {
    if (split) {
      mv::PlotPath one = path;
      one.amps = mv::PlotPath::AMP_100;
      mv::fineCurveFor(*P->plotCore, current, one, *hi);
      one.amps = mv::PlotPath::AMP_300;
      mv::fineCurveFor(*P->plotCore, current, one, now);
    } else {
      mv::fineCurveFor(*P->plotCore, current, path, now);
    }
    mv::fineCurveFor(*P->plotCore, referenceSetting(current.taper), path, ref);
  } catch (...) {
    // Out of memory on the editor's timer: no curves this time rather than an
    // exception into the host.
    now.clear();
    ref.clear();
    if (hi) hi->clear();
  }
}

void startPlotJob(Plugin *P, double rate) {
  // plotBusy was false, so a previous thread has finished its work; join it.
  if (P->plotThread.joinable()) P->plotThread.join();
  try {
    P->plotThread = std::thread(plotJob, P, rate);
  } catch (...) {
    P->plotBusy.exchange(false);
  }
}

void stopPlotJob(Plugin *P) {
  P->plotCancel.exchange(true);
  if (P->plotThread.joinable()) P->plotThread.join();
  P->plotCancel.exchange(false);
}
