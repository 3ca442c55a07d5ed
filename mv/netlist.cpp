#include "mv/netlist.h"

#include <algorithm>

#include "mv/devices.h"

namespace mv {

Built& Built::operator=(const Built& o) {
  if (this == &o) return *this;
  net = o.net;
  devs = o.devs;
  devGroup = o.devGroup;
  devParams = o.devParams;
  jfetPort = o.jfetPort;
  pointDevs(devs, devParams);
  return *this;
}

Built& Built::operator=(Built&& o) noexcept {
  if (this == &o) return *this;
  net = std::move(o.net);
  devs = std::move(o.devs);
  devGroup = std::move(o.devGroup);
  devParams = o.devParams;
  jfetPort = o.jfetPort;
  pointDevs(devs, devParams);
  return *this;
}

void pointDevs(std::vector<dk::Dev>& devs, const std::array<double, 4>& devParams) {
  for (dk::Dev& d : devs) {
    if (d.kind == DEV_SWING) d.prm = &devParams[0];
    else if (d.kind == DEV_ZENER) d.prm = nullptr;
    else d.prm = &devParams[1];
  }
}

namespace {

// Switch contacts: closed and open resistances, ohms.
constexpr double ON = 0.001, OFF = 1e8;

// The builder's working state: the target and the shared part values. A
// fresh builder appends every element; otherwise it walks the same sequence
// over a Built made before and only rewrites the element values, in order,
// without looking up a single node name. Two instances of one description: the
// rewrite, which every knob move makes, compiles to little more than the stores.
template <bool fresh>
struct Builder {
  Built& b;
  const Parts& P;
  int32_t group = 0;
  size_t nr = 0, nc = 0, ns = 0, nv = 0, nd = 0;  // elements visited so far
  bool others = false;  // a rewrite changed a value other than a resistor's

  // Rewrites a value other than a resistor's, noting whether it changed.
  [[gnu::always_inline]] void set(double& at, double value) {
    others |= !(at == value);
    at = value;
  }

  [[gnu::always_inline]] void r(const char* a, const char* c, double ohms) {
    if constexpr (fresh) b.net.r(a, c, ohms);
    else if (nr < b.net.rs.size()) b.net.rs[nr].value = std::max(0.001, ohms);  // the floor of dk::Net::r
    ++nr;
  }
  [[gnu::always_inline]] void c(const char* a, const char* c, double farads) {
    if constexpr (fresh) b.net.c(a, c, farads);
    else if (nc < b.net.cs.size()) set(b.net.cs[nc].value, farads);
    ++nc;
  }

  [[gnu::always_inline]] void source(const char* node, double ohms, int32_t in)
  {
    if constexpr (fresh) {
      dk::Net::Src s{};
      s.node = b.net.n(node);
      s.r = ohms;
      s.in = in;
      b.net.srcs.push_back(s);
    } else if (ns < b.net.srcs.size()) {
      set(b.net.srcs[ns].r, ohms);
      others |= b.net.srcs[ns].in != in;
      b.net.srcs[ns].in = in;
    }
    ++ns;
  }

  // One device on consecutive new ports; returns the first port's index.
  [[gnu::always_inline]] int32_t device(int32_t kind,
                                        std::initializer_list<std::pair<const char*, const char*>> ports)
  {
    if constexpr (!fresh) return nd < b.devs.size() ? b.devs[nd++].p0 : -1;
    int32_t p0 = -1;
    for (auto [a, c] : ports) {
      const int32_t p = b.net.port(a, c);
      if (p0 < 0) p0 = p;
    }
    dk::Dev d{};
    d.kind = kind;
    d.p0 = p0;
    d.np = int32_t(ports.size());
    b.devs.push_back(d);
    ++nd;
    return p0;
  }

  // Potentiometer of total resistance R with wiper-to-bottom fraction f;
  // neither half goes below 1 ohm.
  [[gnu::always_inline]] void pot(const char* top, const char* wiper, const char* bottom, double R, double f)
  {
    r(top, wiper, std::max(1.0, (1 - f) * R));
    r(wiper, bottom, std::max(1.0, f * R));
  }

  // Op-amp macro-model: a transconductance opGain/opRout driving the output
  // through opRout gives open-loop gain opGain; a clamped op-amp also gets a
  // swing limiter on its output.
  [[gnu::always_inline]] void opAmp(const char* plus, const char* minus, const char* out, bool clamp)
  {
    if constexpr (fresh) {
      dk::Net::VC v{};
      v.a = b.net.n("0");
      v.b = b.net.n(out);
      v.c = b.net.n(plus);
      v.d = b.net.n(minus);
      v.g = P.opGain / P.opRout;
      b.net.vcs.push_back(v);
    } else if (nv < b.net.vcs.size()) {
      set(b.net.vcs[nv].g, P.opGain / P.opRout);
    }
    ++nv;
    r(out, "0", P.opRout);
    if (clamp) device(DEV_SWING, {{out, "0"}});
  }

