#include "dk/net.h"

#include <algorithm>

namespace dk {

int32_t Net::n(std::string_view name) {
  if (name == "0") return 0;
  auto it = nodes.find(name);
  if (it != nodes.end()) return it->second;
  ++nn;
  nodes.emplace(std::string(name), nn);
  return nn;
}

void Net::r(std::string_view a, std::string_view b, double ohms) {
  int32_t ia = n(a);
  int32_t ib = n(b);
  // A zero or negative resistance has no conductance; 1 milliohm stands in for a short.
  // The floor comes first so that a NaN value also becomes the floor.
  rs.push_back({ia, ib, std::max(0.001, ohms)});
}

void Net::c(std::string_view a, std::string_view b, double farads) {
  int32_t ia = n(a);
  int32_t ib = n(b);
  cs.push_back({ia, ib, farads});
}

int32_t Net::port(std::string_view a, std::string_view b) {
  int32_t ia = n(a);
  int32_t ib = n(b);
  ports.push_back({ia, ib});
  return static_cast<int32_t>(ports.size()) - 1;
}

void Net::out(std::string_view a, std::string_view b) {
  int32_t ia = n(a);
  int32_t ib = n(b);
  outs.push_back({ia, ib});
}

}  // namespace dk
