// The options of quillane-cut, as rows: the tool's own (marks, outputs, batches, information) and
// the settings of app/settings, each bound to where a job keeps its value. The parser and --help
// (command_line.cpp) and the job's serialisation and combination (cut_options.cpp) iterate over
// these rows; no option is spelt anywhere else.
#ifndef QUILLANE_TOOLS_CUT_OPTION_TABLE_H
#define QUILLANE_TOOLS_CUT_OPTION_TABLE_H

#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "cut_options.h"
#include "settings/settings.h"

namespace cut {

enum class ToolOption {
    Help,
    Version,
    NoProgress,
    Batch,
    Jobs,
    JobNumber,
    File,  // one file name, kept in the row's member of JobOptions
    FgRect,
    BgRect,
    Fill,
    Blur,
    Background,
};

// Where --help lists an option; Hidden ones are for the batch's own workers.
enum class Section { Marks, Outputs, Batches, Information, Hidden };

struct ToolOptionRow {
    std::string_view name;       // without dashes
    std::string_view shortName;  // one letter, or empty
    ToolOption option;
    int values;  // 0, 1 or 2
    bool runOption;
    Section section;
    std::string_view valueNames;  // "COLOUR FILE"
    std::string_view missing;     // what "--name needs ..." says when values are missing
    std::string_view help;
    std::optional<std::string> JobOptions::*file = nullptr;  // where a File option's name goes

    std::string Option() const { return "--" + std::string(name); }
};

std::span<const ToolOptionRow> ToolOptions();

// The arguments that give every File option its value in `job`, as "--name=value".
std::vector<std::string> FileArguments(const JobOptions& job);
// Copies every File option from `line` into `combined` when the line sets it.
void CombineFiles(const JobOptions& line, JobOptions& combined);

// A setting of app/settings and the JobOptions member that holds it.
using SettingMember =
    std::variant<std::optional<int> JobOptions::*, std::optional<double> JobOptions::*,
                 std::optional<Point> JobOptions::*, std::optional<bool> JobOptions::*>;
struct SettingField {
    const settings::Setting* setting;
    SettingMember member;
};

std::span<const SettingField> SettingFields();

// Applies an option's values to the parsed result; returns the error, empty when none.
std::string ApplyToolOption(const ToolOptionRow& row, const std::vector<std::string>& values,
                            ParsedArguments& parsed);
std::string ApplySetting(const SettingField& field, const std::string& value, JobOptions& job);

// The arguments that give a setting its value in `job` (none when unset), as "--name=value".
std::vector<std::string> SettingArguments(const SettingField& field, const JobOptions& job);
// Copies a setting from `line` into `combined` when the line sets it.
void CombineSetting(const SettingField& field, const JobOptions& line, JobOptions& combined);

// Exact text of a number that reads back as the same double.
std::string RealText(double value);
std::string ColourText(imaging::Rgb colour);

}  // namespace cut

#endif  // QUILLANE_TOOLS_CUT_OPTION_TABLE_H
