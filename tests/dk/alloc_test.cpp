// The per-sample work of the engine allocates nothing: every global allocation
// made by this test program is counted while a step runs.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "devices.h"
#include "dk/compiler.h"
#include "dk/runner.h"

namespace {
thread_local bool tCounting = false;
thread_local long tAllocs = 0;
// Out of line so that the compiler does not pair free with a new expression.
[[gnu::noinline]] void release(void* p) noexcept { std::free(p); }
}  // namespace

void* operator new(std::size_t n) {
  if (tCounting) ++tAllocs;
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t n) { return ::operator new(n); }
void operator delete(void* p) noexcept { release(p); }
void operator delete[](void* p) noexcept { release(p); }
void operator delete(void* p, std::size_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t) noexcept { release(p); }

namespace {

// Counts the allocations made by f on this thread.
template <class F>
long allocsDuring(F&& f) {
  tAllocs = 0;
  tCounting = true;
  f();
  tCounting = false;
  return tAllocs;
}

TEST(Alloc, CounterSeesAllocations) {
  EXPECT_GE(allocsDuring([] { std::vector<double> v(100); (void)v; }), 1);
}

// A chain of 20 clamps in three groups, with one 2-port device: the global
// group (21 ports) takes the general elimination, the owner's groups the fixed sizes.
dk::Runner chainRunner() {
  static const double gm = 1e-3;
  dk::Net net;
  std::vector<dk::Dev> devs;
  std::vector<int32_t> groups;
  net.srcs.push_back({net.n("n0"), 100, 0});
  for (int k = 0; k < 20; ++k) {
    const std::string a = "n" + std::to_string(k), b = "n" + std::to_string(k + 1);
    net.r(a, b, 1000);
    net.c(b, "0", 1e-8);
    const int32_t p = net.port(b, "0");
    if (k == 19) {
      net.port(a, "0");
      devs.push_back({2, p, 2, &gm});
    } else {
      devs.push_back({1, p, 1, nullptr});
    }
    groups.push_back(k / 7);
  }
  net.out("n20", "0");
  dk::Runner run;
  run.devs = devs;
  run.devGroup = groups;
  run.fn = dkt::devFn;
  run.set(dk::Compiler().compile(net, 48000));
  return run;
}

TEST(Alloc, StepSolveGroupBuildAAndApplyAllocateNothing) {
  struct Case {
    const char* what;
    double tol;
  } cases[] = {{"converging steps", 1e-5}, {"every phase incl. fallback", 0.0}};
  for (const Case& c : cases) {
    dk::Runner run = chainRunner();
    run.tol = c.tol;
    std::vector<double> M(run.sys.np * run.sys.np);
    std::vector<double> out(run.sys.np);
    double y = 0;
    const long n = allocsDuring([&] {
      for (int s = 0; s < 50; ++s) {
        const double u = 5.0 * std::sin(0.01 * s);
        run.step(&u, &y);
      }
      for (int32_t g = 0; g < static_cast<int32_t>(run.gPorts.size()); ++g) {
        run.buildA(g, M.data());
        run.solveGroup(g);
      }
      run.sys.cF.apply(run.i.data(), out.data());
      run.sys.cDE.apply(run.xui.data(), out.data());
    });
    EXPECT_EQ(n, 0) << c.what;
  }
}

TEST(Alloc, StepOfANotOkSystemAllocatesNothing) {
  dk::Net net;
  net.r("a", "b", 1000);
  net.out("a", "0");
  dk::Runner run;
  run.set(dk::Compiler().compile(net, 48000));
  ASSERT_FALSE(run.sys.ok);
  double y = 1;
  EXPECT_EQ(allocsDuring([&] { run.step(nullptr, &y); }), 0);
  EXPECT_EQ(y, 0.0);
}

}  // namespace
