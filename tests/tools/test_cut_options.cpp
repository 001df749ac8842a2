// The command line of quillane-cut: parsing, defaults, placeholders, combining a batch line with
// the command line, and the checks on one job.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cut_options.h"

namespace cut {
namespace {

using Arguments = std::vector<std::string>;

// Parses as the command line by default. Passing false parses the arguments the way a batch line
// is parsed, where --batch, -j, --no-progress, --help and --version are refused with "belongs on
// the command line".
ParsedArguments Parse(const Arguments& arguments, bool allowRunOptions = true) {
    return ParseArguments(arguments, allowRunOptions);
}

// Every job option and two run options appear here, in a mix of the "--name value" and
// "--name=value" spellings. The two bare arguments before them become the inputs in the order
// given, and --fill, --blur and --background each take the two arguments that follow them.
TEST(CutOptions, ParsesEveryOptionInBothSpellings) {
    const ParsedArguments parsed = Parse({"photo.jpg",
                                          "marks.png",
                                          "--mask",
                                          "m.png",
                                          "--cutout=c.png",
                                          "--fill",
                                          "#FF8000",
                                          "f.jpg",
                                          "--blur=2.5",
                                          "b.png",
                                          "--background",
                                          "bg.jpg",
                                          "o.png",
                                          "--outlines",
                                          "l.png",
                                          "--regions",
                                          "r.png",
                                          "--region-map",
                                          "r.bin",
                                          "--opacity",
                                          "128",
                                          "--feather=0",
                                          "--at",
                                          "-5,+7",
                                          "--scale",
                                          "0.25",
                                          "--object-opacity",
                                          "9",
                                          "--quality=40",
                                          "--foreground-parts-only",
                                          "--whole-mixed-regions",
                                          "--fg-rect",
                                          "1,2,3,4",
                                          "--bg-rect=-1,0,10,1",
                                          "-j",
                                          "3",
                                          "--no-progress"});
    // ASSERT rather than EXPECT: if parsing failed, every field check below would fail too and
    // hide the real reason.
    ASSERT_EQ(parsed.error, "");
    const JobOptions& job = parsed.job;
    EXPECT_EQ(job.inputs, (Arguments{"photo.jpg", "marks.png"}));
    EXPECT_EQ(job.mask, "m.png");
    EXPECT_EQ(job.cutout, "c.png");
    // The hex pairs FF, 80 and 00 of "#FF8000" come out as the components 255, 128 and 0.
    EXPECT_EQ(job.fill, (FillRequest{{255, 128, 0}, "f.jpg"}));
    EXPECT_EQ(job.blur, (BlurRequest{2.5, "b.png"}));
    EXPECT_EQ(job.background, (BackgroundRequest{"bg.jpg", "o.png"}));
    EXPECT_EQ(job.outlines, "l.png");
    EXPECT_EQ(job.regions, "r.png");
    EXPECT_EQ(job.regionMap, "r.bin");
    EXPECT_EQ(job.opacity, 128);
    EXPECT_EQ(job.feather, 0.0);
    // "-5,+7" is a separate value starting with '-' and a digit, so it is read as a value, and an
    // explicit '+' is accepted on a component.
    EXPECT_EQ(job.at, (Point{-5, 7}));
    EXPECT_EQ(job.scale, 0.25);
    EXPECT_EQ(job.objectOpacity, 9);
    EXPECT_EQ(job.quality, 40);
    EXPECT_EQ(job.foregroundPartsOnly, true);
    EXPECT_EQ(job.wholeMixedRegions, true);
    // --fg-rect and --bg-rect fill one list in the order given, and each rectangle is tagged with
    // its mark. A negative left edge is accepted.
    EXPECT_EQ(job.rects, (std::vector<MarkRect>{{1, 2, 3, 4, kForegroundMark},
                                                {-1, 0, 10, 1, kBackgroundMark}}));
    // Run options land in parsed.run, apart from the job.
    EXPECT_EQ(parsed.run.jobs, 3);
    EXPECT_TRUE(parsed.run.noProgress);
    EXPECT_FALSE(parsed.run.help);
}

// After "--" every argument is an input, even "--strange.png", which looks like an option, and a
// lone "-". "out.png" is still --fill's second value because it comes before "--".
TEST(CutOptions, ColourAsComponentsAndDoubleDashEndsOptions) {
    const ParsedArguments parsed =
        Parse({"--fill", "0,10,255", "out.png", "--", "--strange.png", "-"});
    ASSERT_EQ(parsed.error, "");
    EXPECT_EQ(parsed.job.fill->colour, (imaging::Rgb{0, 10, 255}));
    EXPECT_EQ(parsed.job.inputs, (Arguments{"--strange.png", "-"}));
}

// Each reason is matched as a substring of the error. A short reason such as "is not a colour"
// therefore covers several wrong values, while the longer ones pin the whole form "<option>:
// '<value>' is not <what it expects>".
TEST(CutOptions, RefusesWrongArgumentsWithTheirReason) {
    struct Case {
        Arguments arguments;
        std::string reason;
    };
    // "--mask --cutout c.png" fails because an argument that reads as an option is not taken as a
    // value, and "--fill #ff0000 --opacity 3" fails the same way on --fill's second slot. Hex
    // digits may be lower case. A colour needs exactly three components, each at most 255. "-1"
    // for --object-opacity reaches the number check because a dash followed by a digit is a value.
    // Flags refuse "=value" and repeats, just as options with values refuse repeats.
    const std::vector<Case> cases{
        {{"--bogus"}, "unknown option '--bogus'"},
        {{"--mask"}, "--mask needs a value"},
        {{"--mask", "--cutout", "c.png"}, "--mask needs a value"},
        {{"--mask="}, "--mask has an empty value"},
        {{"--mask", "a.png", "--mask", "b.png"}, "--mask is given twice"},
        {{"--fill", "#ff0000", "--opacity", "3"}, "--fill needs a colour and an output file"},
        {{"--fill", "red", "x.png"}, "--fill: 'red' is not a colour"},
        {{"--fill", "#ff00zz", "x.png"}, "is not a colour"},
        {{"--fill", "256,0,0", "x.png"}, "is not a colour"},
        {{"--fill", "1,2", "x.png"}, "is not a colour"},
        {{"--blur", "0", "x.png"}, "--blur: '0' is not a blur strength above 0"},
        {{"--blur", "nan", "x.png"}, "is not a blur strength"},
        {{"--blur", "101", "x.png"}, "is not a blur strength"},
        {{"--opacity", "256"}, "--opacity: '256' is not a whole number from 0 to 255"},
        {{"--opacity", "1.5"}, "is not a whole number"},
        {{"--object-opacity", "-1"}, "is not a whole number"},
        {{"--quality", "101"}, "--quality: '101' is not a whole number from 0 to 100"},
        {{"--quality", "high"}, "is not a whole number"},
        {{"--feather", "-1"}, "--feather: '-1' is not a feather radius"},
        {{"--feather", "inf"}, "is not a feather radius"},
        {{"--scale", "0"}, "--scale: '0' is not a scale above 0"},
        {{"--at", "1"}, "--at: '1' is not a position"},
        {{"--at", "1,2,3"}, "is not a position"},
        {{"--fg-rect", "1,2,0,4"}, "--fg-rect: '1,2,0,4' is not a rectangle"},
        {{"--bg-rect", "1,2,3"}, "is not a rectangle"},
        {{"--bg-rect", "1,2,3,x"}, "is not a rectangle"},
        {{"--jobs", "0"}, "--jobs: '0' is not a number of jobs"},
        {{"--help=yes"}, "--help takes no value"},
        {{"--version=2"}, "--version takes no value"},
        {{"--refine-band", "0"}, "--refine-band: '0' is not a band width from 1 to 64 pixels"},
        {{"--refine-band", "65"}, "is not a band width from 1 to 64"},
        {{"--refine-band", "2.5"}, "is not a band width"},
        {{"--refine-band", "wide"}, "is not a band width"},
        {{"--refine-band"}, "--refine-band needs a value"},
        {{"--refine-band", "3", "--refine-band=4"}, "--refine-band is given twice"},
        {{"--refine=yes"}, "--refine takes no value"},
        {{"--refine", "--refine"}, "--refine is given twice"},
        {{"--foreground-parts-only=1"}, "--foreground-parts-only takes no value"},
        {{"--whole-mixed-regions", "--whole-mixed-regions"},
         "--whole-mixed-regions is given twice"},
        {{"--matte"}, "--matte needs a value"},
        {{"--matte", "a.png", "--matte", "b.png"}, "--matte is given twice"},
    };
    // The failure message names the first argument and quotes the error actually produced, so a
    // changed wording shows at once.
    for (const Case& c : cases) {
        const ParsedArguments parsed = Parse(c.arguments);
        EXPECT_NE(parsed.error.find(c.reason), std::string::npos)
            << c.arguments.front() << ": got \"" << parsed.error << "\"";
    }
}

// Each run option fails on a batch line but parses on the command line even with no input at all,
// so parsing itself does not demand an image.
TEST(CutOptions, RunOptionsOnlyOnTheCommandLine) {
    for (const Arguments& arguments :
         {Arguments{"--batch", "l.txt"}, Arguments{"-j", "2"}, Arguments{"--no-progress"},
          Arguments{"--help"}, Arguments{"--version"}}) {
        EXPECT_NE(Parse(arguments, false).error.find("belongs on the command line"),
                  std::string::npos)
            << arguments.front();
        EXPECT_EQ(Parse(arguments, true).error, "") << arguments.front();
    }
}

// ToArguments must write a job so that parsing it back as a batch line gives an equal JobOptions.
// Every field is set, several at their limits (opacity and quality 0, object opacity 255, band
// 64), and the names use awkward spellings.
TEST(CutOptions, ToArgumentsParsesBackToTheSameOptions) {
    JobOptions options;
    // An input starting with '-' and a letter would read as an option if written bare, and the
    // space must not split the name. The round trip shows ToArguments writes both so they come
    // back as inputs.
    options.inputs = {"-odd name.jpg", "marks.png"};
    options.rects = {{-3, 4, 5, 6, kBackgroundMark}, {0, 0, 1, 1, kForegroundMark}};
    options.mask = "m a s k.png";
    // An "=" inside a separate value must survive being written out and parsed again.
    options.cutout = "c=1.png";
    options.outlines = "l.png";
    options.regions = "r.png";
    options.regionMap = "r.bin";
    options.fill = FillRequest{{1, 2, 3}, "f.png"};
    options.blur = BlurRequest{0.1 + 0.2, "b.png"};  // not exactly 0.3: digits must round-trip
    options.background = BackgroundRequest{"bg.png", "o.png"};
    options.opacity = 0;
    options.feather = 1.0 / 3.0;
    options.at = Point{-7, 8};
    options.scale = 2.0 / 3.0;
    options.objectOpacity = 255;
    options.quality = 0;
    options.matte = "alpha.png";
    options.refine = true;
    options.refineBand = 64;
    options.foregroundPartsOnly = true;
    options.wholeMixedRegions = true;
    options.jobNumber = 12;
    const ParsedArguments parsed = Parse(ToArguments(options), false);
    ASSERT_EQ(parsed.error, "");
    EXPECT_EQ(parsed.job, options);

    // --marks is checked in its own job with a single input, since the job above already gives its
    // marks image as the second input. The placeholders stay unexpanded through the round trip.
    JobOptions marksOption;
    marksOption.inputs = {"a.jpg"};
    marksOption.marks = "{dir}/{name}-marks.png";
    EXPECT_EQ(Parse(ToArguments(marksOption), false).job, marksOption);
}

// A separate value that starts with '-' and a letter reads as an option; numbers, "-" and the
// --name=value form are values. A worker's second values keep their file as "./-name".
TEST(CutOptions, ValuesThatStartWithADash) {
    EXPECT_EQ(Parse({"--mask=-m.png"}).job.mask, "-m.png");
    EXPECT_EQ(Parse({"--at", "-5,-7"}).job.at, (Point{-5, -7}));
    EXPECT_EQ(Parse({"--batch", "-"}).run.batch, "-");
    EXPECT_NE(Parse({"--mask", "-m.png"}).error.find("--mask needs a value"), std::string::npos);

    // The parsed job differs from options here only in the "./" added to the outputs, so it is
    // checked field by field rather than as a whole.
    JobOptions options;
    options.inputs = {"a.jpg"};
    options.fill = FillRequest{{1, 2, 3}, "-f.png"};
    options.blur = BlurRequest{2.0, "-b.png"};
    options.background = BackgroundRequest{"-bg.png", "-o.png"};
    const ParsedArguments parsed = Parse(ToArguments(options), false);
    ASSERT_EQ(parsed.error, "");
    EXPECT_EQ(parsed.job.fill->output, "./-f.png");
    EXPECT_EQ(parsed.job.blur->output, "./-b.png");
    // Only the output of --background gains "./"; its picture keeps "-bg.png".
    EXPECT_EQ(parsed.job.background, (BackgroundRequest{"-bg.png", "./-o.png"}));
}

// Options from a batch line replace those from the command line one setting at a time, while
// rectangles from both are kept. Here feather 3 becomes 1, the mask from the command line stays,
// and the cutout comes from the line. The rectangles run command line first, then line.
TEST(CutOptions, LineOptionsReplaceCommonOnesAndRectanglesAddUp) {
    const JobOptions common =
        Parse({"--mask", "{name}-mask.png", "--feather", "3", "--bg-rect", "0,0,5,5"}).job;
    // Parsed with false because it stands for a batch line.
    const JobOptions line =
        Parse({"a.jpg", "--feather", "1", "--fg-rect", "9,9,2,2", "--cutout", "c.png"}, false).job;
    const JobOptions combined = CombineOptions(common, line);
    EXPECT_EQ(combined.inputs, Arguments{"a.jpg"});
    EXPECT_EQ(combined.mask, "{name}-mask.png");
    EXPECT_EQ(combined.cutout, "c.png");
    EXPECT_EQ(combined.feather, 1.0);
    EXPECT_EQ(combined.rects, (std::vector<MarkRect>{{0, 0, 5, 5, kBackgroundMark},
                                                     {9, 9, 2, 2, kForegroundMark}}));
}

// Without --marks the inputs are read as image and marks pairs, so four inputs make two jobs. A
// single input still makes one job with no error, leaving ResolveJob to find that it has no marks.
TEST(CutOptions, SplitInputsIntoPairsOrSingleImages) {
    std::string error;
    JobOptions options;
    options.inputs = {"a.jpg"};
    EXPECT_EQ(SplitInputs(options, error).size(), 1u);
    EXPECT_EQ(error, "");

    options.inputs = {"a.jpg", "am.png", "b.jpg", "bm.png"};
    const std::vector<JobOptions> pairs = SplitInputs(options, error);
    ASSERT_EQ(pairs.size(), 2u);
    EXPECT_EQ(pairs[1].inputs, (Arguments{"b.jpg", "bm.png"}));

    // With --marks set, every input is an image of its own, so three inputs make three one-image
    // jobs.
    options.marks = "{name}.marks.png";
    options.inputs = {"a.jpg", "b.jpg", "c.jpg"};
    const std::vector<JobOptions> images = SplitInputs(options, error);
    ASSERT_EQ(images.size(), 3u);
    EXPECT_EQ(images[2].inputs, Arguments{"c.jpg"});

    // The marks image named after the image and by --marks as well.
    for (const Arguments& inputs :
         {Arguments{"photo.png", "marks.png"}, Arguments{"a.png", "b.png", "marks.png"}}) {
        // When the --marks value is also among the inputs (here as the last one), SplitInputs
        // returns no jobs and names the file in its error, whether or not the inputs would
        // otherwise pair up.
        options.marks = "marks.png";
        options.inputs = inputs;
        // Cleared before each call so that a message left by an earlier call cannot be the one
        // compared.
        error.clear();
        EXPECT_TRUE(SplitInputs(options, error).empty());
        EXPECT_EQ(error,
                  "the marks are given twice: 'marks.png' after the image and as --marks (give "
                  "the marks image one way)");
    }
    options.inputs = {"a.jpg", "b.jpg", "c.jpg"};
    error.clear();

    // With --marks gone, three inputs cannot be split into pairs; with no inputs at all, the error
    // is "no image".
    options.marks.reset();
    EXPECT_TRUE(SplitInputs(options, error).empty());
    EXPECT_NE(error.find("come in pairs"), std::string::npos);
    options.inputs.clear();
    EXPECT_TRUE(SplitInputs(options, error).empty());
    EXPECT_NE(error.find("no image"), std::string::npos);
}

// {name} is the file name without its last extension ("a.b.jpg" gives "a.b"), {dir} is the image's
// folder or "." when it has none, and {n} is the job number. A placeholder may repeat, and an
// unknown one such as "{x}" or an unclosed "{" is copied as it stands.
TEST(CutOptions, ExpandsPlaceholders) {
    EXPECT_EQ(ExpandPlaceholders("out/{name}-{n}.png", "in/dir/a.b.jpg", 7), "out/a.b-7.png");
    EXPECT_EQ(ExpandPlaceholders("{dir}/{name}.mask.png", "in/dir/a.jpg", 1), "in/dir/a.mask.png");
    EXPECT_EQ(ExpandPlaceholders("{dir}/{name}{name}", "photo", 1), "./photophoto");
    EXPECT_EQ(ExpandPlaceholders("{x}{n}{", "a.jpg", 3), "{x}3{");
}

// The job number 4 given to ResolveJob fills {n}. "{name}-{n}.png" has no {dir}, so the cutout is
// named "a-4.png" without the image's folder, while the marks name, which uses {dir}, keeps
// "dir/".
TEST(CutOptions, ResolveAppliesDefaultsAndPlaceholders) {
    const ResolvedJob resolved =
        ResolveJob(Parse({"dir/a.jpg", "--marks", "{dir}/{name}.m.png", "--cutout",
                          "{name}-{n}.png", "--background", "{dir}/bg.jpg", "{name}-on-bg.png"})
                       .job,
                   4);
    ASSERT_EQ(resolved.error, "");
    const JobOrder& jobOrder = resolved.jobOrder;
    EXPECT_EQ(jobOrder.number, 4);
    EXPECT_EQ(jobOrder.image, "dir/a.jpg");
    EXPECT_EQ(jobOrder.marks, "dir/a.m.png");
    EXPECT_EQ(jobOrder.cutout, "a-4.png");
    EXPECT_EQ(jobOrder.background->picture, "dir/bg.jpg");
    EXPECT_EQ(jobOrder.background->output, "a-on-bg.png");
    // Unset settings take their defaults from the settings table: "at" becomes (0, 0), scale
    // becomes 1, and an unset object opacity stays empty rather than taking a value.
    EXPECT_EQ(jobOrder.opacity, *settings::kOpacity.defaultValue);
    EXPECT_EQ(jobOrder.feather, *settings::kFeather.defaultValue);
    EXPECT_EQ(jobOrder.at, Point{});
    EXPECT_EQ(jobOrder.scale, 1.0);
    EXPECT_FALSE(jobOrder.objectOpacity);
    EXPECT_FALSE(jobOrder.refine);
    EXPECT_FALSE(jobOrder.foregroundPartsOnly);
    EXPECT_FALSE(jobOrder.wholeMixedRegions);
    // With a cutout and a background output asked for, the job needs a selection but no regions.
    EXPECT_TRUE(jobOrder.NeedsSelection());
    EXPECT_FALSE(jobOrder.NeedsRegions());
    // Only files the job writes are listed, the cutout before the background output. The
    // background picture is read, not written, so it is absent.
    EXPECT_EQ(jobOrder.OutputFiles(), (Arguments{"a-4.png", "a-on-bg.png"}));
}

// Refining is on with --refine, with --refine-band, or with both. The band stays 0 unless
// --refine-band sets it, and a matte alone is enough output for a job that needs a selection.
TEST(CutOptions, RefiningIsOnWithEitherOptionAndTheMatteIsAnOutputOfTheSelection) {
    struct Case {
        Arguments arguments;
        bool refine;
        int band;
    };
    const std::vector<Case> cases{
        {{"a.jpg", "b.png", "--matte", "{name}-alpha.png"}, false, 0},
        {{"a.jpg", "b.png", "--matte", "{name}-alpha.png", "--refine"}, true, 0},
        {{"a.jpg", "b.png", "--matte", "{name}-alpha.png", "--refine-band", "7"}, true, 7},
        {{"a.jpg", "b.png", "--matte", "{name}-alpha.png", "--refine", "--refine-band=64"},
         true,
         64},
    };
    for (const Case& c : cases) {
        const ResolvedJob resolved = ResolveJob(Parse(c.arguments).job, 1);
        ASSERT_EQ(resolved.error, "");
        EXPECT_EQ(resolved.jobOrder.refine, c.refine) << c.arguments.back();
        EXPECT_EQ(resolved.jobOrder.refineBand, c.band) << c.arguments.back();
        EXPECT_TRUE(resolved.jobOrder.NeedsSelection());
        // "{name}-alpha.png" expands to "a-alpha.png", the only output of each of these jobs.
        EXPECT_EQ(resolved.jobOrder.OutputFiles(), (Arguments{"a-alpha.png"}));
    }
    // The matte is an output like any other: never over an input, never twice.
    EXPECT_NE(ResolveJob(Parse({"a.jpg", "b.png", "--matte", "a.jpg"}).job, 1).error, "");
    EXPECT_NE(
        ResolveJob(Parse({"a.jpg", "b.png", "--matte", "m.png", "--mask", "m.png"}).job, 1).error,
        "");
}

// Every case here parses without error, so these are checks that only ResolveJob makes on a whole
// job.
TEST(CutOptions, ResolveRefusesJobsThatCannotBeRight) {
    struct Case {
        Arguments arguments;
        std::string reason;
    };
    // With a single input there are no marks, so a mask or outlines has nothing to work from.
    // "./a.jpg", "sub/../m.png" and "./r.png" are caught although they are spelled differently
    // from the file they match, and a background output named like its picture counts as
    // overwriting an input.
    const std::vector<Case> cases{
        {{"a.jpg"}, "nothing to do"},
        {{"a.jpg", "--mask", "m.png"}, "no marks"},
        {{"a.jpg", "--outlines", "o.png"}, "no marks"},
        {{"a.jpg", "m.png", "x.png", "--mask", "o.png"}, "one job takes one image"},
        {{"a.jpg", "m.png", "--marks", "n.png", "--mask", "o.png"}, "two marks images"},
        {{"a.jpg", "m.png", "--mask", "./a.jpg"}, "would overwrite the input"},
        {{"a.jpg", "m.png", "--cutout", "sub/../m.png"}, "would overwrite the input"},
        {{"a.jpg", "m.png", "--background", "bg.jpg", "bg.jpg"}, "would overwrite the input"},
        {{"a.jpg", "m.png", "--mask", "o.png", "--outlines", "o.png"}, "same file"},
        {{"a.jpg", "--regions", "r.png", "--region-map", "./r.png"}, "same file"},
    };
    for (const Case& c : cases) {
        const ParsedArguments parsed = Parse(c.arguments);
        ASSERT_EQ(parsed.error, "");
        const ResolvedJob resolved = ResolveJob(parsed.job, 1);
        EXPECT_NE(resolved.error.find(c.reason), std::string::npos)
            << c.arguments.back() << ": got \"" << resolved.error << "\"";
    }
    // Regions need no marks; rectangles alone are marks.
    EXPECT_EQ(ResolveJob(Parse({"a.jpg", "--region-map", "r.bin"}).job, 1).error, "");
    EXPECT_EQ(ResolveJob(Parse({"a.jpg", "--fg-rect", "1,1,2,2", "--mask", "m.png"}).job, 1).error,
              "");
}

}  // namespace
}  // namespace cut
