// A child process for the tests on Windows: sleeps for the seconds given as
// its one argument (none: 30), then exits with status 0. Tests end it early
// when they are done with it.
#include <chrono>
#include <cstdlib>
#include <thread>

int main(int argc, char** argv) {
  const long seconds = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 30;
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  return 0;
}
