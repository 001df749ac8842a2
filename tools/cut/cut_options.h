// The command line of quillane-cut: the options of one job, the options of a whole run, how a
// batch line's options combine with the command line's, and the finished description of a job.
//
// Syntax (one job):  IMAGE [MARKS] [options]; the options are the rows of option_table.cpp (the
// tool's own) and of app/settings (the settings), and --help lists them all. A single-value
// option may also be written --name=value. "--" ends the options.
#ifndef QUILLANE_TOOLS_CUT_OPTIONS_H
#define QUILLANE_TOOLS_CUT_OPTIONS_H

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "document/marks.h"
#include "imaging/colour.h"
#include "settings/settings.h"

namespace cut {

using document::kBackgroundMark;
using document::kForegroundMark;

using settings::kToolEffectPolicy;

// A rectangle of marks, x, y the top-left pixel, clipped to the image when applied.
struct MarkRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    uint8_t mark = kForegroundMark;
    friend bool operator==(const MarkRect&, const MarkRect&) = default;
};

struct Point {
    int x = 0;
    int y = 0;
    friend bool operator==(const Point&, const Point&) = default;
};

struct FillRequest {
    imaging::Rgb colour;
    std::string output;
    friend bool operator==(const FillRequest&, const FillRequest&) = default;
};

struct BlurRequest {
    double sigma = 1.0;
    std::string output;
    friend bool operator==(const BlurRequest&, const BlurRequest&) = default;
};

struct BackgroundRequest {
    std::string picture;
    std::string output;
    friend bool operator==(const BackgroundRequest&, const BackgroundRequest&) = default;
};

// What one job's arguments say, as written: unset options take their defaults in ResolveJob.
struct JobOptions {
    std::vector<std::string> inputs;  // positional arguments: IMAGE [MARKS], or pairs of them
    std::optional<std::string> marks;
    std::vector<MarkRect> rects;
    std::optional<std::string> mask;
    std::optional<std::string> cutout;
    std::optional<std::string> outlines;
    std::optional<std::string> regions;
    std::optional<std::string> regionMap;
    std::optional<FillRequest> fill;
    std::optional<BlurRequest> blur;
    std::optional<BackgroundRequest> background;
    std::optional<int> opacity;
    std::optional<double> feather;
    std::optional<Point> at;
    std::optional<double> scale;
    std::optional<int> objectOpacity;
    std::optional<int> quality;  // of JPEG and WebP outputs, 0 to 100
    std::optional<std::string> matte;
    std::optional<bool> refine;               // refining asked for (alone, or by a band width)
    std::optional<int> refineBand;            // band width in pixels
    std::optional<std::string> refineRegion;  // grey picture of the edge region
    std::optional<bool> foregroundPartsOnly;
    std::optional<bool> wholeMixedRegions;
    // The job's number in its run, for the {n} placeholder (given to each worker of a batch).
    std::optional<int> jobNumber;

    friend bool operator==(const JobOptions&, const JobOptions&) = default;
};

// Options of the run as a whole; only on the command line, never in a batch line.
struct RunOptions {
    bool help = false;
    bool version = false;
    bool noProgress = false;
    std::optional<std::string> batch;  // list file, "-" for standard input
    std::optional<int> jobs;
};

struct ParsedArguments {
    JobOptions job;
    RunOptions run;
    std::string error;  // empty when the arguments are valid
};

// Parses arguments (without the program name). Run options are refused unless allowed.
ParsedArguments ParseArguments(std::span<const std::string> arguments, bool allowRunOptions);

// The text of --help, made from the same rows as the parser.
std::string HelpText();

// The arguments that ParseArguments turns back into `options` (numbers written exactly).
std::vector<std::string> ToArguments(const JobOptions& options);

// A batch line's options over the command line's: the line's inputs, rectangles added after the
// common ones, every other option the line sets replacing the common value.
JobOptions CombineOptions(const JobOptions& common, const JobOptions& line);

// Splits the command line's positional inputs into one job each: every input is an image when
// --marks is given, otherwise one input is an image and more come in IMAGE MARKS pairs. Returns
// an empty list and sets `error` for an odd count of paired inputs or no input at all.
std::vector<JobOptions> SplitInputs(const JobOptions& options, std::string& error);

// {name} becomes the image's file name without its last extension, {dir} its folder ("." when
// it has none), {n} the job number; any other text stays as it is.
std::string ExpandPlaceholders(const std::string& pattern, const std::string& image, int number);

// One job with every default applied and every placeholder expanded. Outputs not wanted are
// empty strings.
struct JobOrder {
    int number = 1;
    std::string image;
    std::string marks;
    std::vector<MarkRect> rects;
    std::string mask;
    std::string cutout;
    std::string outlines;
    std::string regions;
    std::string regionMap;
    std::optional<FillRequest> fill;
    std::optional<BlurRequest> blur;
    std::optional<BackgroundRequest> background;
    int opacity = int(*settings::kOpacity.defaultValue);
    double feather = *settings::kFeather.defaultValue;
    Point at;
    double scale = *settings::kScale.defaultValue;
    std::optional<int> objectOpacity;
    std::optional<int> quality;  // unset: the writers' default
    std::string matte;
    // Every output from the refined selection and its alpha, with this band width (0: the
    // picture's default).
    bool refine = false;
    int refineBand = 0;
    std::string refineRegion;  // the edge region's grey picture, or empty
    // What is made of the region cut's selection (document::SelectionRules).
    bool foregroundPartsOnly = false;
    bool wholeMixedRegions = false;

    // Outputs that need the engine's selection.
    bool NeedsSelection() const;
    // Outputs that need marks (the selection and the outlines).
    bool NeedsMarks() const { return NeedsSelection() || !outlines.empty(); }
    // Outputs of the pre-segmentation alone.
    bool NeedsRegions() const { return !regions.empty() || !regionMap.empty(); }
    // Every output file, image outputs first, the raw region map last.
    std::vector<std::string> OutputFiles() const;
    // The image output files (those whose format follows from the extension).
    std::vector<std::string> ImageOutputFiles() const;
};

struct ResolvedJob {
    JobOrder jobOrder;
    std::string error;  // empty when the job is valid
};

// Checks one job's options (exactly one image, at least one output, no output written twice
// or over an input, files compared by IdentifyFile) and applies defaults and placeholders.
ResolvedJob ResolveJob(const JobOptions& options, int number);

}  // namespace cut

#endif  // QUILLANE_TOOLS_CUT_OPTIONS_H
