// Equations of the amplifier's nonlinear devices, evaluated by the solver.
#pragma once

#include "dk/net.h"

namespace mv {

// Device kinds of the amplifier netlist.
enum : int32_t {
  DEV_ZENER = 0,    // symmetric zener clamp, one port node-ground, no parameters
  DEV_SWING = 1,    // op-amp output-swing limiter, one port, parameter opSwing
  DEV_JFET = 2,     // n-channel JFET, ports gate-source and drain-source,
           // parameters Idss, Vto, lambda
};

// Currents i (amperes, through the device from each port's first node to its
// second) and Jacobian J = di/dv (siemens, np x np row-major) of one device at
// port voltages v (volts). Pure; writes every current and Jacobian entry. Any
// kind other than the zener and the limiter is evaluated as the JFET. The
// same bits as devList gives the device.
void devFn(const dk::Dev& dev, const double* v, double* i, double* J);

// The same for the devices devs[list[0 .. n)], device d reading v + d.p0 and
// writing i + d.p0 and row a of its Jacobian to J + stride (d.p0 + a): the
// solver's list form of devFn.
void devList(const dk::Dev* devs, const int32_t* list, int32_t n, const double* v, double* i, double* J,
             int32_t stride);

// The open interval (lo, hi) of port voltages where a one-port device's
// current and Jacobian are exactly zero: true for the limiter whose swing
// leaves room for one, false otherwise. The solver's quiet range function.
bool devQuiet(const dk::Dev& dev, double* lo, double* hi);

// The open interval (lo, hi) of port voltages where a one-port device's
// current stays within iMax and its Jacobian within gMax in magnitude: true
// for the zener clamp (below its knee), false otherwise. The solver's small
// range function.
bool devSmall(const dk::Dev& dev, double iMax, double gMax, double* lo, double* hi);

// e^a and e^b, computed together as the devices' exponentials are, in the
// variant the processor runs (with fused multiply-adds where it has them):
// within two units in the last place of std::exp; where the result
// overflows or leaves the normal range, and for infinities and NaN, exactly
// std::exp's results.
struct ExpPair {
  double a, b;
};
ExpPair expPair(double a, double b);

}  // namespace mv
