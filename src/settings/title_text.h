#pragma once
// Song titles are Shift_JIS text (as the editors of the format write them).
// On a console whose locale is UTF-8 the title is shown converted, so that
// it can be read; files the tool writes keep the bytes as they stand.

#include <string>

namespace zelt2 {

// Whether the console's character set, as the environment (LC_ALL,
// LC_CTYPE, LANG) names it, is UTF-8. Leaves the program's locale as it was.
bool consoleIsUtf8();

// The text converted from Shift_JIS (Windows code page 932) to UTF-8 by the
// fixed tables of settings/cp932_table.h; false, with out untouched, when the
// bytes are not valid code page 932. The tables were made from the C
// library's converter (tools/make_cp932_table); the program itself calls no
// iconv, so a statically linked one loads no converter (nor the shared C
// library) at run time. A test compares the two.
bool shiftJisToUtf8(const std::string& text, std::string& out);

// The title as the console should show it: converted where the console is
// UTF-8 and the title holds non-ASCII bytes that convert, else unchanged.
std::string titleForConsole(const std::string& title);

}  // namespace zelt2
