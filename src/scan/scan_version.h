#pragma once

namespace zelt2 {

// The version zelt2-scan reports (--version, the JSON document).
constexpr const char* ScanVersion = "1.0";

}  // namespace zelt2
