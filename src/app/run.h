#pragma once

#include <ostream>

// One run of the tool: parses the arguments, runs the phases in their fixed
// order, and returns the exit code.
int runPhases(int argc, char** argv, std::ostream& console);
