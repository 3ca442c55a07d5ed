// Small-signal AC response of a netlist with linearised devices.
#pragma once

#include <complex>
#include <cstdint>
#include <utility>
#include <vector>

#include "dk/net.h"

namespace dk {

// Complex transfer function at `freq` hertz from input `in` (its sources at
// 1 V) to V(outA) - V(outB), with every device replaced by its linearisation:
// Js[d] is device d's n x n Jacobian di/dv (row-major, siemens) and ranges[d]
// its (first port, port count). The analog response of the circuit: no
// sampling rate, no bilinear transform. Node 0 is ground. A singular circuit
// yields infinities or NaN. Pure function; allocates its working storage.
std::complex<double> acResponse(const Net& net, const std::vector<std::vector<double>>& Js,
                                const std::vector<std::pair<int32_t, int32_t>>& ranges, double freq,
                                int32_t in, int32_t outA, int32_t outB);

}  // namespace dk
