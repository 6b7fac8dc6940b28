#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>

#include "app/run.h"
#include "rcp/file_system.h"

int main(int argc, char** argv) {
  zelt2::installSignalCleanup();
  std::optional<std::string> tmp;
  if (const char* value = std::getenv("TMP")) tmp = value;
  return zelt2::runPhases(argc, argv, {tmp, zelt2::realFileSystem(), std::cout});
}
