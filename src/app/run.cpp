#include "app/run.h"

int runPhases(int, char**, std::ostream&) { return 0; }
