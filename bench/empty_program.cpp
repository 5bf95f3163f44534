// A C++ program that does nothing, linked like the suite: the floor of
// starting and ending a process on this machine, to read the suite's own
// start-up figures against.
int main() {
  return 0;
}
