// Build-time writer of who may call which bridge operation, as JSON, for the browser tests' stand-in of
// the shell: the stand-in reads the very table the shell checks against.
#include <cstdio>
#include <fstream>

#include "bridge_operations.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUT.json\n", argv[0]);
    return 2;
  }
  std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
  out << vemo::callers_json(vemo::bridge_operations());
  return out.good() ? 0 : 1;
}
