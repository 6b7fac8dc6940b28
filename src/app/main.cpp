#include <iostream>

#include "app/run.h"

int main(int argc, char** argv) {
  return runPhases(argc, argv, std::cout);
}
