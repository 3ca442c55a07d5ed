// The status timer: what the audio thread publishes reaches the editor on each
// 33 ms tick, the status line holds its CPU figure for half a second, and a
// tick never waits for the editor's lock nor lets an exception out.
#include "desk.h"
#include "layout.h"
#include "xguard.h"

#include <X11/Xlib.h>

#include <atomic>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>

using namespace desk;

namespace {

// What the audio thread publishes, as the status line reads it.
struct Readings {
    double cpu;
    int factor;
    double rate;
    bool idle;
};

// Readings of a running plugin (the desk's instance is not activated through
// the host; the fixture clears the flag again).
void publish(Plugin *P, const Readings &r) {
    P->active.store(true);
    P->cpuLoad.store(r.cpu);
    P->osFactor.store(r.factor);
    P->sampleRate = r.rate;
    P->idle.store(r.idle);
}

// Holds a mutex on another thread until released.
class Holder {
  public:
    explicit Holder(std::recursive_mutex &m) : thread_([this, &m] {
          std::unique_lock<std::recursive_mutex> held(m);
          std::unique_lock<std::mutex> lock(sync_);
          locked_ = true;
          cv_.notify_all();
          cv_.wait(lock, [this] { return released_; });
      }) {
        std::unique_lock<std::mutex> lock(sync_);
        cv_.wait(lock, [this] { return locked_; });
    }
    void release() {
        {
            std::lock_guard<std::mutex> lock(sync_);
            released_ = true;
        }
        cv_.notify_all();
        if (thread_.joinable()) thread_.join();
    }
    ~Holder() { release(); }

  private:
    std::mutex sync_;
    std::condition_variable cv_;
    bool locked_ = false, released_ = false;
    std::thread thread_;
};

// True when another thread can take the mutex at once.
bool freeForOthers(std::recursive_mutex &m) {
    bool got = false;
    std::thread([&] {
        if (m.try_lock()) {
            got = true;
            m.unlock();
        }
    }).join();
    return got;
}

const std::string DOT = "\u00b7";

} // namespace

class Timer : public Desk {
  protected:
    void TearDown() override {
        if (P) P->active.store(false);
        Desk::TearDown();
    }
};

