// Physical checks of the amplifier netlist with the independent nodal solution.
#include <gtest/gtest.h>

#include <cmath>

#include "circuit.h"

namespace {

mv::Built build(const mv::Setting& s) {
  mv::Built b;
  mv::buildInto(b, mv::Parts(), s);
  return b;
}

const std::vector<double> SUPPLIES = {0.0, 15.0, -15.0};

double node(const mv::Built& b, const std::vector<double>& V, const char* name) {
  return V.at(b.net.nodes.at(name));
}

// The boost stage biases itself: the drain current through the 12 kohm source
// resistor from -15 V sets the gate-source voltage, and the square law with
// channel-length modulation must give back the same current.
TEST(Circuit, JfetSitsAtItsSelfBiasPoint) {
  const mv::Parts p;
  const mv::Built b = build(mv::Setting());
  const std::vector<double> V = mvtest::dcSolve(b, SUPPLIES);
  ASSERT_FALSE(V.empty());
  // Resistor currents agree with the square law up to the picoampere leakage
  // of the gate diode and of the solver's tiny node conductances.
  const double g = node(b, V, "g"), s = node(b, V, "js"), d = node(b, V, "jd"), c92 = node(b, V, "c92");
  EXPECT_NEAR(g, 0, 1e-6);
  const double id = (s + p.vSupply) / p.rSourceSupply;
  EXPECT_NEAR(c92, p.vSupply - p.rDrainSupply * id, 1e-6);
  EXPECT_NEAR(d, p.vSupply - (p.rDrainSupply + p.rDrain) * id, 1e-6);
  const double beta = p.jIdss / (p.jVto * p.jVto);
  const double a = (g - s) - p.jVto;
  EXPECT_NEAR(id, beta * a * a * (1 + p.jLambda * (d - s)), 1e-9);  // amperes
  EXPECT_GT(d - s, a);  // saturated, as a gain stage should be
  EXPECT_NEAR(id, 0.00135, 0.0003);  // near the estimate the core seeds with
}

// Op-amp outputs rest at 0 V: no stage has a DC path to the supplies.
TEST(Circuit, OpAmpsRestAtZero) {
  const mv::Built b = build(mv::Setting());
  const std::vector<double> V = mvtest::dcSolve(b, SUPPLIES);
  ASSERT_FALSE(V.empty());
  for (const char* n : {"u1o", "u1bo", "x", "y", "y2", "y3", "hp", "bp", "lp", "pin300", "pin100"})
    EXPECT_NEAR(node(b, V, n), 0, 1e-6) << n;
}

// At mid band the input stage is a non-inverting amplifier of gain
// 1 + Rf/Rg; the pad puts 4.7 kohm across the 33 kohm feedback resistor.
TEST(Circuit, InputStageGain) {
  const mv::Parts p;
  const double divider = p.rInShunt / (p.rInShunt + p.rIn + p.rSrc);
  for (bool pad : {false, true}) {
    mv::Setting s;
    s.pad = pad;
    const mv::Built b = build(s);
    const std::vector<double> V = mvtest::dcSolve(b, SUPPLIES);
    ASSERT_FALSE(V.empty());
    const double rf = pad ? 1 / (1 / p.rU1Fb + 1 / p.rPad) : p.rU1Fb;
    const double gain = std::abs(mvtest::acGain(b, V, mv::IN_SIGNAL, mv::OUT_U1O, 500));
    EXPECT_NEAR(gain, divider * (1 + rf / p.rU1Gnd), 0.01 * gain) << "pad " << pad;
  }
}

}  // namespace
