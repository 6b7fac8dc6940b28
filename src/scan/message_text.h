#pragma once
// Text from outside (a file name, a folder name) as a message on standard
// error shows it: it can neither steer the terminal nor forge a line.

#include <string>

namespace zelt2 {

// The text with every byte that is not printable UTF-8 written as an
// escape: line feed, carriage return and tab as \n, \r, \t; the other C0
// controls, DEL and the C1 controls (U+0080 to U+009F) as \xNN, one per
// byte; bytes that are not valid UTF-8 (a stray continuation byte, a cut or
// overlong sequence, a surrogate) as \xNN too, not as U+FFFD. A backslash
// is doubled, so that an escape always means a byte.
std::string shownInMessage(const std::string& text);

}  // namespace zelt2