TEST_F(Timer, BeforeActivationTheEditorSaysNothingRunsAndNothingSwitches) {
    // The host shows the editor before it activates the plugin: the running factor
    // is still the initial 1x and the rate a default, whatever is selected.
    struct Case {
        double os;
        std::string text;
    };
    const Case cases[] = {
        {1, "not running " + DOT + " 2x selected"},
        {2, "not running " + DOT + " 4x selected"},
        {0, "not running " + DOT + " 1x selected"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        hostSets(18, c.os);
        tick();
        EXPECT_EQ(P->statusText, c.text);
        EXPECT_FALSE(guiOf(P)->running);
        EXPECT_NE(shown(c.text), nullptr); // the frame shows the line
        EXPECT_NE(shown("offline: as live"), nullptr);
        EXPECT_FALSE(shownContaining("switching"));
        EXPECT_FALSE(shownContaining("48000"));
    }
    // Once running, a running factor that differs from the selection is a switch
    // in progress, and the line shows the factor and the rate.
    hostSets(18, 2);
    publish(P, {0.05, 2, 44100, false});
    tick();
    EXPECT_EQ(P->statusText, "CPU 5 % of one core " + DOT + " 2x oversampling " + DOT + " 44100 Hz");
    EXPECT_NE(shown("switching ..."), nullptr);
    P->active.store(false); // deactivated: the line and the caption say so again
    tick();
    EXPECT_EQ(P->statusText, "not running " + DOT + " 4x selected");
    EXPECT_NE(shown("offline: as live"), nullptr);
}

TEST_F(Timer, StatusLineShowsLoadFactorRateAndSilence) {
    struct Case {
        Readings r;
        std::string text;
    };
    const Case cases[] = {
        {{0.07, 2, 48000, false}, "CPU 7 % of one core " + DOT + " 2x oversampling " + DOT + " 48000 Hz"},
        {{0.0, 1, 44100, true},
         "CPU 0 % of one core " + DOT + " 1x oversampling " + DOT + " 44100 Hz " + DOT + " idle (silent input)"},
        {{1.234, 4, 96000, false}, "CPU 123 % of one core " + DOT + " 4x oversampling " + DOT + " 96000 Hz"},
        {{0.996, 2, 22050.4, false}, "CPU 100 % of one core " + DOT + " 2x oversampling " + DOT + " 22050 Hz"},
    };
    for (const Case &c : cases) {
        publish(P, c.r);
        tick();
        EXPECT_EQ(P->statusText, c.text);
        EXPECT_EQ(guiOf(P)->status(), c.text); // what the frame shows
        EXPECT_EQ(P->statusKey, c.text.substr(c.text.find(" " + DOT + " ")));
    }
}

TEST_F(Timer, CpuFigureHoldsForFifteenTicksWhileOtherChangesShowAtOnce) {
    publish(P, {0.07, 2, 48000, false});
    tick();
    ASSERT_EQ(P->statusText.rfind("CPU 7 %", 0), 0u);
    // The load moves on every tick; the line shows it every 15th (about 0.5 s).
    std::vector<int> rewrites;
    std::string shown = P->statusText;
    for (int i = 1; i <= 45; ++i) {
        publish(P, {0.10 + 0.01 * i, 2, 48000, false});
        tick();
        if (P->statusText != shown) rewrites.push_back(i), shown = P->statusText;
    }
    EXPECT_EQ(rewrites, (std::vector<int>{15, 30, 45}));
    EXPECT_EQ(shown.rfind("CPU 55 %", 0), 0u);

    // Silence, another factor or another rate show at the next tick.
    const Readings next[] = {{0.0, 2, 48000, true}, {0.3, 4, 48000, true}, {0.3, 4, 44100, false}};
    for (const Readings &r : next) {
        publish(P, r);
        tick();
        EXPECT_NE(P->statusText, shown);
        EXPECT_EQ(P->statusTicks, 0);
        shown = P->statusText;
    }
    EXPECT_EQ(shown, "CPU 30 % of one core " + DOT + " 4x oversampling " + DOT + " 44100 Hz");
}

TEST_F(Timer, MeterHoldFallsByFifteenPercentPerTick) {
    P->meters[3].store(250.0);
    tick();
    EXPECT_EQ(guiOf(P)->meterHold[3], 250.0);
    P->meters[3].store(0.0);
    double want = 250;
    for (int i = 0; i < 10; ++i) {
        tick();
        want *= 0.85;
        EXPECT_NEAR(guiOf(P)->meterHold[3], want, 1e-9) << i;
    }
    // A reading above the falling hold replaces it at once.
    P->meters[3].store(120.0);
    tick();
    EXPECT_EQ(guiOf(P)->meterHold[3], 120.0);
    // Each meter holds on its own.
    for (int k : {0, 1, 2, 4}) EXPECT_EQ(guiOf(P)->meterHold[k], 0.0) << k;
    P->meters[0].store(1.0);
    tick();
    P->meters[0].store(0.0);
    tick();
    EXPECT_NEAR(guiOf(P)->meterHold[0], 0.85, 1e-12);
}

TEST_F(Timer, ReadingsReachTheEditor) {
    // Before the first learned peak there is no reference level.
    tick();
    EXPECT_EQ(guiOf(P)->inputPeakDb, -999);
    struct Case {
        bool active, idle;
        int factor;
        double peak;
        bool live;
        int running;
        double peakDb;
    };
    const Case cases[] = {
        {false, false, 1, 0.0, false, 0, -999},       {true, false, 2, 0.5, true, 1, 20 * std::log10(0.5)},
        {true, true, 4, 1.0, false, 2, 0.0},          {true, false, 4, 2.0, true, 2, 20 * std::log10(2.0)},
        {false, true, 2, 1e-3, false, 1, -60.0},
    };
    for (const Case &c : cases) {
        P->active.store(c.active);
        P->idle.store(c.idle);
        P->osFactor.store(c.factor);
        P->inPeak.store(c.peak);
        tick();
        EXPECT_EQ(guiOf(P)->metersLive, c.live);
        EXPECT_EQ(guiOf(P)->osRunning, c.running);
        EXPECT_NEAR(guiOf(P)->inputPeakDb, c.peakDb, 1e-9);
    }
    P->active.store(false); // the instance was never activated through the host
}

TEST_F(Timer, NewPlotCoreAsksForFreshCurves) {
    guiOf(P)->plotKey = "stale";
    P->plotReady.store(true);
    tick();
    EXPECT_FALSE(P->plotReady.load());
    EXPECT_NE(guiOf(P)->plotKey, "stale");
    guiOf(P)->plotKey = "kept";
    tick();
    EXPECT_EQ(guiOf(P)->plotKey, "kept"); // only a new core clears it
}

TEST_F(Timer, TickWithoutEditorDoesNothing) {
    mvhost::Instance other(*lib);
    ASSERT_TRUE(other.ok());
    Plugin *Q = toPlugin(other.plugin());
    Q->cpuLoad.store(0.5);
    other.timerSupport()->on_timer(other.plugin(), 0);
    EXPECT_TRUE(Q->statusText.empty());
    EXPECT_EQ(Q->statusTicks, 0);

    gui->destroy(plugin); // the desk's editor closed: its ticks stop too
    P->statusText.clear();
    inst->timerSupport()->on_timer(plugin, 0);
    EXPECT_TRUE(P->statusText.empty());
}

TEST_F(Timer, BusyEditorLockSkipsTheTickAndLosesNoInput) {
    publish(P, {0.07, 2, 48000, false});
    tick();
    const std::string before = P->statusText;
    const int32_t ticks = P->statusTicks;
    // The user flips the BOOST footswitch while another main-thread activity holds the editor.
    click(px(mvgui::MVSW[4].x), px(122));
    publish(P, {0.2, 2, 48000, true});
    {
        Holder busy(P->guiMutex);
        resetPaints();
        tick();
        EXPECT_EQ(P->statusText, before);
        EXPECT_EQ(P->statusTicks, ticks);
        EXPECT_EQ(paints(), 0);
        EXPECT_TRUE(flushed().empty());
        busy.release();
    }
    tick();
    EXPECT_NE(P->statusText, before);
    EXPECT_EQ(flushed(), bracket(10, 0));
}

TEST_F(Timer, ExceptionWhilePumpingStaysInsideTheTick) {
    auto previous = XSetErrorHandler(nullptr);
    XSetErrorHandler(previous);
    guiOf(P)->status = []() -> std::string { throw std::runtime_error("status unavailable"); };
    click(px(mvgui::MVSW[0].x), px(122)); // handled before the throw
    EXPECT_NO_THROW(tick());
    EXPECT_NO_THROW(tick());
    EXPECT_TRUE(freeForOthers(P->guiMutex));
    EXPECT_EQ(qvx::depth(), 0);
    EXPECT_EQ(XSetErrorHandler(previous), previous); // the guard put the handler back
    EXPECT_EQ(flushed(), bracket(0, 1));

    // Once the fault is gone the editor paints again.
    guiOf(P)->status = [this] { return P->statusText; };
    resetPaints();
    tick();
    EXPECT_EQ(paints(), 1);
}
