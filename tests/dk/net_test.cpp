/*
 * Checks dk::Net. Names get node numbers from 1 in order of first use, with "0" as ground.
 * Resistors are floored at one milliohm, capacitors are kept as given, ports are numbered from
 * zero, and copies share no state.
 */
#include "dk/net.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

TEST(Net, GroundIsZeroAndLeavesTheMapAlone) {
  dk::Net net;
  EXPECT_EQ(net.n("0"), 0);
  EXPECT_EQ(net.nn, 0);
  EXPECT_TRUE(net.nodes.empty());
}

TEST(Net, NodesAreNumberedInOrderOfFirstUse) {
  dk::Net net;
  EXPECT_EQ(net.n("in"), 1);
  EXPECT_EQ(net.n("00"), 2);  // only the one-character "0" is ground
  EXPECT_EQ(net.n("in"), 1);
  EXPECT_EQ(net.nn, 2);
  EXPECT_EQ(net.nodes.size(), 2u);

  dk::Net fresh;
  // r numbers its endpoints in argument order, so x gets 1 and y gets 2.
  fresh.r("x", "y", 1000);
  EXPECT_EQ(fresh.n("x"), 1);
  EXPECT_EQ(fresh.n("y"), 2);
  EXPECT_EQ(fresh.rs[0].a, 1);
  EXPECT_EQ(fresh.rs[0].b, 2);
}

TEST(Net, ResistorsAreFlooredAtOneMilliohm) {
  struct Case {
    double ohms;
    double stored;
  } cases[] = {
      {0.0, 0.001},
      {-5.0, 0.001},
      {0.0005, 0.001},
      {std::numeric_limits<double>::quiet_NaN(), 0.001},
      {0.001, 0.001},
      {4700.0, 4700.0},
  };
  for (const Case& k : cases) {
    dk::Net net;
    net.r("a", "b", k.ohms);
    ASSERT_EQ(net.rs.size(), 1u);
    EXPECT_EQ(net.rs[0].value, k.stored) << "ohms " << k.ohms;
  }
}

TEST(Net, CapacitorsAreStoredUnchanged) {
  dk::Net net;
  // A zero capacitance is kept, and its ground end is stored as node 0.
  net.c("a", "0", 0.0);
  net.c("a", "b", 2.2e-9);
  EXPECT_EQ(net.cs[0].value, 0.0);
  EXPECT_EQ(net.cs[0].b, 0);
  EXPECT_EQ(net.cs[1].value, 2.2e-9);
  EXPECT_TRUE(net.rs.empty());
}

TEST(Net, PortsAreNumberedFromZeroAndOutputsRecorded) {
  dk::Net net;
  EXPECT_EQ(net.port("g", "s"), 0);
  EXPECT_EQ(net.port("d", "s"), 1);
  net.out("d", "0");
  ASSERT_EQ(net.ports.size(), 2u);
  EXPECT_EQ(net.ports[1].a, net.n("d"));
  EXPECT_EQ(net.ports[1].b, net.n("s"));
  ASSERT_EQ(net.outs.size(), 1u);
  EXPECT_EQ(net.outs[0].a, net.n("d"));
  EXPECT_EQ(net.outs[0].b, 0);
}

TEST(Net, CopiesAreIndependent) {
  dk::Net a;
  a.r("x", "0", 100);
  dk::Net b = a;
  // Adding y to the copy numbers it 2 there, while the original keeps one node and one resistor.
  b.r("y", "0", 200);
  EXPECT_EQ(a.nn, 1);
  EXPECT_EQ(a.rs.size(), 1u);
  EXPECT_EQ(b.nn, 2);
  EXPECT_EQ(b.n("x"), 1);
}

}  // namespace
