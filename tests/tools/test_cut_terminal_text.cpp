// Text from outside quillane-cut on a terminal: control characters written out, the rest kept.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "terminal_text.h"

namespace cut {
namespace {

TEST(CutTerminalText, WritesOutControlCharactersAndKeepsEverythingElse) {
    using namespace std::string_literals;
    struct Case {
        std::string text;
        std::string shown;
    };
    const std::vector<Case> cases{
        {"plain name-1.png", "plain name-1.png"},
        {"", ""},
        {"a\x1b[31mred\x1b[0m", "a\\x1b[31mred\\x1b[0m"},
        {"two\nlines", "two\\nlines"},
        {"tab\there\rback", "tab\\there\\rback"},
        {"nul\0byte"s, "nul\\x00byte"},
        {"bell\x07 del\x7f unit\x1f", "bell\\x07 del\\x7f unit\\x1f"},
        {"back\\slash \\x1b", "back\\slash \\x1b"},
        // UTF-8 stays, its C1 controls do not (U+009B acts as an escape on some terminals).
        {"fot\xc3\xb3 \xe7\x85\xa7\xe7\x89\x87 \xf0\x9f\x98\x80",
         "fot\xc3\xb3 \xe7\x85\xa7\xe7\x89\x87 \xf0\x9f\x98\x80"},
        {"\xc2\x9b"
         "2J \xc2\x85 \xc2\x80",
         "\\u009b2J \\u0085 \\u0080"},
        {"no-break\xc2\xa0space", "no-break\xc2\xa0space"},
        // Bytes that are not UTF-8: Latin-1, a lone continuation, overlong, surrogate, too
        // large, cut short.
        {"\xe9t\xe9", "\\xe9t\\xe9"},
        {"\x9b"
         "2J",
         "\\x9b2J"},
        {"\xc0\xaf", "\\xc0\\xaf"},
        {"\xed\xa0\x80", "\\xed\\xa0\\x80"},
        {"\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},
        {"cut \xe7\x85", "cut \\xe7\\x85"},
        {"\xe7\x85"
         "x",
         "\\xe7\\x85x"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PrintableText(c.text), c.shown) << c.shown;
        EXPECT_EQ(PrintableText(c.shown), c.shown) << "escaped twice: " << c.shown;
    }
}

}  // namespace
}  // namespace cut
