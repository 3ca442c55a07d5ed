// An independent reference solution of the amplifier netlist for the tests:
// plain nodal analysis with dense matrices, without the DK method.
#pragma once

#include <complex>
#include <vector>

#include "mv/netlist.h"

namespace mvtest {

// Node voltages (index 0 is ground) of the DC operating point: capacitors open,
// inputs u, Newton's method on Kirchhoff's current law with the device
// equations. Returns an empty vector when Newton does not converge.
std::vector<double> dcSolve(const mv::Built& b, const std::vector<double>& u);

// Complex small-signal voltage of output `out` per volt at input `in`, at
// frequency f in hertz, with the devices linearised at the node voltages V.
std::complex<double> acGain(const mv::Built& b, const std::vector<double>& V, int in, int out, double f);

// Closed-loop response of the power amplifiers' gain network at f hertz.
std::complex<double> powerAmpGain(const mv::Parts& p, double f);

}  // namespace mvtest
