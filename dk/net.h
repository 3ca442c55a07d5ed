// Netlist of one circuit: named nodes, linear elements, device ports and outputs.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace dk {

// A circuit as plain element lists between numbered nodes. Node 0 is ground;
// the other nodes are numbered 1..nn in the order their names are first used,
// so two netlists built by the same sequence of calls number their nodes alike.
struct Net {
  // Resistor (ohms) or capacitor (farads) between a and b; the list it sits in says which.
  struct R2 {
    int32_t a = 0;
    int32_t b = 0;
    double value = 0;
  };
  // Ideal voltage source u[in] behind a series resistance r (ohms), from ground to node.
  struct Src {
    int32_t node = 0;
    double r = 0;
    int32_t in = 0;
  };
  // One port of a nonlinear device: voltage V(a) - V(b), current flows a -> b through the device.
  struct Port {
    int32_t a = 0;
    int32_t b = 0;
  };
  // One output of the system: y = V(a) - V(b).
  struct Out {
    int32_t a = 0;
    int32_t b = 0;
  };
  // Voltage-controlled current source: g * (V(c) - V(d)) leaves node a and enters node b
  // through the source; g in siemens.
  struct VC {
    int32_t a = 0;
    int32_t b = 0;
    int32_t c = 0;
    int32_t d = 0;
    double g = 0;
  };

  std::map<std::string, int32_t, std::less<>> nodes;  // name -> index, ground never entered
  int32_t nn = 0;                                      // non-ground nodes, highest index handed out
  std::vector<R2> rs;                                  // resistors, ohms
  std::vector<R2> cs;                                  // capacitors, farads
  std::vector<Src> srcs;
  std::vector<Port> ports;
  std::vector<Out> outs;
  std::vector<VC> vcs;

  // Index of a node; "0" is ground. A new name gets the next free index.
  int32_t n(std::string_view name);
  // Resistor between a and b; values below 1 milliohm are stored as 1 milliohm.
  void r(std::string_view a, std::string_view b, double ohms);
  // Capacitor between a and b, value stored unchanged.
  void c(std::string_view a, std::string_view b, double farads);
  // Device port from a to b; returns its index in ports.
  int32_t port(std::string_view a, std::string_view b);
  // Output V(a) - V(b).
  void out(std::string_view a, std::string_view b);
};

// One nonlinear device. Its ports are the consecutive netlist ports p0 .. p0 + np - 1.
struct Dev {
  int32_t kind = 0;            // model selector, read by the owner's device function
  int32_t p0 = 0;              // first port
  int32_t np = 0;              // port count, 1..4
  const double* prm = nullptr; // parameter block, not owned; null when the kind needs none
};

}  // namespace dk
