/*
 * Escapes control characters and bytes that are not UTF-8, scanning one byte or one sequence at a
 * time. ASCII is handled directly; a byte of 0x80 and above goes to Utf8Sequence, which validates
 * one whole sequence. Valid sequences are copied as they are unless they encode a C1 control. An
 * invalid lead byte is escaped on its own, and scanning resumes at the very next byte.
 */
#include "terminal_text.h"

#include <array>
#include <cstdint>

namespace cut {

namespace {

// Writes exactly `digits` hex digits, most significant first: 0x1b with 2 digits gives "1b", and
// 0x85 with 4 gives "0085".
void AppendHex(std::string& out, const char* prefix, unsigned value, int digits) {
    constexpr std::array<char, 16> kDigits{'0', '1', '2', '3', '4', '5', '6', '7',
                                           '8', '9', 'a', 'b', 'c', 'd', 'e', 'f'};
    out += prefix;
    for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4)
        out += kDigits[(value >> shift) & 0xF];
}

// The length of the valid UTF-8 sequence of two to four bytes at the start of `text`, 0 when
// there is none (a stray continuation byte, an overlong form, a surrogate, beyond U+10FFFF, cut
// short). `codePoint` receives its value.
size_t Utf8Sequence(std::string_view text, uint32_t& codePoint) {
    // Precondition: `text` is not empty. PrintableText calls it only while a byte remains.
    const auto lead = uint8_t(text[0]);
    struct Form {
        uint8_t firstLead, lastLead;
        size_t length;
        uint32_t minimum;  // smaller values in this length are overlong
        uint8_t leadBits;
    };
    // Lead bytes 0x80 to 0xC1 and 0xF5 to 0xFF fall in none of the ranges, so length stays 0 and
    // the byte is refused.
    constexpr std::array<Form, 3> kForms{Form{0xC2, 0xDF, 2, 0x80, 0x1F},
                                         Form{0xE0, 0xEF, 3, 0x800, 0x0F},
                                         Form{0xF0, 0xF4, 4, 0x10000, 0x07}};
    size_t length = 0;
    uint32_t minimum = 0;
    for (const Form& form : kForms) {
        if (lead >= form.firstLead && lead <= form.lastLead) {
            length = form.length;
            minimum = form.minimum;
            codePoint = lead & form.leadBits;
        }
    }
    if (length == 0) return 0;
    // A sequence cut short by the end of the text is refused.
    if (text.size() < length) return 0;
    for (size_t i = 1; i < length; ++i) {
        const auto next = uint8_t(text[i]);
        // Each following byte must have the form 10xxxxxx; its low six bits are appended to the
        // code point.
        if ((next & 0xC0) != 0x80) return 0;
        codePoint = codePoint << 6 | (next & 0x3Fu);
    }
    // E0 80 80 decodes to 0, below 0x800, so it is overlong; ED A0 80 is the surrogate 0xD800; F4
    // 90 80 80 is 0x110000, beyond the maximum. All three are refused.
    if (codePoint < minimum || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF))
        return 0;
    return length;
}

}  // namespace

std::string PrintableText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        const auto byte = uint8_t(text[i]);
        // ASCII: printable bytes are kept, while newline, tab and carriage return get letter
        // escapes, and the other controls and DEL get hex escapes.
        if (byte < 0x80) {
            ++i;
            if (byte >= 0x20 && byte != 0x7F)
                out += char(byte);
            else if (byte == '\n')
                out += "\\n";
            else if (byte == '\t')
                out += "\\t";
            else if (byte == '\r')
                out += "\\r";
            else
                AppendHex(out, "\\x", byte, 2);
            continue;
        }
        uint32_t codePoint = 0;
        const size_t length = Utf8Sequence(text.substr(i), codePoint);
        // Only the lead byte is escaped. The bytes after it are examined on their own, so a stray
        // continuation byte becomes its own "\x" escape.
        if (length == 0) {
            AppendHex(out, "\\x", byte, 2);
            ++i;
            continue;
        }
        // A multi-byte sequence is at least U+0080, so this catches exactly the C1 controls (C2 80
        // to C2 9F).
        if (codePoint <= 0x9F)
            AppendHex(out, "\\u", codePoint, 4);
        else
            out.append(text.substr(i, length));
        i += length;
    }
    return out;
}

}  // namespace cut
