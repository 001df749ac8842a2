// quillane-cut's command line read by CLI11 and its --help, both made from the rows of
// option_table.cpp. Each option's values are checked as it is read, so the first wrong option is
// the one reported, with the tool's own messages.
#include <CLI/CLI.hpp>

#include <algorithm>
#include <array>
#include <functional>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "cut_options.h"
#include "option_table.h"

namespace cut {

namespace {

// What CLI11 hands an option given without a value; a real argument never holds a NUL.
const std::string kNoValue("\0none", 5);

// CLI11 gives a positional argument to an option while it holds fewer than it expects.
constexpr int kManyInputs = 1 << 30;

// Raised from an option's callback, and so out of CLI11's parse, with the tool's message.
class OptionError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// "--name=" and "--flag=value" are refused before CLI11 reads them: it would take the next
// argument as the empty value, and a flag's value as its setting.
std::string CheckInlineValues(std::span<const std::string> arguments) {
    for (const std::string& argument : arguments) {
        if (argument == "--") break;
        const size_t equals = argument.find('=');
        if (!argument.starts_with("--") || equals == std::string::npos) continue;
        const std::string name = argument.substr(2, equals - 2);
        int values = -1;
        for (const ToolOptionRow& row : ToolOptions())
            if (row.name == name) values = row.values;
        for (const SettingField& field : SettingFields())
            if (field.setting->name == name)
                values = field.setting->type == settings::Type::Flag ? 0 : 1;
        if (values == 0) return "--" + name + " takes no value";
        if (values > 0 && equals + 1 == argument.size()) return "--" + name + " has an empty value";
    }
    return {};
}

// The values of one occurrence of an option: exactly `count` non-empty ones, or the error.
std::vector<std::string> TakeValues(const CLI::results_t& results, int count, std::string_view name,
                                    std::string_view missing) {
    std::vector<std::string> values;
    for (const std::string& result : results)
        if (result != kNoValue) values.push_back(result);
    if (int(values.size()) < count)
        throw OptionError("--" + std::string(name) + " needs " + std::string(missing));
    for (const std::string& value : values)
        if (value.empty()) throw OptionError("--" + std::string(name) + " has an empty value");
    return values;
}

// One option of the table: its callback runs as each occurrence is read, with that occurrence's
// values (CLI11 stops taking values at the next option, so "--fill red --opacity 9" lacks its
// file).
void AddOption(CLI::App& app, std::string_view name, std::string_view shortName, int values,
               std::function<void(const CLI::results_t&)> apply) {
    std::string names = "--" + std::string(name);
    if (!shortName.empty()) names = "-" + std::string(shortName) + "," + names;
    CLI::Option* option = app.add_option(names, [apply](const CLI::results_t& results) {
        apply(results);
        return true;
    });
    if (values == 0)
        option->expected(0);
    else
        option->expected(0, values)->default_str(kNoValue);
    option->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
        ->allow_extra_args(false)
        ->trigger_on_parse();
}

std::string UnknownOption(const std::string& argument) {
    const size_t equals = argument.starts_with("--") ? argument.find('=') : std::string::npos;
    return "unknown option '" + argument.substr(0, equals) + "' (see --help)";
}

constexpr size_t kHelpWidth = 95;
constexpr size_t kHelpColumn = 28;

// "  --name VALUE" and its help, wrapped at kHelpWidth and indented to kHelpColumn.
std::string HelpEntry(std::string_view shortName, std::string_view name,
                      std::string_view valueNames, const std::string& help) {
    std::string entry = "  ";
    if (!shortName.empty()) entry += "-" + std::string(shortName) + ", ";
    entry += "--" + std::string(name);
    if (!valueNames.empty()) entry += " " + std::string(valueNames);
    if (entry.size() + 2 > kHelpColumn)
        entry += "\n" + std::string(kHelpColumn, ' ');
    else
        entry.resize(kHelpColumn, ' ');
    return entry + settings::Wrap(help, kHelpWidth, kHelpColumn) + "\n";
}

std::string SectionEntries(Section section) {
    std::string text;
    for (const ToolOptionRow& row : ToolOptions())
        if (row.section == section)
            text += HelpEntry(row.shortName, row.name, row.valueNames, std::string(row.help));
    return text;
}

// "--fill, --cutout": the outputs a setting changes, by their options.
std::string OutputOptions(unsigned outputs) {
    struct OutputRow {
        settings::Output output;
        ToolOption option;
        std::optional<std::string> JobOptions::*file;
    };
    constexpr std::array kOutputRows{
        OutputRow{settings::kMask, ToolOption::File, &JobOptions::mask},
        OutputRow{settings::kMatte, ToolOption::File, &JobOptions::matte},
        OutputRow{settings::kCutout, ToolOption::File, &JobOptions::cutout},
        OutputRow{settings::kFill, ToolOption::Fill, nullptr},
        OutputRow{settings::kBlur, ToolOption::Blur, nullptr},
        OutputRow{settings::kBackground, ToolOption::Background, nullptr},
    };
    std::string text;
    for (const OutputRow& output : kOutputRows) {
        if ((outputs & output.output) == 0) continue;
        for (const ToolOptionRow& row : ToolOptions())
            if (row.option == output.option && row.file == output.file)
                text += (text.empty() ? "" : ", ") + row.Option();
    }
    if ((outputs & settings::kFiles) != 0)
        text += (text.empty() ? "" : ", ") + std::string("every file");
    return text;
}

std::string SettingEntries() {
    std::string text;
    for (const settings::Setting* setting : settings::kSettings) {
        const std::string help = std::string(setting->help) + " (default " +
                                 std::string(setting->defaultText) + "; for " +
                                 OutputOptions(setting->outputs) + ")";
        text += HelpEntry("", setting->name, setting->valueName, help);
    }
    return text;
}

}  // namespace

std::string HelpText() {
    return R"(Usage: quillane-cut IMAGE [MARKS] [OPTIONS]
  or:  quillane-cut IMAGE MARKS IMAGE MARKS ... [OPTIONS]
  or:  quillane-cut --batch LIST [OPTIONS]

Cuts an object out of IMAGE from foreground and background marks, with the segmentation and
the background effects of the Quillane window, and writes any combination of outputs.

Marks:
)" + SectionEntries(Section::Marks) +
           R"(
Outputs (the extension picks the format: png, jpg, bmp, tif, tga, webp, ...):
)" + SectionEntries(Section::Outputs) +
           R"(
