#pragma once
// The words of --advise that the table and the pages share.

namespace zelt2 {

// What the advice says of a song whose second port's parts play.
inline constexpr const char* SecondPortNotPlanned =
    "The parts of port B (parts 17-32) are not in the plan: their Voice Reserve is not planned.";

}  // namespace zelt2
