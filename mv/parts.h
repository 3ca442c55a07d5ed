// Component values and front-panel setting of the amplifier model.
#pragma once

#include <cstdint>

namespace mv {

// Bill of materials of the simulated schematic, in SI units. Node names in the
// comments are those of the amplifier netlist; "0" is ground. A pot's value is
// its total track resistance; the netlist splits it at the wiper.
struct Parts {
  double rSrc = 1000;             // source resistance of the instrument input source at "in", ohms
  double rIn = 12000;             // input series resistor "in"–"c2a", ohms
  double cIn = 1e-7;              // input coupling capacitor "c2a"–"n1", farads
  double cInShunt = 1e-10;        // "n1" to ground, farads
  double rInShunt = 1e6;          // "n1" to ground, ohms
  double rU1Fb = 33000;           // input stage feedback "u1o"–"u1n", ohms
  double cU1Fb = 5.6e-10;         // input stage feedback capacitor "u1o"–"u1n", farads
  double rPad = 4700;             // extra feedback resistor "u1o"–"u1n" while the −10 dB pad is in, ohms
  double cU1Gnd = 1e-5;           // input stage gain leg "u1n"–"lc1", farads
  double cLoCut = 2.2e-7;         // Lo Cut capacitor "lc1"–"lc2", farads
  double rU1Gnd = 3300;           // input stage gain leg "lc2" to ground, ohms
  double potVolume = 50000;       // Volume pot "u1o"–"w"–ground, ohms
  double cHiBoost = 1e-8;         // Hi Boost capacitor "u1o"–"hb", farads
  double rHiBoostOff = 470000;    // Hi Boost resistor "hb"–"h" (shorted while Hi Boost is in), ohms
  double rHiBoost = 5600;         // Hi Boost resistor "h"–"w", ohms
  double cVolOut = 3.3e-6;        // coupling capacitor "w"–"m", farads
  double rMcIn = 12000;           // Mid Contour filter input "m"–"ci", ohms
  double cMcA = 4.7e-9;           // "ci"–"f1", farads
  double rMcB = 120000;           // "ci"–"n2", ohms
  double cMcB = 4.7e-9;           // "f1"–"n2", farads
  double rMcC = 33000;            // "f1"–"u1bo", ohms
  double cMcFb = 5.6e-10;         // Mid Contour op-amp feedback "n2"–"u1bo", farads
  double rMcFb = 220000;          // Mid Contour op-amp feedback "n2"–"u1bo", ohms
  double cMcOut = 2.2e-7;         // "u1bo"–"co", farads
  double rMcOut = 220000;         // "co" to ground, ohms
  double rBufIn = 33000;          // buffer input "p" to ground, ohms
  double rBufGnd = 4700;          // buffer gain leg "n3" to ground, ohms
  double rBufFb = 22000;          // buffer feedback "x"–"n3", ohms
  double cBufFb = 1e-10;          // buffer feedback capacitor "x"–"n3", farads
  double rHmIn = 12000;           // Hi Mid network "x"–"L1", ohms
  double rHmA = 47000;            // "L1"–"a1", ohms
  double potHiMid = 50000;        // Hi Mid pot "a1"–"w1"–"b1", ohms
  double rHmOut = 12000;          // "b1"–"y", ohms
  double cHmBridge = 2.2e-9;      // "L1"–"b1", farads
  double cHmWiper = 2.2e-9;       // wiper coupling "w1"–"n4", farads
  double rHmBias = 470000;        // "x"–"n4", ohms
  double rHmFb = 470000;          // Hi Mid op-amp feedback "y"–"n4", ohms
  double cLmIn = 1e-7;            // coupling capacitor "y"–"x2", farads
  double rLmIn = 12000;           // Lo Mid network "x2"–"L2", ohms
  double rLmA = 47000;            // "L2"–"a2", ohms
  double potLoMid = 50000;        // Lo Mid pot "a2"–"w2"–"b2", ohms
  double rLmOut = 12000;          // "b2"–"y2", ohms
  double cLmBridge = 1e-8;        // "L2"–"b2", farads
  double cLmWiper = 1e-8;         // wiper coupling "w2"–"n5", farads
  double rLmBias = 470000;        // "x2"–"n5", ohms
  double rLmFb = 470000;          // Lo Mid op-amp feedback "y2"–"n5", ohms
  double cLmFb = 4.7e-11;         // Lo Mid op-amp feedback capacitor "y2"–"n5", farads
  double rBassIn = 5600;          // Bass network "y2"–"L3", ohms
  double rBassA = 22000;          // "L3"–"a3", ohms
  double potBass = 50000;         // Bass pot "a3"–"w3"–"b3", ohms
  double rBassOut = 5600;         // "b3"–"y3", ohms
  double cBassBridge = 1e-7;      // "L3"–"b3", farads
  double rBassWiper = 47000;      // wiper "w3"–"n6", ohms
  double rTrebIn = 5600;          // Treble network "y2"–"a4", ohms
  double potTreble = 50000;       // Treble pot "a4"–"w4"–"b4", ohms
  double rTrebOut = 5600;         // "b4"–"y3", ohms
  double cTrebWiper = 2.2e-9;     // wiper coupling "w4"–"n6", farads
  double cSend = 2.2e-7;          // coupling capacitor "y3"–"s1", farads
  double rLoop = 4700;            // "s1"–"ret", ohms
  double cReturn = 1e-7;          // "ret"–"r73a", farads
  double rReturn = 12000;         // "r73a"–"Z", ohms
  double potBoost = 50000;        // Boost pot "Z"–"bw"–"bz", ohms
  double rBoostPreset = 5600;     // "bz" to ground, ohms
  double rGate = 220000;          // JFET gate "g" to ground, ohms
  double rDrainSupply = 1000;     // source resistance of the positive supply source at "c92", ohms
  double cDrainSupply = 1e-5;     // "c92" to ground, farads
  double rDrain = 4700;           // drain resistor "c92"–"jd", ohms
  double rSourceSupply = 12000;   // source resistance of the negative supply source at "js", ohms
  double cSourceBypass = 1e-5;    // "js"–"c93", farads
  double rSourceBypass = 100;     // "c93" to ground, ohms
  double cBoostOut = 2.2e-7;      // boost output coupling "jd"–"pre", farads
  double rXoIn = 22000;           // crossover summing "pre"–"xp", ohms
  double rXoBp = 22000;           // crossover summing "xp"–"bp", ohms
  double rXoHp = 22000;           // crossover "hp"–"xn", ohms
  double rXoLp = 22000;           // crossover "lp"–"xn", ohms
  double potXoFreq = 50000;       // Bi-Amp frequency pot, each gang, ohms
  double rXoTail1 = 4700;         // "fb1" to ground, ohms
  double rXoTail2 = 4700;         // "fb2" to ground, ohms
  double rXoInt1 = 33000;         // integrator input "fw1"–"bn", ohms
  double rXoInt2 = 33000;         // integrator input "fw2"–"ln", ohms
  double cXoInt1 = 4.7e-9;        // integrator capacitor "bn"–"bp", farads
  double cXoInt2 = 4.7e-9;        // integrator capacitor "ln"–"lp", farads
  double cXoHiOut = 3.3e-6;       // "hp"–"hpo", farads
  double cXoLoOut = 3.3e-6;       // "lp"–"lpo", farads
  double rXoHiOut = 100000;       // "hpo" to ground, ohms
  double rXoLoOut = 100000;       // "lpo" to ground, ohms
  double potMaster = 50000;       // Hi and Lo Master pots, each, ohms
  double cPin300 = 2.2e-7;        // "low"–"pin300", farads
  double cPin100 = 2.2e-7;        // "hiw"–"pin100", farads
  double rPinGnd = 100000;        // "pin300" and "pin100" to ground (one each), ohms
  double rPaInSeries = 5600;      // power-amp input series resistor, ohms
  double rPaInShunt = 1e6;        // power-amp input shunt, ohms (in series with rPaInSeries
                  // it loads each power-amp input to ground), ohms
  double rPaFb = 56000;           // power-amp feedback resistor, ohms
  double rPaGnd = 12000;          // power-amp feedback leg to ground, ohms
  double rPaGndAc = 1000;         // power-amp feedback: resistor of the series R–C leg, ohms
  double cPaGndAc = 1e-5;         // power-amp feedback: capacitor of the series R–C leg, farads
  double vClip300 = 49;           // 300 W amp output limit (peak volts)
  double vKnee300 = 44;           // 300 W amp soft-clip onset (peak volts)
  double vClip100 = 40;           // 100 W amp output limit (peak volts)
  double vKnee100 = 36;           // 100 W amp soft-clip onset (peak volts)
  double opGain = 10000;          // op-amp open-loop gain
  double opRout = 100;            // op-amp output resistance, ohms
  double opSwing = 13.5;          // op-amp output swing limit (volts, symmetric)
  double jIdss = 0.022;           // JFET drain saturation current at zero gate voltage, amperes
  double jVto = -1.75;            // JFET pinch-off voltage, volts
  double jLambda = 0.02;          // JFET channel-length modulation, 1/volts
  double vSupply = 15;            // supply rail magnitude (runs on ±vSupply), volts
};

// The front-panel state the circuit depends on. Knob positions run 0 (fully
// counter-clockwise) to 1 (fully clockwise). A default Setting is the neutral one:
// knobs at mid travel, all filters out, boost engaged, the original taper; amps are
// settled at it and the response plot compares against it.
struct Setting {
  double volume = 0.5;
  double treble = 0.5;
  double hiMid = 0.5;
  double loMid = 0.5;
  double bass = 0.5;
  double boost = 0.5;      // boost level
  double biAmpFreq = 0.5;  // crossover frequency
  double hiMaster = 0.5;   // 100 W amp level
  double loMaster = 0.5;   // 300 W amp level
  bool pad = false;        // -10 dB input pad in
  bool loCut = false;
  bool midContour = false;
  bool hiBoost = false;
  bool boostOn = true;     // boost footswitch; off selects the preset level
  bool biAmp = false;      // crossover engaged; off runs both power amps full range
  int32_t taper = 0;       // Volume law: 0 log 15 %, 1 log 10 %, 2 linear
};

// The default component values as one constant record.
inline constexpr Parts DEFAULT_PARTS{};

// Fraction of the Volume pot's track between wiper and ground for the
// setting's volume position and taper law.
double taperFraction(const Setting& s);

}  // namespace mv
