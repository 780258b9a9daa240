// Text from outside (a file's name) made safe to print: on one line, and
// never a control sequence for the terminal it reaches. Printable ASCII and
// well-formed UTF-8 stay as they are; every other byte (a line end, an
// escape, a C1 control, a byte that is not UTF-8) becomes \xNN, and a
// backslash \\, so that nothing is lost.
#pragma once

#include <string>
#include <string_view>

std::string printableText(std::string_view text);
