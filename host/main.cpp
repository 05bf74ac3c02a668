#include <cstdio>
#include "plat/machine.h"
int main() { std::printf("machine root: %s\n", plat::MachineRoot().c_str()); return 0; }
