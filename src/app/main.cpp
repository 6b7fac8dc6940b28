#include <iostream>

#include "app/run.h"

int main(int argc, char** argv) {
  return zelt2::runPhases(argc, argv, std::cout);
}
