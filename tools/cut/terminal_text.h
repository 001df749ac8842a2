// Text that came from outside the program (batch lines, file names, a worker's messages) as it
// may be shown on a terminal, where a control character would act instead of being seen.
#ifndef QUILLANE_TOOLS_CUT_TERMINAL_TEXT_H
#define QUILLANE_TOOLS_CUT_TERMINAL_TEXT_H

#include <string>
#include <string_view>

namespace cut {

// The text with every control character written out: newline, tab and carriage return as
// "\n", "\t" and "\r", the other C0 controls and DEL as "\x" and two hex digits ("\x1b"), the
// C1 controls U+0080 to U+009F as "\u0080" to "\u009f", and each byte that is not part of valid
// UTF-8 as "\x" and its two hex digits. Everything else, backslashes included, stays as it is,
// so escaping twice changes nothing more.
std::string PrintableText(std::string_view text);

}  // namespace cut

#endif  // QUILLANE_TOOLS_CUT_TERMINAL_TEXT_H
