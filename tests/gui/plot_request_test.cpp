// When the editor asks the plugin for new response curves: only when a
// response-relevant parameter moved, and at most every 0.1 s while curves are
// shown.
#include "frame.h"
#include "gui.h"

#include <gtest/gtest.h>

namespace {

struct PlotFixture : ::testing::Test {
    mvgui::Gui g;
    double v[25];
    int calls = 0;
    bool deliver = true; // the provider has a plot core and delivers curves

    PlotFixture() {
        for (int i = 0; i < 25; ++i) v[i] = frametest::DEFAULTS[i];
        g.curves = [this](mvgui::Curve &now, mvgui::Curve &ref) {
            ++calls;
            now.assign(deliver ? 120 : 0, 0.0);
            ref.assign(deliver ? 120 : 0, 0.0);
        };
    }
    // As if the last request had been made `ago` seconds before now.
    void askedAgo(double ago) { g.plotAskedAt = mvgui::steadySeconds() - ago; }
};

} // namespace

TEST_F(PlotFixture, FirstFrameAsksAtOnceAndTheSameSettingNeverAgain) {
    g.requestPlot(v);
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(g.plotPending);
    EXPECT_EQ(g.curveNow.size(), 120u);
    askedAgo(5);
    for (int i = 0; i < 3; ++i) g.requestPlot(v);
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(g.plotPending);
}

TEST_F(PlotFixture, ChangeWithinTheIntervalWaitsThenAsksOnce) {
    g.requestPlot(v);
    v[5] = 7.5; // treble
    g.requestPlot(v);
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(g.plotPending);
    g.requestPlot(v); // still inside 0.1 s
    EXPECT_EQ(calls, 1);
    askedAgo(0.11);
    g.requestPlot(v);
    EXPECT_EQ(calls, 2);
    EXPECT_FALSE(g.plotPending);
}

TEST_F(PlotFixture, WithoutCurvesShownAChangeAsksAtOnce) {
    deliver = false; // the plot core is still being built
    g.requestPlot(v);
    ASSERT_TRUE(g.curveNow.empty());
    v[1] = 6;
    g.requestPlot(v);
    EXPECT_EQ(calls, 2);
    EXPECT_FALSE(g.plotPending);
}

TEST_F(PlotFixture, OnlyResponseRelevantParametersCount) {
    g.requestPlot(v);
    askedAgo(5);
    // Input level, oversampling, output level, power-amp clipping and the
    // input reference do not change the small-signal response.
    for (int id : {15, 17, 18, 19, 22}) {
        v[id] += 1;
        g.requestPlot(v);
        EXPECT_EQ(calls, 1) << "parameter " << id;
    }
    // Every other parameter does.
    int expected = 1;
    for (int id : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 16, 20, 21}) {
        v[id] += 0.5;
        askedAgo(5);
        g.requestPlot(v);
        EXPECT_EQ(calls, ++expected) << "parameter " << id;
    }
}

TEST_F(PlotFixture, EmptiedKeyAsksAgainForTheSameSetting) {
    g.requestPlot(v);
    g.plotKey.clear(); // a new plot core was published
    askedAgo(5);
    g.requestPlot(v);
    EXPECT_EQ(calls, 2);
}

TEST_F(PlotFixture, WithoutProviderNothingIsPending) {
    g.curves = nullptr;
    v[1] = 3;
    g.requestPlot(v);
    EXPECT_FALSE(g.plotPending);
    EXPECT_TRUE(g.curveNow.empty());
}

TEST_F(PlotFixture, DrawingAFrameMakesTheRequest) {
    g.width = 600;
    g.getParam = [this](int id) { return v[id]; };
    cairo_surface_t *img = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 600, 312);
    cairo_t *cr = cairo_create(img);
    g.drawTo(cr);
    EXPECT_EQ(calls, 1);
    v[8] = 2;
    g.drawTo(cr);
    EXPECT_TRUE(g.plotPending);
    cairo_destroy(cr);
    cairo_surface_destroy(img);
}
