#pragma once

namespace zelt2 {

// The program's version and attribution, shown in the console banner and
// in the first line of the text voice map.

constexpr const char* ProgramVersion = "1.43";
constexpr const char* ProgramAttribution = "(C) ZELT2 developers";

}  // namespace zelt2
