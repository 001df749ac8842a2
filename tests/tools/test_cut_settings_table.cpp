// The rows behind quillane-cut's command line: every row is in --help once and is understood by
// the parser, and each setting's range and default are those the parser and the job apply.
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "cut_options.h"
#include "option_table.h"
#include "settings/settings.h"

namespace cut {
namespace {

using Arguments = std::vector<std::string>;

// Counts the places where entry starts a line and is followed by a space or a line break. In "\n
// --refine\n  --refine-band N", "  --refine" is found twice, but only the first is followed by a
// break, so the count is 1.
size_t CountEntries(const std::string& help, const std::string& entry) {
    size_t count = 0;
    for (size_t at = help.find("\n" + entry); at != std::string::npos;
         at = help.find("\n" + entry, at + 1)) {
        const char next = help[at + 1 + entry.size()];
        count += next == ' ' || next == '\n';
    }
    return count;
}

// The text with every run of spaces and line breaks as one space, as a reader takes it.
std::string OneLine(const std::string& text) {
    // A leading run also becomes one space, and "a \n  b" becomes "a b".
    std::string joined;
    for (const char c : text) {
        const bool space = c == ' ' || c == '\n';
        if (space && !joined.empty() && joined.back() == ' ') continue;
        joined += space ? ' ' : c;
    }
    return joined;
}

TEST(CutSettingsTable, HelpListsEveryRowOnceAndNoHiddenOne) {
    const std::string help = HelpText();
    for (const ToolOptionRow& row : ToolOptions()) {
        // A row with a short name is listed as "  -x, " followed by its long option, a row without
        // one as two spaces and the long option. Hidden rows must not appear at all.
        const std::string entry =
            (row.shortName.empty() ? "  " : "  -" + std::string(row.shortName) + ", ") +
            row.Option();
        EXPECT_EQ(CountEntries(help, entry), row.section == Section::Hidden ? 0u : 1u) << entry;
    }
    for (const settings::Setting* setting : settings::kSettings) {
        EXPECT_EQ(CountEntries(help, "  " + setting->Option()), 1u) << setting->name;
        // The default is searched in the joined text because wrapping may break "(default" and its
        // value across lines.
        EXPECT_NE(OneLine(help).find("(default " + std::string(setting->defaultText)),
                  std::string::npos)
            << setting->name;
    }
    for (const std::string& line : {std::string("Usage:"), std::string("Exit status:")})
        EXPECT_NE(help.find(line), std::string::npos);
    // The wrapped entries fit a terminal of 95 columns (the examples are kept whole).
    size_t lineStart = 0;
    while (lineStart < help.size()) {
        const size_t end = help.find('\n', lineStart);
        const std::string line = help.substr(lineStart, end - lineStart);
        if (!line.starts_with("  $")) EXPECT_LE(line.size(), 95u) << line;
        lineStart = end + 1;
    }
}

// Each setting's limits are accepted and the values just beyond them refused, with the message
// its row makes; unset, a job gets the row's default.
TEST(CutSettingsTable, RangesAndDefaultsComeFromTheRows) {
    // "-0.001" and "100.001" show that feather is checked as a real number. For scale, 0 is
    // refused, so its lowest accepted value here is 0.0001.
    struct Case {
        const settings::Setting* setting;
        std::string lowest, highest, below, above;
    };
    const std::vector<Case> cases{
        {&settings::kOpacity, "0", "255", "-1", "256"},
        {&settings::kFeather, "0", "100", "-0.001", "100.001"},
        {&settings::kScale, "0.0001", "100", "0", "100.5"},
        {&settings::kObjectOpacity, "0", "255", "-1", "256"},
        {&settings::kQuality, "0", "100", "-1", "101"},
        {&settings::kRefineBand, "1", "64", "0", "65"},
        {&settings::kAt, "-1000000000,0", "0,1000000000", "-1000000001,0", "0,1000000001"},
    };
    for (const Case& c : cases) {
        const std::string option = c.setting->Option();
        for (const std::string& good : {c.lowest, c.highest})
            EXPECT_EQ(ParseArguments(Arguments{option + "=" + good}, false).error, "")
                << option << " " << good;
        for (const std::string& bad : {c.below, c.above}) {
            EXPECT_EQ(ParseArguments(Arguments{option + "=" + bad}, false).error,
                      option + ": '" + bad + "' is not " + c.setting->Expected())
                << option << " " << bad;
        }
    }
    // The job needs an output and marks to resolve, hence the mask and the rectangle. The on/off
    // defaults are stored as numbers, where any non-zero value means on, and at's single default
    // serves both coordinates.
    const JobOrder defaults =
        ResolveJob(
            ParseArguments(Arguments{"a.jpg", "--mask=m.png", "--fg-rect=0,0,1,1"}, false).job, 1)
            .jobOrder;
    EXPECT_EQ(defaults.opacity, *settings::kOpacity.defaultValue);
    EXPECT_EQ(defaults.feather, *settings::kFeather.defaultValue);
    EXPECT_EQ(defaults.scale, *settings::kScale.defaultValue);
    EXPECT_EQ(defaults.at,
              (Point{int(*settings::kAt.defaultValue), int(*settings::kAt.defaultValue)}));
    EXPECT_EQ(defaults.refine, *settings::kRefine.defaultValue != 0);
    EXPECT_EQ(defaults.foregroundPartsOnly, *settings::kForegroundPartsOnly.defaultValue != 0);
    EXPECT_EQ(defaults.wholeMixedRegions, *settings::kWholeMixedRegions.defaultValue != 0);
}

TEST(CutSettingsTable, MessagesAndKeywordsOfARow) {
    // Feather's range includes 0 while scale's excludes it, and feather refuses NaN.
    EXPECT_EQ(settings::kFeather.Expected(), "a feather radius from 0 to 100 pixels");
    EXPECT_EQ(settings::kScale.Range(), "above 0 and at most 100");
    EXPECT_EQ(settings::kObjectOpacity.Keyword(), "object_opacity");
    EXPECT_EQ(settings::kRefineBand.Option(), "--refine-band");
    EXPECT_FALSE(settings::kScale.Accepts(0.0));
    EXPECT_TRUE(settings::kFeather.Accepts(0.0));
    EXPECT_FALSE(settings::kFeather.Accepts(std::numeric_limits<double>::quiet_NaN()));
}

// Wrap fills lines greedily. "one two three" at width 11 takes "one two" (7 characters), since
// adding " three" would make 13, and starts the next line with the indent. A word longer than the
// width is kept whole on its own line, extra spaces are dropped, and empty text stays empty.
TEST(CutSettingsTable, WrapKeepsLinesWithinTheWidth) {
    struct Case {
        std::string text;
        size_t width, indent;
        std::string wrapped;
    };
    const std::vector<Case> cases{
        {"one two three", 20, 4, "one two three"},
        {"one two three", 11, 4, "one two\n    three"},
        {"averyveryverylongword x", 10, 2, "averyveryverylongword\n  x"},
        {"  spaced   words ", 80, 0, "spaced words"},
        {"", 10, 0, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(settings::Wrap(c.text, c.width, c.indent), c.wrapped) << c.text;
}

}  // namespace
}  // namespace cut
