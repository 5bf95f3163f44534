// kiv_list_once EXPECTED: one list over the kiv home that KIV_HOME names, in
// a process of its own so that its peak memory can be measured apart from
// the benchmark binary's. Exits 0 when the list shows EXPECTED perches, 1
// otherwise, so that a run which measured nothing is noticed.
#include <cstdlib>
#include <iostream>
#include <string>

#include "ops/list.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: kiv_list_once EXPECTED\n";
    return 2;
  }
  const auto outcome = kiv::list_result(false, false, false);
  const auto shown = outcome.online.size() + outcome.offline.size();
  std::cout << shown << " perches\n";
  return shown == std::stoul(argv[1]) ? 0 : 1;
}
