/*
 * Builds the texts that the setting rows give to messages and to help, and checks a value against
 * a row's range. A row's name becomes the module's keyword, its low, high, lowExcluded, kind and
 * unit become phrases such as "a feather radius from 0 to 100 pixels", and Wrap breaks help text
 * into lines of a fixed width. Numbers are written in the shortest form that reads back as the
 * same double.
 */
#include "settings.h"

#include <array>
#include <charconv>
#include <cmath>

namespace settings {

namespace {

// The shortest text that reads back as the same number ("2", "0.5", "100").
std::string NumberText(double value) {
    std::array<char, 64> buffer{};
    // With no format or precision given, std::to_chars writes the shortest text that round-trips,
    // which fits easily in 64 characters; result.ptr marks where that text ends.
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    return std::string(buffer.data(), result.ptr);
}

}  // namespace

std::string Setting::Keyword() const {
    std::string keyword(name);
    for (char& c : keyword)
        if (c == '-') c = '_';
    return keyword;
}

bool Setting::Accepts(double value) const {
    // NaN and the infinities are refused, and high is always inclusive: for kScale, (0, 100], 0 is
    // refused and 100 accepted.
    if (!std::isfinite(value) || value > high) return false;
    return lowExcluded ? value > low : value >= low;
}

std::string Setting::Range() const {
    // Flags and positions have no range phrase, so Expected gives their kind alone, as with kAt's
    // "a position X,Y (whole numbers)".
    if (type == Type::Flag || type == Type::Position) return {};
    const std::string range = lowExcluded
                                  ? "above " + NumberText(low) + " and at most " + NumberText(high)
                                  : "from " + NumberText(low) + " to " + NumberText(high);
    // The unit carries its own leading space: " pixels" gives "from 0 to 100 pixels".
    return range + std::string(unit);
}

std::string Setting::Expected() const {
    const std::string range = Range();
    return range.empty() ? std::string(kind) : std::string(kind) + " " + range;
}

std::string Setting::Description() const {
    return std::string(help) + " (default " + std::string(defaultText) + ")";
}

std::string Wrap(std::string_view text, size_t width, size_t indent) {
    std::string wrapped;
    size_t lineLength = indent;
    size_t start = 0;
    while (start < text.size()) {
        const size_t space = text.find(' ', start);
        const size_t end = space == std::string_view::npos ? text.size() : space;
        const std::string_view word = text.substr(start, end - start);
        if (!word.empty()) {
            // A word moves to a new line only when the line already holds one, so a word longer
            // than the width stays alone on its line; "aa bb cc" at width 8 and indent 2 gives "aa
            // bb", then "  cc".
            if (lineLength > indent && lineLength + 1 + word.size() > width) {
                wrapped += '\n' + std::string(indent, ' ');
                lineLength = indent;
            } else if (lineLength > indent) {
                wrapped += ' ';
                ++lineLength;
            }
            wrapped += word;
            lineLength += word.size();
        }
        // Skipping one character steps past the space; runs of spaces give empty words, which are
        // dropped.
        start = end + 1;
    }
    return wrapped;
}

}  // namespace settings
