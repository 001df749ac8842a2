/*
 * Holds the command line's option table and the parsing behind it. kToolOptions lists each tool
 * option with its names, value count, help section and text, and for plain file options the
 * JobOptions member that stores the path; kSettingFields binds each shared setting to its
 * JobOptions member, and the static_assert keeps that list as long as settings::kSettings.
 * ApplyToolOption and ApplySetting parse one option's values, refusing a repeat through SetOnce.
 * SettingArguments and FileArguments turn a JobOptions back into arguments, and CombineSetting and
 * CombineFiles lay one batch line's options over the command line's.
 */
#include "option_table.h"

#include <array>
#include <charconv>
#include <cmath>
#include <limits>

namespace cut {

namespace {

// clang-format off
constexpr std::array kToolOptions{
    ToolOptionRow{"marks", "", ToolOption::File, 1, false, Section::Marks, "FILE", "a value",
        "a marks image of IMAGE's size (or MARKS, the argument after IMAGE): pure red (255,0,0) marks "
        "foreground, pure green (0,255,0) background, any other colour nothing; a grey image "
        "(8 or 16 bits) instead holds the marks as values (1 foreground, 2 background, anything else nothing). "
        "Fully transparent pixels mark nothing.",
        &JobOptions::marks},
    ToolOptionRow{"fg-rect", "", ToolOption::FgRect, 1, false, Section::Marks, "X,Y,W,H",
        "a value", "marks a rectangle as foreground"},
    ToolOptionRow{"bg-rect", "", ToolOption::BgRect, 1, false, Section::Marks, "X,Y,W,H",
        "a value", "marks a rectangle as background (both any number of times, applied after "
        "MARKS in the order given, clipped to the image)"},
    ToolOptionRow{"refine-region", "", ToolOption::File, 1, false, Section::Marks, "FILE",
        "a value", "a grey picture of IMAGE's size saying where the refined edge is soft: white "
        "(192 and above) lets the soft matte decide the pixel however far from the border (hair, "
        "fur), black (below 64) keeps the refined selection's hard label, grey between leaves it "
        "to the band around the border; implies --refine",
        &JobOptions::refineRegion},
    ToolOptionRow{"mask", "", ToolOption::File, 1, false, Section::Outputs, "FILE", "a value",
        "the selection as a grey mask, 255 object, 0 background",
        &JobOptions::mask},
    ToolOptionRow{"matte", "", ToolOption::File, 1, false, Section::Outputs, "FILE", "a value",
        "the object's 8-bit alpha as a grey picture: soft along the border when the edge is "
        "refined, else the same as --mask",
        &JobOptions::matte},
    ToolOptionRow{"cutout", "", ToolOption::File, 1, false, Section::Outputs, "FILE",
        "a value", "the object on transparency (the background removed, its border feathered); "
        "formats without alpha show a white background",
        &JobOptions::cutout},
    ToolOptionRow{"fill", "", ToolOption::Fill, 2, false, Section::Outputs, "COLOUR FILE",
        "a colour and an output file", "the background filled with COLOUR (#rrggbb or R,G,B) "
        "at --opacity, its border feathered"},
    ToolOptionRow{"blur", "", ToolOption::Blur, 2, false, Section::Outputs, "SIGMA FILE",
        "a strength and an output file", "the background blurred with a Gaussian of strength "
        "SIGMA (pixels, above 0 and at most 100)"},
    ToolOptionRow{"background", "", ToolOption::Background, 2, false, Section::Outputs,
        "PICTURE FILE", "a background picture and an output file", "the object, cropped to the "
        "selection, laid over PICTURE at --at and --scale and merged into one picture"},
    ToolOptionRow{"outlines", "", ToolOption::File, 1, false, Section::Outputs, "FILE",
        "a value", "IMAGE with the outlines of the marks drawn in red and green",
        &JobOptions::outlines},
    ToolOptionRow{"regions", "", ToolOption::File, 1, false, Section::Outputs, "FILE",
        "a value", "IMAGE with every pre-segmentation region painted in its mean colour",
        &JobOptions::regions},
    ToolOptionRow{"region-map", "", ToolOption::File, 1, false, Section::Outputs, "FILE",
        "a value", "the region index of every pixel, row-major, 32-bit little-endian",
        &JobOptions::regionMap},
    ToolOptionRow{"batch", "", ToolOption::Batch, 1, true, Section::Batches, "LIST", "a value",
        "one job per line of LIST (\"-\" reads standard input): IMAGE [MARKS] and any options "
        "above, quoted as in a shell; '#' starts a comment line. Options on the command line "
        "apply to every job; a line's own options replace them (rectangles add up)."},
    ToolOptionRow{"jobs", "j", ToolOption::Jobs, 1, true, Section::Batches, "N", "a value",
        "jobs running at once, each in its own process (default: the number of processor "
        "cores)"},
    ToolOptionRow{"no-progress", "", ToolOption::NoProgress, 0, true, Section::Batches, "", "",
        "no progress bar (it is shown only when standard error is a terminal)"},
    ToolOptionRow{"job-number", "", ToolOption::JobNumber, 1, false, Section::Hidden, "N",
        "a value", "the job's number for {n}, given to each worker of a batch"},
    ToolOptionRow{"help", "h", ToolOption::Help, 0, true, Section::Information, "", "",
        "this help"},
    ToolOptionRow{"version", "", ToolOption::Version, 0, true, Section::Information, "", "",
        "the program's version"},
};

// Each entry's member is one alternative of a variant of member pointers; ApplySetting,
// SettingArguments and CombineSetting use std::visit on it, so each setting is parsed and printed
// as the type of its own member.
constexpr std::array kSettingFields{
    SettingField{&settings::kOpacity, &JobOptions::opacity},
    SettingField{&settings::kFeather, &JobOptions::feather},
    SettingField{&settings::kAt, &JobOptions::at},
    SettingField{&settings::kScale, &JobOptions::scale},
    SettingField{&settings::kObjectOpacity, &JobOptions::objectOpacity},
    SettingField{&settings::kQuality, &JobOptions::quality},
    SettingField{&settings::kRefine, &JobOptions::refine},
    SettingField{&settings::kRefineBand, &JobOptions::refineBand},
    SettingField{&settings::kForegroundPartsOnly, &JobOptions::foregroundPartsOnly},
    SettingField{&settings::kWholeMixedRegions, &JobOptions::wholeMixedRegions},
};
// clang-format on
static_assert(kSettingFields.size() == settings::kSettings.size(),
              "every setting is bound to the member that holds it");

std::string Quoted(const std::string& text) {
    return "'" + text + "'";
}

// Whole decimal number, nothing else.
std::optional<long long> ParseWhole(const std::string& text) {
    // std::from_chars does not accept a leading '+', so it is skipped here; "+12" gives 12, while
    // "+" and "" are refused because nothing is left to read.
    long long value = 0;
    const char* first = text.data();
    const char* last = first + text.size();
    if (first != last && *first == '+') ++first;
    const auto [end, error] = std::from_chars(first, last, value);
    // Any trailing text is refused through end != last, so "12px" and "1.5" fail, and a value
    // beyond long long fails through the error code.
    if (error != std::errc{} || end != last || first == last) return std::nullopt;
    return value;
}

// Both bounds are inclusive, and checking them in long long before narrowing keeps the int cast in
// range whenever the bounds themselves fit in int.
std::optional<int> ParseIntIn(const std::string& text, long long low, long long high) {
    const std::optional<long long> value = ParseWhole(text);
    if (!value || *value < low || *value > high) return std::nullopt;
    return int(*value);
}

// Finite decimal number.
std::optional<double> ParseReal(const std::string& text) {
    // Same rules as ParseWhole, plus a check that refuses infinities and NaN.
    double value = 0.0;
    const char* first = text.data();
    const char* last = first + text.size();
    if (first != last && *first == '+') ++first;
    const auto [end, error] = std::from_chars(first, last, value);
    if (error != std::errc{} || end != last || first == last || !std::isfinite(value))
        return std::nullopt;
    return value;
}

// Always returns at least one part, and empty parts are kept: "1,,2" gives three parts, the middle
// one empty, which the number parsers then refuse. On the last part comma is npos, so substr takes
// the rest of the text.
std::vector<std::string> SplitCommas(const std::string& text) {
    std::vector<std::string> parts;
    size_t start = 0;
    while (true) {
        const size_t comma = text.find(',', start);
        parts.push_back(text.substr(start, comma - start));
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return parts;
}

// Two forms are accepted: "#ff8000" gives 255,128,0, and so does "255,128,0". Anything else,
// including a three-digit hex form, gives nullopt.
std::optional<imaging::Rgb> ParseColour(const std::string& text) {
    std::array<uint8_t, 3> channels{};
    if (text.size() == 7 && text[0] == '#') {
        for (size_t i = 0; i < 3; ++i) {
            unsigned value = 0;
            const char* first = text.data() + 1 + 2 * i;
            // Each channel is exactly two hex digits, parsed in base 16; "#12zz56" fails on "zz"
            // because end stops short of first + 2.
            const auto [end, error] = std::from_chars(first, first + 2, value, 16);
            if (error != std::errc{} || end != first + 2) return std::nullopt;
            channels[i] = uint8_t(value);
        }
    } else {
        const std::vector<std::string> parts = SplitCommas(text);
        if (parts.size() != 3) return std::nullopt;
        for (size_t i = 0; i < 3; ++i) {
            const std::optional<int> value = ParseIntIn(parts[i], 0, 255);
            if (!value) return std::nullopt;
            channels[i] = uint8_t(*value);
        }
    }
    return imaging::Rgb{channels[0], channels[1], channels[2]};
}

// Bounds both rectangle corners and sizes, kept as long long so the ranges below compare without
// narrowing.
constexpr long long kCoordinateLimit = static_cast<long long>(settings::kMaxCoordinate);

// Whole numbers separated by commas, each within its [low, high].
std::optional<std::vector<int>> ParseWholeList(
    const std::string& text, std::span<const std::pair<long long, long long>> ranges) {
    // The number of parts must match the number of ranges exactly: "1,2,3" against four ranges
    // fails, and so does a trailing comma.
    const std::vector<std::string> parts = SplitCommas(text);
    if (parts.size() != ranges.size()) return std::nullopt;
    std::vector<int> values;
    for (size_t i = 0; i < parts.size(); ++i) {
        const std::optional<int> value = ParseIntIn(parts[i], ranges[i].first, ranges[i].second);
        if (!value) return std::nullopt;
        values.push_back(*value);
    }
    return values;
}

std::optional<MarkRect> ParseRect(const std::string& text, uint8_t mark) {
    // X and Y may be negative, since a rectangle partly left of or above the image is clipped
    // later; width and height must be at least 1. E.g. "10,20,30,40" becomes x 10, y 20, width 30,
    // height 40.
    constexpr std::array<std::pair<long long, long long>, 4> ranges{
        {{-kCoordinateLimit, kCoordinateLimit},
         {-kCoordinateLimit, kCoordinateLimit},
         {1, kCoordinateLimit},
         {1, kCoordinateLimit}}};
    const auto values = ParseWholeList(text, ranges);
    if (!values) return std::nullopt;
    return MarkRect{(*values)[0], (*values)[1], (*values)[2], (*values)[3], mark};
}

std::optional<Point> ParsePoint(const std::string& text, const settings::Setting& setting) {
    // Both coordinates share the setting's one range.
    const std::pair<long long, long long> range{static_cast<long long>(setting.low),
                                                static_cast<long long>(setting.high)};
    const std::array<std::pair<long long, long long>, 2> ranges{range, range};
    const auto values = ParseWholeList(text, ranges);
    if (!values) return std::nullopt;
    return Point{(*values)[0], (*values)[1]};
}

// Stores a value in an option that may be given once; returns the error.
template <typename T>
std::string SetOnce(std::optional<T>& slot, T value, std::string_view name) {
    // On a repeat the first value stays in the slot and the error names the option, e.g. "--mask
    // is given twice".
    if (slot) return "--" + std::string(name) + " is given twice";
    slot = std::move(value);
    return {};
}

std::string Invalid(std::string_view name, const std::string& value, const std::string& what) {
    return "--" + std::string(name) + ": " + Quoted(value) + " is not " + what;
}

// The parsed value of a setting as the member's type, or nullopt when it is not one.
template <typename T>
std::optional<T> ParseSettingValue(const settings::Setting& setting, const std::string& value) {
    // A flag setting takes no value, so being given at all means true and the value text is
    // ignored.
    if constexpr (std::is_same_v<T, bool>) {
        return true;
    } else if constexpr (std::is_same_v<T, Point>) {
        return ParsePoint(value, setting);
    } else if constexpr (std::is_same_v<T, int>) {
        return ParseIntIn(value, static_cast<long long>(setting.low),
                          static_cast<long long>(setting.high));
    } else {
        const std::optional<double> real = ParseReal(value);
        // The setting's own Accepts decides the range, so the bounds and whether they are open
        // live with the setting rather than here.
        if (!real || !setting.Accepts(*real)) return std::nullopt;
        return real;
    }
}

template <typename T>
std::string ValueText(const T& value) {
    // Doubles go through RealText so they print in their shortest form; ints and other types use
    // std::to_string.
    if constexpr (std::is_same_v<T, Point>)
        return std::to_string(value.x) + "," + std::to_string(value.y);
    else if constexpr (std::is_same_v<T, double>)
        return RealText(value);
    else
        return std::to_string(value);
}

}  // namespace

std::span<const ToolOptionRow> ToolOptions() {
    return kToolOptions;
}

// Each set file option becomes one argument, the row's option text, "=" and the path, in table
// order; rows without a file member, the rectangles and two-value outputs among them, are skipped.
std::vector<std::string> FileArguments(const JobOptions& job) {
    std::vector<std::string> arguments;
    for (const ToolOptionRow& row : kToolOptions)
        if (row.file != nullptr && job.*row.file)
            arguments.push_back(row.Option() + "=" + *(job.*row.file));
    return arguments;
}

// A file option given on the batch line replaces the command line's; one the line does not give
// keeps the command line's value.
void CombineFiles(const JobOptions& line, JobOptions& combined) {
    for (const ToolOptionRow& row : kToolOptions)
        if (row.file != nullptr && line.*row.file) combined.*row.file = line.*row.file;
}

std::span<const SettingField> SettingFields() {
    return kSettingFields;
}

std::string RealText(double value) {
    // std::to_chars without a format gives the shortest text that reads back as the same double;
    // 64 characters is more than that text ever takes.
    std::array<char, 64> buffer{};
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    return std::string(buffer.data(), result.ptr);
}

std::string ColourText(imaging::Rgb colour) {
    return std::to_string(colour.red) + "," + std::to_string(colour.green) + "," +
           std::to_string(colour.blue);
}

// The member's type picks the parser through the optional's value_type, so a new setting only
// needs an entry in kSettingFields. An unparsable value and a second occurrence both come back as
// error text, and nothing is stored on error.
std::string ApplySetting(const SettingField& field, const std::string& value, JobOptions& job) {
    const settings::Setting& setting = *field.setting;
    return std::visit(
        [&](auto member) -> std::string {
            using Value = typename std::remove_reference_t<decltype(job.*member)>::value_type;
            std::optional<Value> parsed = ParseSettingValue<Value>(setting, value);
            if (!parsed) return Invalid(setting.name, value, setting.Expected());
            return SetOnce(job.*member, *parsed, setting.name);
        },
        field.member);
}

std::vector<std::string> SettingArguments(const SettingField& field, const JobOptions& job) {
    return std::visit(
        [&](auto member) -> std::vector<std::string> {
            const auto& slot = job.*member;
            // An unset setting adds nothing; a flag becomes its bare option, and any other setting
            // becomes one "option=value" argument.
            if (!slot) return {};
            using Value = typename std::remove_reference_t<decltype(slot)>::value_type;
            if constexpr (std::is_same_v<Value, bool>)
                return {field.setting->Option()};
            else
                return {field.setting->Option() + "=" + ValueText(*slot)};
        },
        field.member);
}

void CombineSetting(const SettingField& field, const JobOptions& line, JobOptions& combined) {
    std::visit(
        [&](auto member) {
            // Only a setting the line itself gives replaces the combined one, the same rule as
            // CombineFiles.
            if (line.*member) combined.*member = line.*member;
        },
        field.member);
}

std::string ApplyToolOption(const ToolOptionRow& row, const std::vector<std::string>& values,
                            ParsedArguments& parsed) {
    JobOptions& job = parsed.job;
    RunOptions& run = parsed.run;
    // Options with no value pass an empty list, so value is empty for them and never read.
    const std::string& value = values.empty() ? std::string() : values[0];
    switch (row.option) {
        case ToolOption::Help:
            run.help = true;
            return {};
        case ToolOption::Version:
            run.version = true;
            return {};
        case ToolOption::NoProgress:
            run.noProgress = true;
            return {};
        case ToolOption::Batch:
            return SetOnce(run.batch, value, row.name);
        case ToolOption::Jobs: {
            // The count is held between 1 and 4096 jobs.
            const std::optional<int> jobs = ParseIntIn(value, 1, 4096);
            if (!jobs) return Invalid(row.name, value, "a number of jobs from 1 to 4096");
            return SetOnce(run.jobs, *jobs, row.name);
        }
        case ToolOption::JobNumber: {
            const std::optional<int> number = ParseIntIn(value, 1, std::numeric_limits<int>::max());
            if (!number) return Invalid(row.name, value, "a job number");
            return SetOnce(job.jobNumber, *number, row.name);
        }
        case ToolOption::File:
            // row.file is set for every row of this kind in kToolOptions, which is what makes this
            // member pointer usable.
            return SetOnce(job.*row.file, value, row.name);
        case ToolOption::FgRect:
        case ToolOption::BgRect: {
            const uint8_t mark =
                row.option == ToolOption::FgRect ? kForegroundMark : kBackgroundMark;
            // Every rectangle is kept, in the order given, with no SetOnce, so --fg-rect and
            // --bg-rect may repeat and ApplyMarkRects later writes them in that order.
            const std::optional<MarkRect> rect = ParseRect(value, mark);
            if (!rect)
                return Invalid(row.name, value,
                               "a rectangle X,Y,W,H (whole numbers, W and H at least 1)");
            job.rects.push_back(*rect);
            return {};
        }
        case ToolOption::Fill: {
            const std::optional<imaging::Rgb> colour = ParseColour(value);
            if (!colour)
                return Invalid(row.name, value, "a colour (#rrggbb or R,G,B with each 0 to 255)");
            // values[1] is the output file, the second of this row's two values; the same holds
            // for --blur and --background below.
            return SetOnce(job.fill, FillRequest{*colour, values[1]}, row.name);
        }
        case ToolOption::Blur: {
            const std::optional<double> sigma = ParseReal(value);
            // The blur strength is checked against settings::kBlurSigma, so its range and its
            // error text come from the same place.
            if (!sigma || !settings::kBlurSigma.Accepts(*sigma))
                return Invalid(row.name, value, settings::kBlurSigma.Expected());
            return SetOnce(job.blur, BlurRequest{*sigma, values[1]}, row.name);
        }
        case ToolOption::Background:
            // The picture is not checked here; both names are stored as they are.
            return SetOnce(job.background, BackgroundRequest{value, values[1]}, row.name);
    }
    // Reached only for an option value that none of the cases above handles.
    return {};
}

}  // namespace cut
