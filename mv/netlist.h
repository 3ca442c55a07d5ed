// The amplifier's schematic as a netlist with its nonlinear devices.
#pragma once

#include <array>
#include <cstdint>
#include <utility>
#include <vector>

#include "dk/net.h"
#include "mv/parts.h"

namespace mv {

// One build of the amplifier circuit. Copies re-point the devices' parameter
// pointers into their own devParams.
struct Built {
  dk::Net net;
  std::vector<dk::Dev> devs;         // nonlinear devices in creation order
  std::vector<int32_t> devGroup;     // solver group (amplifier stage) of each device
  std::array<double, 4> devParams{}; // opSwing, jIdss, jVto, jLambda
  int32_t jfetPort = 0;              // index of the JFET's gate-source port

  Built() = default;
  Built(const Built& o) { *this = o; }
  Built(Built&& o) noexcept { *this = std::move(o); }
  Built& operator=(const Built& o);
  Built& operator=(Built&& o) noexcept;
};

// Solver inputs of the netlist.
enum : int32_t { IN_SIGNAL = 0, IN_VPOS = 1, IN_VNEG = 2, N_IN = 3 };

// Outputs of the netlist, each a node voltage against ground.
enum : int32_t {
  OUT_PIN300 = 0,  // 300 W power-amp input
  OUT_PIN100 = 1,  // 100 W power-amp input
  OUT_DIRECT = 2,  // "Z": after the EQ, before the boost
  OUT_U1O = 3,     // input stage output
  OUT_X = 4,       // buffer output
  OUT_Y = 5,       // Hi Mid stage output
  OUT_Y2 = 6,      // Lo Mid stage output
  OUT_Y3 = 7,      // Bass/Treble stage output
  OUT_JD = 8,      // JFET drain
  N_OUT = 9,
};

// Points each device's parameter pointer into devParams: limiters at opSwing,
// the JFET at jIdss (followed by jVto and jLambda), zener clamps at nothing.
void pointDevs(std::vector<dk::Dev>& devs, const std::array<double, 4>& devParams);

// Appends the whole amplifier circuit for the given parts and setting to an
// empty Built. Every setting yields the same elements in the same order; only
// resistor values differ.
void buildInto(Built& built, const Parts& parts, const Setting& setting);

// What updateInto rewrote in a build's netlist.
enum class Rewrite : int32_t {
  RESISTORS,  // resistor values at most: every other value, the nodes and elements as before
  VALUES,     // element values of any kind; the nodes, elements and devices as before
  REBUILT,    // built afresh: anything may differ
};

// Brings a Built made by buildInto up to new parts and setting by rewriting
// its element values in place, in the order buildInto creates them; no node
// name is looked up and nothing is allocated. The result equals a fresh
// buildInto. Anything else is built afresh. Says which of these it did.
Rewrite updateInto(Built& built, const Parts& parts, const Setting& setting);

}  // namespace mv