  // Every device added since the previous mark belongs to the next stage.
  [[gnu::always_inline]] void mark()
  {
    if constexpr (fresh) b.devGroup.resize(b.devs.size(), group);
    ++group;
  }

  // The whole circuit; see buildInto.
  void circuit(const Setting& S);
};

}  // namespace

void buildInto(Built& built, const Parts& P, const Setting& S) {
  Builder<true> B{built, P};
  B.circuit(S);
  pointDevs(built.devs, built.devParams);
}

Rewrite updateInto(Built& built, const Parts& P, const Setting& S) {
  Builder<false> B{built, P};
  B.circuit(S);
  const dk::Net& n = built.net;
  if (B.nr != n.rs.size() || B.nc != n.cs.size() || B.ns != n.srcs.size() || B.nv != n.vcs.size() ||
      B.nd != built.devs.size() || n.nn == 0) {
    // Not a build of this circuit: build it afresh.
    built = Built();
    buildInto(built, P, S);
    return Rewrite::REBUILT;
  }
  pointDevs(built.devs, built.devParams);
  return B.others ? Rewrite::VALUES : Rewrite::RESISTORS;
}

template <bool fresh>
void Builder<fresh>::circuit(const Setting& S) {
  Built& built = b;
  Builder& B = *this;
  built.devParams = {P.opSwing, P.jIdss, P.jVto, P.jLambda};

  // Input stage: protected non-inverting op-amp with pad and Lo Cut.
  B.source("in", P.rSrc, IN_SIGNAL);
  B.r("in", "c2a", P.rIn);
  B.c("c2a", "n1", P.cIn);
  B.device(DEV_ZENER, {{"n1", "0"}});
  B.c("n1", "0", P.cInShunt);
  B.r("n1", "0", P.rInShunt);
  B.opAmp("n1", "u1n", "u1o", true);
  B.r("u1o", "u1n", P.rU1Fb);
  B.c("u1o", "u1n", P.cU1Fb);
  B.r("u1o", "u1n", S.pad ? P.rPad : 1e9);
  B.c("u1n", "lc1", P.cU1Gnd);
  B.c("lc1", "lc2", P.cLoCut);
  B.r("lc1", "lc2", S.loCut ? OFF : ON);
  B.r("lc2", "0", P.rU1Gnd);
  B.mark();

  // Volume with Hi Boost, Mid Contour filter and buffer.
  B.pot("u1o", "w", "0", P.potVolume, taperFraction(S));
  B.c("u1o", "hb", P.cHiBoost);
  B.r("hb", "h", P.rHiBoostOff);
  B.r("hb", "h", S.hiBoost ? ON : OFF);
  B.r("h", "w", P.rHiBoost);
  B.c("w", "m", P.cVolOut);
  B.r("m", "ci", P.rMcIn);
  B.c("ci", "f1", P.cMcA);
  B.r("ci", "n2", P.rMcB);
  B.c("f1", "n2", P.cMcB);
  B.r("f1", "u1bo", P.rMcC);
  B.c("n2", "u1bo", P.cMcFb);
  B.r("n2", "u1bo", P.rMcFb);
  B.opAmp("0", "n2", "u1bo", true);
  B.c("u1bo", "co", P.cMcOut);
  B.r("co", "0", P.rMcOut);
  B.r("m", "p", S.midContour ? OFF : ON);
  B.r("co", "p", S.midContour ? ON : OFF);
  B.r("p", "0", P.rBufIn);
  B.opAmp("p", "n3", "x", true);
  B.r("n3", "0", P.rBufGnd);
  B.r("x", "n3", P.rBufFb);
  B.c("x", "n3", P.cBufFb);
  B.mark();

  // Hi Mid stage.
  B.r("x", "L1", P.rHmIn);
  B.r("L1", "a1", P.rHmA);
  B.pot("a1", "w1", "b1", P.potHiMid, S.hiMid);
  B.r("b1", "y", P.rHmOut);
  B.c("L1", "b1", P.cHmBridge);
  B.c("w1", "n4", P.cHmWiper);
  B.r("x", "n4", P.rHmBias);
  B.r("y", "n4", P.rHmFb);
  B.opAmp("0", "n4", "y", true);
  B.mark();

  // Lo Mid stage.
  B.c("y", "x2", P.cLmIn);
  B.r("x2", "L2", P.rLmIn);
  B.r("L2", "a2", P.rLmA);
  B.pot("a2", "w2", "b2", P.potLoMid, S.loMid);
  B.r("b2", "y2", P.rLmOut);
  B.c("L2", "b2", P.cLmBridge);
  B.c("w2", "n5", P.cLmWiper);
  B.r("x2", "n5", P.rLmBias);
  B.r("y2", "n5", P.rLmFb);
  B.c("y2", "n5", P.cLmFb);
  B.opAmp("0", "n5", "y2", true);
  B.mark();

  // Bass and Treble stage.
  B.r("y2", "L3", P.rBassIn);
  B.r("L3", "a3", P.rBassA);
  B.pot("a3", "w3", "b3", P.potBass, S.bass);
  B.r("b3", "y3", P.rBassOut);
  B.c("L3", "b3", P.cBassBridge);
  B.r("w3", "n6", P.rBassWiper);
  B.r("y2", "a4", P.rTrebIn);
  B.pot("a4", "w4", "b4", P.potTreble, S.treble);
  B.r("b4", "y3", P.rTrebOut);
  B.c("w4", "n6", P.cTrebWiper);
  B.opAmp("0", "n6", "y3", true);
  B.mark();

  // Send/return and the JFET boost stage.
  B.c("y3", "s1", P.cSend);
  B.r("s1", "ret", P.rLoop);
  B.c("ret", "r73a", P.cReturn);
  B.r("r73a", "Z", P.rReturn);
  B.device(DEV_ZENER, {{"Z", "0"}});
  B.pot("Z", "bw", "bz", P.potBoost, S.boost);
  B.r("bz", "0", P.rBoostPreset);
  B.r("bw", "g", S.boostOn ? ON : OFF);
  B.r("bz", "g", S.boostOn ? OFF : ON);
  B.r("g", "0", P.rGate);
  B.source("c92", P.rDrainSupply, IN_VPOS);
  B.c("c92", "0", P.cDrainSupply);
  B.r("c92", "jd", P.rDrain);
  B.source("js", P.rSourceSupply, IN_VNEG);
  B.c("js", "c93", P.cSourceBypass);
  B.r("c93", "0", P.rSourceBypass);
  built.jfetPort = B.device(DEV_JFET, {{"g", "js"}, {"jd", "js"}});
  B.c("jd", "pre", P.cBoostOut);
  B.mark();

  // State-variable bi-amp crossover: summing op-amp delivering the
  // high-pass, two integrators delivering band-pass and low-pass.
  B.r("pre", "xp", P.rXoIn);
  B.r("xp", "bp", P.rXoBp);
  B.opAmp("xp", "xn", "hp", false);
  B.r("hp", "xn", P.rXoHp);
  B.r("lp", "xn", P.rXoLp);
  B.pot("hp", "fw1", "fb1", P.potXoFreq, S.biAmpFreq);
  B.r("fb1", "0", P.rXoTail1);
  B.r("fw1", "bn", P.rXoInt1);
  B.c("bn", "bp", P.cXoInt1);
  B.opAmp("0", "bn", "bp", false);
  B.pot("bp", "fw2", "fb2", P.potXoFreq, S.biAmpFreq);
  B.r("fb2", "0", P.rXoTail2);
  B.r("fw2", "ln", P.rXoInt2);
  B.c("ln", "lp", P.cXoInt2);
  B.opAmp("0", "ln", "lp", false);
  B.c("hp", "hpo", P.cXoHiOut);
  B.r("hpo", "0", P.rXoHiOut);
  B.c("lp", "lpo", P.cXoLoOut);
  B.r("lpo", "0", P.rXoLoOut);
  B.r("pre", "hit", S.biAmp ? OFF : ON);
  B.r("hpo", "hit", S.biAmp ? ON : OFF);
  B.r("pre", "lot", S.biAmp ? OFF : ON);
  B.r("lpo", "lot", S.biAmp ? ON : OFF);

  // Masters and power-amp inputs.
  B.pot("hit", "hiw", "0", P.potMaster, S.hiMaster);
  B.c("hiw", "pin100", P.cPin100);
  B.r("pin100", "0", P.rPinGnd);
  B.r("pin100", "0", P.rPaInSeries + P.rPaInShunt);
  B.pot("lot", "low", "0", P.potMaster, S.loMaster);
  B.c("low", "pin300", P.cPin300);
  B.r("pin300", "0", P.rPinGnd);
  B.r("pin300", "0", P.rPaInSeries + P.rPaInShunt);

  if constexpr (fresh)
    for (const char* node : {"pin300", "pin100", "Z", "u1o", "x", "y", "y2", "y3", "jd"}) built.net.out(node, "0");
}

}  // namespace mv