Settings:
)" + SettingEntries() +
           R"(
Output names may hold {name} (IMAGE's file name without extension), {dir} (IMAGE's folder)
and {n} (the job's number), and --marks may hold {name} and {dir}, so that one set of options
serves many images. A value that starts with '-' is given as --name=VALUE (or a file as
./-name).

Batches:
)" + SectionEntries(Section::Batches) +
           R"(
  Every job runs to its end even when others fail; a summary names each failed job. SIGTERM,
  SIGINT (Ctrl-C) or SIGHUP ends a batch at once: its running jobs are killed, no more start,
  and the summary names the jobs killed and those not run. When the system allows fewer
  processes or open files than --jobs needs, the batch runs fewer jobs at once.

Information:
)" + SectionEntries(Section::Information) +
           R"(
Exit status: 0 success; 1 a job or an output failed; 2 a wrong command line or input (missing
or unreadable file, marks image of another size, unknown output format, no marks). A batch
exits with 1 when any of its jobs failed, and with 128 + the signal's number when a signal
ended it (130 for SIGINT, 143 for SIGTERM, 129 for SIGHUP).

Examples:
  $ quillane-cut photo.jpg marks.png --cutout object.png
  $ quillane-cut photo.jpg --fg-rect 200,150,300,260 --bg-rect 0,0,40,40 --mask mask.png
  $ quillane-cut photo.jpg marks.png --fill '#ffffff' white.jpg --blur 6 blurred.jpg
  $ quillane-cut photo.jpg marks.png --background beach.jpg on-beach.jpg --at 120,80 --scale 0.5
  $ quillane-cut --batch list.txt --cutout out/{name}.png -j 4
)";
}

ParsedArguments ParseArguments(std::span<const std::string> arguments, bool allowRunOptions) {
    ParsedArguments parsed;
    parsed.error = CheckInlineValues(arguments);
    if (!parsed.error.empty()) return parsed;

    CLI::App app("", "quillane-cut");
    app.set_help_flag();  // --help is an option of the table
    app.allow_extras();   // unknown options are reported below, in the tool's words
    for (const ToolOptionRow& row : ToolOptions()) {
        AddOption(app, row.name, row.shortName, row.values, [&](const CLI::results_t& results) {
            if (row.runOption && !allowRunOptions)
                throw OptionError(row.Option() +
                                  " belongs on the command line, not in a batch line");
            const std::vector<std::string> values =
                TakeValues(results, row.values, row.name, row.missing);
            if (const std::string error = ApplyToolOption(row, values, parsed); !error.empty())
                throw OptionError(error);
        });
    }
    for (const SettingField& field : SettingFields()) {
        const settings::Setting& setting = *field.setting;
        const int values = setting.type == settings::Type::Flag ? 0 : 1;
        AddOption(app, setting.name, "", values, [&, values](const CLI::results_t& results) {
            const std::vector<std::string> given =
                TakeValues(results, values, setting.name, "a value");
            const std::string error =
                ApplySetting(field, given.empty() ? std::string() : given[0], parsed.job);
            if (!error.empty()) throw OptionError(error);
        });
    }
    // Every argument that is no option's value is an input; a callback rather than a vector
    // keeps CLI11 from splitting a file named "[a,b]".
    std::vector<std::string> inputs;
    app.add_option("inputs",
                   [&](const CLI::results_t& results) {
                       inputs = results;
                       return true;
                   })
        ->expected(kManyInputs, kManyInputs)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);

    // "--" ends the options here rather than in CLI11, which takes a "--" that follows an
    // option's values as the end of those values only.
    const auto optionsEnd = std::find(arguments.begin(), arguments.end(), std::string("--"));
    std::vector<std::string> reversed(std::make_reverse_iterator(optionsEnd), arguments.rend());
    try {
        app.parse(reversed);
    } catch (const OptionError& error) {
        parsed.error = error.what();
        return parsed;
    } catch (const CLI::Error& error) {
        parsed.error = error.what();
        return parsed;
    }
    if (const std::vector<std::string> unknown = app.remaining(); !unknown.empty()) {
        parsed.error = UnknownOption(unknown.front());
        return parsed;
    }
    if (optionsEnd != arguments.end()) inputs.insert(inputs.end(), optionsEnd + 1, arguments.end());
    parsed.job.inputs = std::move(inputs);
    return parsed;
}

}  // namespace cut
