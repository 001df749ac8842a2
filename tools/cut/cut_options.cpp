/*
 * Turns parsed job options back into arguments, merges a batch line's options over the command
 * line's, splits positional inputs into one option set per job, and resolves each set into a
 * JobOrder with defaults applied and placeholders expanded. SplitInputs or CombineOptions runs
 * first, then ResolveJob once per job. ToArguments writes a JobOptions out again as arguments,
 * with --job-number carrying the job's number. ResolveJob stops at its first problem and returns
 * it in ResolvedJob::error. It compares files by IdentifyFile rather than by name.
 */
#include "cut_options.h"

#include <filesystem>
#include <map>
#include <system_error>

#include "option_table.h"
#include "output_files.h"

namespace cut {

namespace {

std::string Quoted(const std::string& text) {
    return "'" + text + "'";
}

// A second value as its own argument; one that starts with '-' keeps its meaning as "./-name".
std::string OwnArgument(const std::string& value) {
    // For example "-out.png" becomes "./-out.png", so it is not read as an option, while "out.png"
    // stays as it is.
    return value.starts_with("-") ? "./" + value : value;
}

}  // namespace

// The arguments come in this order: file options, rectangles, fill, blur, background, settings,
// job number, then "--" and the inputs, so an input starting with '-' is never read as an option.
// Fill, blur and background each take two arguments: the option with its value, then the output as
// a separate argument.
std::vector<std::string> ToArguments(const JobOptions& options) {
    std::vector<std::string> arguments = FileArguments(options);
    for (const MarkRect& rect : options.rects) {
        // A rectangle at x 3, y 4, 10 wide and 20 high with the foreground mark becomes
        // "--fg-rect=3,4,10,20"; every other mark value is written as --bg-rect.
        arguments.push_back(std::string(rect.mark == kForegroundMark ? "--fg-rect" : "--bg-rect") +
                            "=" + std::to_string(rect.x) + "," + std::to_string(rect.y) + "," +
                            std::to_string(rect.width) + "," + std::to_string(rect.height));
    }
    if (options.fill) {
        arguments.push_back("--fill=" + ColourText(options.fill->colour));
        arguments.push_back(OwnArgument(options.fill->output));
    }
    if (options.blur) {
        arguments.push_back("--blur=" + RealText(options.blur->sigma));
        arguments.push_back(OwnArgument(options.blur->output));
    }
    if (options.background) {
        arguments.push_back("--background=" + options.background->picture);
        arguments.push_back(OwnArgument(options.background->output));
    }
    // Settings are written in the order of SettingFields, each row's arguments from
    // SettingArguments.
    for (const SettingField& field : SettingFields()) {
        const std::vector<std::string> setting = SettingArguments(field, options);
        arguments.insert(arguments.end(), setting.begin(), setting.end());
    }
    if (options.jobNumber)
        arguments.push_back("--job-number=" + std::to_string(*options.jobNumber));
    // No "--" is written when there are no inputs.
    if (!options.inputs.empty()) {
        arguments.push_back("--");
        arguments.insert(arguments.end(), options.inputs.begin(), options.inputs.end());
    }
    return arguments;
}

// Starts from a copy of the common options. The line's inputs always replace the common ones, even
// when the line gives none.
JobOptions CombineOptions(const JobOptions& common, const JobOptions& line) {
    JobOptions combined = common;
    combined.inputs = line.inputs;
    // Rectangles accumulate: the common ones first, then the line's.
    combined.rects.insert(combined.rects.end(), line.rects.begin(), line.rects.end());
    // Replaces a slot only when the line's optional is set; an unset line value keeps the common
    // one.
    auto over = [](auto& slot, const auto& value) {
        if (value) slot = value;
    };
    // File options are merged by CombineFiles, and settings by CombineSetting for each
    // SettingFields row; the other optionals go through `over`.
    CombineFiles(line, combined);
    over(combined.fill, line.fill);
    over(combined.blur, line.blur);
    over(combined.background, line.background);
    for (const SettingField& field : SettingFields())
        CombineSetting(field, line, combined);
    over(combined.jobNumber, line.jobNumber);
    return combined;
}

// Each job is a full copy of `options` with its inputs narrowed to its own slice, so every other
// option is the same in all jobs.
std::vector<JobOptions> SplitInputs(const JobOptions& options, std::string& error) {
    const std::vector<std::string>& inputs = options.inputs;
    std::vector<JobOptions> jobs;
    if (inputs.empty()) {
        error = "no image given (see --help)";
        return jobs;
    }
    // "photo.png marks.png --marks marks.png": the marks image given both ways.
    if (options.marks) {
        for (const std::string& input : inputs) {
            if (input == *options.marks) {
                error = "the marks are given twice: '" + input +
                        "' after the image and as --marks (give the marks image one way)";
                return jobs;
            }
        }
    }
    // Step 2 pairs IMAGE MARKS, and step 1 gives each input its own job. For example, a b c d
    // without --marks give jobs {a,b} and {c,d}. Three inputs without --marks give the pairing
    // error. With --marks, a b c give three jobs.
    size_t step = 2;
    if (options.marks || inputs.size() == 1) {
        step = 1;
    } else if (inputs.size() % 2 != 0) {
        error = "images and marks images come in pairs, but " + std::to_string(inputs.size()) +
                " files were given (use --marks FILE or --batch for images without a marks "
                "image each)";
        return jobs;
    }
    // The count is a multiple of step here, so i + step never passes the end.
    for (size_t i = 0; i < inputs.size(); i += step) {
        JobOptions job = options;
        job.inputs.assign(inputs.begin() + std::ptrdiff_t(i),
                          inputs.begin() + std::ptrdiff_t(i + step));
        jobs.push_back(std::move(job));
    }
    return jobs;
}

// For example, the pattern "{dir}/{name}-{n}.png" with the image "in/photo.jpg" and number 3 gives
// "in/photo-3.png". The image "a.tar.gz" gives the {name} "a.tar", and "photo.jpg" gives the {dir}
// ".".
std::string ExpandPlaceholders(const std::string& pattern, const std::string& image, int number) {
    const std::filesystem::path imagePath(image);
    std::string folder = imagePath.parent_path().string();
    if (folder.empty()) folder = ".";
    const std::map<std::string, std::string> values{
        {"{name}", imagePath.stem().string()},
        {"{dir}", folder},
        {"{n}", std::to_string(number)},
    };
    std::string expanded;
    // Scans left to right. A '{' that starts no known key is copied as it is, so "{x}" stays.
    // Inserted values are not scanned again.
    for (size_t i = 0; i < pattern.size();) {
        bool replaced = false;
        if (pattern[i] == '{') {
            for (const auto& [key, value] : values) {
                // compare clamps the length at the end of the pattern, so a '{' near the end
                // simply fails to match.
                if (pattern.compare(i, key.size(), key) == 0) {
                    expanded += value;
                    i += key.size();
                    replaced = true;
                    break;
                }
            }
        }
        if (!replaced) expanded += pattern[i++];
    }
    return expanded;
}

// True when any output built on the selection is wanted; outlines, regions or the region map alone
// do not count.
bool JobOrder::NeedsSelection() const {
    return !mask.empty() || !cutout.empty() || !matte.empty() || fill || blur || background;
}

// Outputs come in this order: mask, matte, cutout, outlines, regions, then the fill, blur and
// background outputs. The region map is left out here and appended last by OutputFiles.
std::vector<std::string> JobOrder::ImageOutputFiles() const {
    std::vector<std::string> files;
    for (const std::string* file : {&mask, &matte, &cutout, &outlines, &regions})
        if (!file->empty()) files.push_back(*file);
    if (fill) files.push_back(fill->output);
    if (blur) files.push_back(blur->output);
    if (background) files.push_back(background->output);
    return files;
}

std::vector<std::string> JobOrder::OutputFiles() const {
    std::vector<std::string> files = ImageOutputFiles();
    if (!regionMap.empty()) files.push_back(regionMap);
    return files;
}

// Checks run in order. On the first failure the function returns with `error` set, and jobOrder
// may be only partly filled, so callers must check `error` first.
ResolvedJob ResolveJob(const JobOptions& options, int number) {
    ResolvedJob resolved;
    JobOrder& jobOrder = resolved.jobOrder;
    if (options.inputs.empty()) {
        resolved.error = "no image given";
        return resolved;
    }
    if (options.inputs.size() > 2) {
        resolved.error = "one job takes one image and at most one marks image, but " +
                         std::to_string(options.inputs.size()) + " files were given";
        return resolved;
    }
    // A positional marks image and --marks together are refused, so at most one of the next two
    // assignments sets marks.
    if (options.inputs.size() == 2 && options.marks) {
        resolved.error = "two marks images given (" + Quoted(options.inputs[1]) + " and --marks " +
                         Quoted(*options.marks) + ")";
        return resolved;
    }
    // A --job-number in the options wins over the number passed in, and placeholders use the
    // result.
    jobOrder.number = options.jobNumber.value_or(number);
    jobOrder.image = options.inputs[0];
    // Expansion reads jobOrder.image and jobOrder.number, so it must come after both are set.
    auto expand = [&](const std::string& pattern) {
        return ExpandPlaceholders(pattern, jobOrder.image, jobOrder.number);
    };
    // A positional marks image is used as written, while --marks is expanded, for example
    // "{dir}/{name}-marks.png".
    if (options.inputs.size() == 2) jobOrder.marks = options.inputs[1];
    if (options.marks) jobOrder.marks = expand(*options.marks);
    jobOrder.rects = options.rects;
    // An unset output expands from "" to "", which means the output is not wanted.
    jobOrder.mask = expand(options.mask.value_or(""));
    jobOrder.cutout = expand(options.cutout.value_or(""));
    jobOrder.outlines = expand(options.outlines.value_or(""));
    jobOrder.regions = expand(options.regions.value_or(""));
    jobOrder.regionMap = expand(options.regionMap.value_or(""));
    if (options.fill)
        jobOrder.fill = FillRequest{options.fill->colour, expand(options.fill->output)};
    if (options.blur)
        jobOrder.blur = BlurRequest{options.blur->sigma, expand(options.blur->output)};
    if (options.background) {
        jobOrder.background = BackgroundRequest{expand(options.background->picture),
                                                expand(options.background->output)};
    }
    // Unset settings keep JobOrder's own defaults.
    jobOrder.opacity = options.opacity.value_or(jobOrder.opacity);
    jobOrder.feather = options.feather.value_or(jobOrder.feather);
    jobOrder.at = options.at.value_or(jobOrder.at);
    jobOrder.scale = options.scale.value_or(jobOrder.scale);
    jobOrder.objectOpacity = options.objectOpacity;
    jobOrder.quality = options.quality;
    jobOrder.matte = expand(options.matte.value_or(""));
    jobOrder.refineRegion = expand(options.refineRegion.value_or(""));
    // Refining is switched on by --refine, by any band width (even 0) or by a refine region.
    jobOrder.refine = options.refine.value_or(false) || options.refineBand.has_value() ||
                      !jobOrder.refineRegion.empty();
    jobOrder.refineBand = options.refineBand.value_or(0);
    jobOrder.foregroundPartsOnly = options.foregroundPartsOnly.value_or(false);
    jobOrder.wholeMixedRegions = options.wholeMixedRegions.value_or(false);

    const std::vector<std::string> outputs = jobOrder.OutputFiles();
    if (outputs.empty()) {
        resolved.error =
            "nothing to do: give at least one output (--mask, --matte, --cutout, --fill, "
            "--blur, --background, --outlines, --regions, --region-map)";
        return resolved;
    }
    // Marks are needed for selection outputs and outlines; rectangles alone are enough.
    if (jobOrder.NeedsMarks() && jobOrder.marks.empty() && jobOrder.rects.empty()) {
        resolved.error = "no marks: give a marks image, or --fg-rect and --bg-rect rectangles";
        return resolved;
    }
    // Inputs are keyed by IdentifyFile rather than by name. When two inputs share an identity,
    // emplace keeps the first name.
    std::map<FileIdentity, std::string> inputsByFile{
        {IdentifyFile(jobOrder.image), jobOrder.image}};
    if (!jobOrder.marks.empty()) inputsByFile.emplace(IdentifyFile(jobOrder.marks), jobOrder.marks);
    if (!jobOrder.refineRegion.empty())
        inputsByFile.emplace(IdentifyFile(jobOrder.refineRegion), jobOrder.refineRegion);
    if (jobOrder.background)
        inputsByFile.emplace(IdentifyFile(jobOrder.background->picture),
                             jobOrder.background->picture);
    std::map<FileIdentity, std::string> outputsByFile;
    for (const std::string& output : outputs) {
        const FileIdentity file = IdentifyFile(output);
        if (const auto input = inputsByFile.find(file); input != inputsByFile.end()) {
            resolved.error =
                "output " + Quoted(output) + " would overwrite the input " + Quoted(input->second);
            return resolved;
        }
        // emplace fails when an output's identity is already taken, for example by --mask out.png
        // together with --matte out.png.
        if (!outputsByFile.emplace(file, output).second) {
            resolved.error = "two outputs are written to the same file " + Quoted(output);
            return resolved;
        }
    }
    return resolved;
}

}  // namespace cut
