// quillane-cut end to end: the built program on generated pictures, checked against the engine
// called directly (the static build of the same sources).
#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "cut_test_images.h"
#include "document/refined_effect.h"
#include "engine_state.h"
#include "file_bytes.h"
#include "io/file_name.h"
#include "io/image_file.h"
#include "io/qimage_bitmap.h"
#include "output_files.h"
#include "segmentation.h"
#include "tool_pictures.h"

namespace cut {
namespace {

using imaging::Bitmap;
using testing::MakeScene;
using testing::Scene;

// Result of one run of the program. exitCode stays -1 and normalExit stays false when the run
// never finishes or, in RunCutWithBytes, when a signal ends the child, so a check for status 0 or
// 2 fails instead of passing by default. out is filled only by RunCut; RunCutWithBytes collects
// only standard error.
struct ProgramRun {
    int exitCode = -1;
    bool normalExit = false;
    std::string out;
    std::string err;
};

// Starts the program in `directory`, so tests can pass bare file names. It waits with no timeout
// and reads both streams only after the process has ended. QProcess keeps the output in memory
// until then. The `program` parameter lets the memory-limit test start /bin/sh instead of the
// built program.
ProgramRun RunCut(const QStringList& arguments, const QString& directory,
                  const QString& program = QStringLiteral(QUILLANE_CUT_PROGRAM)) {
    QProcess process;
    process.setWorkingDirectory(directory);
    process.start(program, arguments);
    // Closing standard input at once means a program that reads it sees end of input rather than
    // waiting forever.
    process.closeWriteChannel();
    ProgramRun run;
    // waitForFinished returns false when the process could not be started or failed while waiting.
    // The run is then returned with its defaults: exit code -1 and not a normal exit.
    if (!process.waitForFinished(-1)) return run;
    // normalExit is recorded beside the exit code so callers can tell a status of 2 from a crash
    // before they trust exitCode.
    run.normalExit = process.exitStatus() == QProcess::NormalExit;
    run.exitCode = process.exitCode();
    run.out = process.readAllStandardOutput().toStdString();
    run.err = process.readAllStandardError().toStdString();
    return run;
}

// Runs the program with arguments passed as they are, bytes and all (QProcess takes them as
// text), after `prepare` has run in the child; standard error is collected.
ProgramRun RunCutWithBytes(const std::vector<std::string>& arguments, const QString& directory,
                           void (*prepare)() = nullptr) {
    // QProcess takes its arguments as QString, so names holding bytes that are not UTF-8 go
    // through fork and execv instead, byte for byte. A pipe carries the child's standard error
    // back. Standard output is not captured: the child writes to the test's own.
    int errorPipe[2];
    // If no pipe can be made, an empty ProgramRun comes back with exit code -1, and every status
    // check on it fails.
    if (pipe(errorPipe) != 0) return {};
    const QByteArray program(QUILLANE_CUT_PROGRAM);
    // The folder is turned into bytes in the local file-name encoding, ready for chdir in the
    // child.
    const QByteArray folder = QFile::encodeName(directory);
    // argv[0] is the program path. The QByteArray and string buffers stay alive in the parent, and
    // the child works on its forked copies. The const_cast only fits execv's signature; execv does
    // not write through these pointers.
    std::vector<char*> argv{const_cast<char*>(program.constData())};
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    // execv needs the argument array to end with a null pointer.
    argv.push_back(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        // In the child, standard error now goes to the pipe. Both original descriptors are then
        // closed, so the only writer left is the child's standard error and the read end is held
        // by the parent alone.
        dup2(errorPipe[1], STDERR_FILENO);
        close(errorPipe[0]);
        close(errorPipe[1]);
        // A failed chdir ends the child with 126 before the program starts, so the test sees a
        // nonzero status. _exit skips the atexit handlers and stdio buffers copied from the test
        // process.
        if (chdir(folder.constData()) != 0) _exit(126);
        // `prepare` runs after chdir and before execv, so what it sets in the process, such as a
        // resource limit, holds for the program it becomes.
        if (prepare != nullptr) prepare();
        execv(program.constData(), argv.data());
        // Reached only when execv fails; 127 then stands apart from any status the program itself
        // returns.
        _exit(127);
    }
    // The parent drops its write end. Otherwise the read loop below would never see end of file,
    // because the parent itself would still hold a writer open.
    close(errorPipe[1]);
    ProgramRun run;
    char buffer[4096];
    // Reads until read returns 0 (every writer closed, usually at the child's exit) or -1.
    // Draining before waitpid matters: a child that fills the pipe's buffer would block, and
    // waiting first would hang both processes.
    for (ssize_t got; (got = read(errorPipe[0], buffer, sizeof buffer)) > 0;)
        run.err.append(buffer, size_t(got));
    close(errorPipe[0]);
    int status = 0;
    waitpid(child, &status, 0);
    run.normalExit = WIFEXITED(status);
    // A child ended by a signal gets normalExit false and exitCode -1. WEXITSTATUS is read only
    // for a normal exit.
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// The marks painted for a scene: a red disk in the object's middle and a green frame along the
// picture's edges; `Marks` is the same as a MarkMap.
constexpr double kForegroundRadius = 0.3;
// Width of the background frame in pixels. With the 96 x 72 scene, columns 0, 1, 94 and 95 and
// rows 0, 1, 70 and 71 are background marks.
constexpr int kFrame = 2;

// Builds one mark byte per pixel, row-major: 0 for none, 1 for foreground inside the disk, 2 for
// background on the frame. The frame test comes second, so a pixel that is both near the centre
// and on the edge ends up 2. The result is what the fixture paints into marks.png and what
// CutWithEngine is given.
std::vector<uint8_t> Marks(const Scene& scene) {
    std::vector<uint8_t> marks(size_t(scene.width) * size_t(scene.height), 0);
    for (int y = 0; y < scene.height; ++y) {
        for (int x = 0; x < scene.width; ++x) {
            uint8_t& mark = marks[size_t(y) * size_t(scene.width) + size_t(x)];
            if (scene.Radius(x, y) < kForegroundRadius) mark = 1;
            if (x < kFrame || y < kFrame || x >= scene.width - kFrame || y >= scene.height - kFrame)
                mark = 2;
        }
    }
    return marks;
}

// Paints marks 1 in red and marks 2 in green on a new bitmap; pixels marked 0 keep what the new
// Bitmap holds. `marks` must hold width * height values in row-major order, since no size is
// checked.
Bitmap PaintedMarks(const std::vector<uint8_t>& marks, int width, int height) {
    Bitmap painting(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const uint8_t mark = marks[size_t(y) * size_t(width) + size_t(x)];
            if (mark == 1) painting.SetPixel(x, y, {255, 0, 0});
            if (mark == 2) painting.SetPixel(x, y, {0, 255, 0});
        }
    return painting;
}

// selection holds one byte per pixel, 1 for a selected pixel as the checks below read it. outlined
// holds three bytes per pixel, the same layout as Bitmap::Data, ready to be copied over a bitmap.
struct EngineCut {
    std::vector<uint8_t> selection;
    std::vector<uint8_t> outlined;
};

// Runs the engine directly, as the program is expected to. The image bytes are copied into a
// private buffer and passed to Watershed. That buffer then becomes `outlined`, which Lazy receives
// with the marks and a zeroed selection to fill. Lazy is given no width or height, so the helper
// always calls Watershed on the same picture first.
EngineCut CutWithEngine(const Bitmap& image, const std::vector<uint8_t>& marks) {
    std::vector<uint8_t> pixels(image.Data(), image.Data() + 3 * image.PixelCount());
    // A nonzero return from Watershed fails the test, but the helper goes on, so the comparisons
    // that follow report as well.
    EXPECT_EQ(Watershed(pixels.data(), image.Width(), image.Height()), 0);
    // selection starts at all zeros, one byte per pixel. `pixels` is copied into outlined here,
    // since the braces copy an lvalue.
    EngineCut cut{std::vector<uint8_t>(image.PixelCount(), 0), pixels};
    Lazy(marks.data(), cut.outlined.data(), cut.selection.data());
    return cut;
}

// Loads a picture through the project's reader. On failure it records the reader's reason and
// still returns the bitmap it got, so the comparison that follows fails as well rather than
// crashing.
Bitmap Load(const QString& path) {
    io::LoadedImage loaded = io::LoadImageFile(path);
    EXPECT_TRUE(loaded.result.ok) << loaded.result.reason.toStdString();
    return std::move(loaded.bitmap);
}

// A written file holds the bitmap exactly (an alpha of 255 everywhere is not kept).
void ExpectFileHolds(const QString& path, Bitmap expected) {
    // `expected` arrives by value, so dropping its alpha leaves the caller's bitmap untouched. A
    // fully opaque expectation then matches a file written without an alpha channel.
    expected.DropAlphaIfOpaque();
    const Bitmap written = Load(path);
    EXPECT_TRUE(written == expected) << path.toStdString() << " differs";
}

// The values of a grey mask file.
std::vector<uint8_t> LoadMask(const QString& path) {
    // Requires the file to load as 8-bit grey. Any other format is reported, so an output of the
    // wrong kind, such as colour outlines, cannot pass for a mask.
    const QImage image(path);
    EXPECT_EQ(image.format(), QImage::Format_Grayscale8) << path.toStdString();
    std::vector<uint8_t> values;
    for (int y = 0; y < image.height(); ++y)
        values.insert(values.end(), image.constScanLine(y), image.constScanLine(y) + image.width());
    return values;
}

// The bytes of a file, empty when it cannot be read.
QByteArray FileBytes(const QString& path) {
    // A file that cannot be opened and an empty file both give an empty array. Callers that
    // compare bytes check for emptiness first where it matters.
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Each test gets a new temporary folder holding image.png (the generated scene) and marks.png (its
// painted marks). Members are initialised in declaration order, so marks_ must stay declared after
// scene_, which it reads.
class QuillaneCut : public ::testing::Test {
  protected:
    // The scene's size, 96 x 72. Checks that rebuild expected data use these same constants.
    static constexpr int kWidth = 96;
    static constexpr int kHeight = 72;

    void SetUp() override {
        // An ASSERT in SetUp ends the test before its body runs, so no test works in a missing
        // folder.
        ASSERT_TRUE(directory_.isValid());
        ASSERT_TRUE(io::SaveImageFile(Path("image.png"), scene_.image).ok);
        ASSERT_TRUE(io::SaveImageFile(Path("marks.png"), PaintedMarks(marks_, kWidth, kHeight)).ok);
    }

    // Files live in the temporary folder, and Run uses that folder as the working directory, so
    // arguments name files by their bare names.
    QString Path(const QString& name) const { return directory_.filePath(name); }
    ProgramRun Run(const QStringList& arguments) const {
        return RunCut(arguments, directory_.path());
    }

    QTemporaryDir directory_;
    const Scene scene_ = MakeScene(kWidth, kHeight);
    // Built from scene_, so it depends on the declaration order above.
    const std::vector<uint8_t> marks_ = Marks(scene_);
};

// The program's mask and outline files must equal the engine's selection and outlined picture
// computed in-process on the same image and marks.
TEST_F(QuillaneCut, MaskAndOutlinesAreTheEnginesSelectionAndOutlines) {
    const ProgramRun run =
        Run({"image.png", "marks.png", "--mask", "mask.png", "--outlines", "lines.png"});
    ASSERT_TRUE(run.normalExit);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err, "");

    const EngineCut engine = CutWithEngine(scene_.image, marks_);
    // SelectionMaskValues gives the grey bytes the mask file should hold for a selection; the file
    // is compared whole.
    EXPECT_EQ(LoadMask(Path("mask.png")), SelectionMaskValues(engine.selection));
    Bitmap outlined = scene_.image;
    // The engine's outlined bytes are laid over a copy of the picture. That works because both use
    // three bytes per pixel in the same order, and the sizes match: 96 * 72 * 3 bytes.
    std::memcpy(outlined.Data(), engine.outlined.data(), engine.outlined.size());
    ExpectFileHolds(Path("lines.png"), outlined);

    // The selection is the object: a check of the scene, so that the tests below mean something.
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            const double radius = scene_.Radius(x, y);
            const uint8_t selected = engine.selection[size_t(y) * kWidth + size_t(x)];
            // Pixels with a radius between 0.7 and 1.4 are left unchecked, so only the clear
            // inside and the clear outside of the object are required.
            if (radius < 0.7) {
                EXPECT_EQ(selected, 1) << x << "," << y;
            }
            if (radius > 1.4) {
                EXPECT_EQ(selected, 0) << x << "," << y;
            }
        }
}

TEST_F(QuillaneCut, GreyMarkValuesAndRectanglesAreMarksToo) {
    // The same marks, written as raw grey values 0, 1 and 2 rather than colours, must give the
    // same mask as the painted marks.
    QImage grey(kWidth, kHeight, QImage::Format_Grayscale8);
    for (int y = 0; y < kHeight; ++y)
        std::memcpy(grey.scanLine(y), marks_.data() + size_t(y) * kWidth, kWidth);
    ASSERT_TRUE(grey.save(Path("marks-grey.png")));
    ASSERT_EQ(Run({"image.png", "marks-grey.png", "--mask", "grey.png"}).exitCode, 0);
    EXPECT_EQ(LoadMask(Path("grey.png")),
              SelectionMaskValues(CutWithEngine(scene_.image, marks_).selection));

    // 16 bits a value: 1 and 2 as they are (at 8 bits they would round to 0), and 257 and 514,
    // which are 1 and 2 at 8 bits, alike.
    for (const uint16_t scale : {uint16_t(1), uint16_t(257)}) {
        SCOPED_TRACE(scale);
        QImage deep(kWidth, kHeight, QImage::Format_Grayscale16);
        for (int y = 0; y < kHeight; ++y) {
            // A Grayscale16 scan line holds one 16-bit value per pixel, hence the
            // reinterpretation.
            auto* row = reinterpret_cast<uint16_t*>(deep.scanLine(y));
            for (int x = 0; x < kWidth; ++x)
                row[x] = uint16_t(marks_[size_t(y) * kWidth + size_t(x)] * scale);
        }
        ASSERT_TRUE(deep.save(Path("marks-16.png")));
        // Confirms that the saved file reads back as 16-bit, so the program really gets 16-bit
        // marks and not an 8-bit conversion.
        ASSERT_EQ(QImage(Path("marks-16.png")).format(), QImage::Format_Grayscale16);
        const ProgramRun deepRun = Run({"image.png", "marks-16.png", "--mask", "deep.png"});
        ASSERT_EQ(deepRun.exitCode, 0) << deepRun.err;
        // Compared with the 8-bit grey run above, which was checked against the engine.
        EXPECT_EQ(LoadMask(Path("deep.png")), LoadMask(Path("grey.png")));
    }

    // A foreground rectangle in the object, background rectangles along two edges.
    const ProgramRun run = Run({"image.png", "--fg-rect", "40,30,16,12", "--bg-rect", "0,0,96,3",
                                "--bg-rect=-5,60,200,50", "--mask", "rects.png"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // The marks the rectangles should produce, rebuilt by hand. A rectangle is x,y,width,height,
    // so 40,30,16,12 covers columns 40 to 55 and rows 30 to 41. The -5,60,200,50 rectangle runs
    // past three edges and is clipped to rows 60 to 71 of every column. The `=` form of the option
    // is accepted too.
    std::vector<uint8_t> rectMarks(size_t(kWidth) * kHeight, 0);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            uint8_t& mark = rectMarks[size_t(y) * kWidth + size_t(x)];
            if (x >= 40 && x < 56 && y >= 30 && y < 42) mark = 1;
            // Background is written after foreground, so it would win on overlap; here the
            // rectangles do not overlap.
            if (y < 3 || y >= 60) mark = 2;
        }
    EXPECT_EQ(LoadMask(Path("rects.png")),
              SelectionMaskValues(CutWithEngine(scene_.image, rectMarks).selection));
}

// The cutout's alpha follows the engine's selection exactly, 255 or 0 per pixel. Colours are
// checked only well inside the object and far outside it.
TEST_F(QuillaneCut, CutoutIsTransparentOnTheBackgroundAndOpaqueOnTheObject) {
    const ProgramRun run = Run({"image.png", "marks.png", "--cutout", "cut.png"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::vector<uint8_t> selection = CutWithEngine(scene_.image, marks_).selection;
    const Bitmap cut = Load(Path("cut.png"));
    ASSERT_TRUE(cut.HasAlpha());
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            const bool selected = selection[size_t(y) * kWidth + size_t(x)] == 1;
            // No feathering reaches the alpha: even next to the border, every pixel is either 255
            // or 0.
            EXPECT_EQ(cut.AlphaAt(x, y), selected ? 255 : 0) << x << "," << y;
            const double radius = scene_.Radius(x, y);
            if (radius < 0.5) {
                // The object's interior: opaque and untouched.
                EXPECT_EQ(cut.AlphaAt(x, y), 255);
                // Inside radius 0.5 the colour must be the input's own, so any edge treatment
                // stays off the object's interior.
                EXPECT_EQ(cut.PixelAt(x, y), scene_.image.PixelAt(x, y)) << x << "," << y;
            }
            if (radius > 2.0) {
                // Far background: transparent white (254 or 255 through the mask).
                EXPECT_EQ(cut.AlphaAt(x, y), 0);
                // Only the green channel is checked, as a sign that the background was turned to
                // near white.
                EXPECT_GE(cut.PixelAt(x, y).green, 254);
            }
        }
    }
}

// One run writes four outputs, and each must equal the library's effect applied to the engine's
// selection with the same settings. --feather 3 reaches both the fill and the removal, which are
// expected with 3.0. The cutout is written as TIFF here.
TEST_F(QuillaneCut, EffectOutputsAreTheEffectsOnTheEnginesSelection) {
    // A 70 x 50 noise picture, smaller than the scene, used as the new background.
    const Bitmap background = testing::NoiseImage(70, 50, 21);
    ASSERT_TRUE(io::SaveImageFile(Path("bg.png"), background).ok);
    const ProgramRun run =
        Run({"image.png",    "marks.png",        "--fill",   "20,200,90", "fill.png", "--opacity",
             "100",          "--feather",        "3",        "--blur",    "2.5",      "blur.png",
             "--background", "bg.png",           "comp.png", "--at",      "-5,7",     "--scale",
             "0.5",          "--object-opacity", "200",      "--cutout",  "cut.tif"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::vector<uint8_t> selection = CutWithEngine(scene_.image, marks_).selection;
    ExpectFileHolds(Path("fill.png"),
                    FillBackground(scene_.image, selection, {20, 200, 90}, 100, 3.0));
    ExpectFileHolds(Path("blur.png"), BlurBackground(scene_.image, selection, 2.5));
    ExpectFileHolds(Path("comp.png"),
                    ReplaceBackground(scene_.image, selection, background, {{-5, 7}, 0.5, 200}));
    ExpectFileHolds(Path("cut.tif"), RemoveBackground(scene_.image, selection, 3.0));
}

// With --refine every output comes from the engine's selection refined with the same marks: the
// refined selection as the mask, its alpha as the matte, and the effects blended by that alpha.
TEST_F(QuillaneCut, RefineGivesEveryOutputTheRefinedSelectionAndAlpha) {
    // A separate background picture, so the composite output has something to go on.
    const Bitmap background = testing::NoiseImage(70, 50, 21);
    ASSERT_TRUE(io::SaveImageFile(Path("bg.png"), background).ok);
    const ProgramRun run = Run({"image.png",
                                "marks.png",
                                "--refine-band",
                                "5",
                                "--mask",
                                "mask.png",
                                "--matte",
                                "matte.png",
                                "--cutout",
                                "cut.png",
                                "--fill",
                                "20,200,90",
                                "fill.png",
                                "--opacity",
                                "100",
                                "--blur",
                                "2.5",
                                "blur.png",
                                "--background",
                                "bg.png",
                                "comp.png",
                                "--at",
                                "-5,7",
                                "--scale",
                                "0.5",
                                "--object-opacity",
                                "200"});
    // A failed run prints its standard error here, which is where the program gives its reason.
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::vector<uint8_t> selection = CutWithEngine(scene_.image, marks_).selection;
    // The same refinement the program should run, with band width 5 from --refine-band, the same
    // marks and the engine's selection.
    const refine::RefinedEdge edge =
        refine::RefineEdge({scene_.image.Bytes(), kWidth, kHeight}, marks_, selection, 5);
    EXPECT_EQ(LoadMask(Path("mask.png")), SelectionMaskValues(edge.selection));
    const std::vector<uint8_t> matte = LoadMask(Path("matte.png"));
    // The matte file must be the refined alpha byte for byte.
    EXPECT_EQ(matte, edge.alpha);
    // A soft matte that the refinement made: neither the engine's 0/255 nor empty.
    EXPECT_GT(
        std::count_if(matte.begin(), matte.end(), [](uint8_t a) { return a != 0 && a != 255; }),
        20);
    // Each effect output is expected from RefinedEffectPicture with the refined edge and the
    // tool's effect policy. The boolean is passed as false in every case here.
    const auto effect = [&](const document::BackgroundEffect& backgroundEffect) {
        return document::RefinedEffectPicture(scene_.image, edge, false, backgroundEffect,
                                              kToolEffectPolicy);
    };
    ExpectFileHolds(Path("cut.png"),
                    effect(document::RemoveEffect{*settings::kFeather.defaultValue}));
    // The fill is expected with opacity 100 from --opacity and 2.0 in the second place, with no
    // --feather given in this run.
    ExpectFileHolds(Path("fill.png"), effect(document::FillEffect{100, 2.0, {20, 200, 90}}));
    ExpectFileHolds(Path("blur.png"), effect(document::BlurEffect{2.5}));
    // The composite is built as a layered model from the background, the picture and the refined
    // edge, with offset -5,7, scale 0.5 and opacity 200. Its first two layers are merged so that
    // layer 0 is the flat picture the program writes.
    imaging::ImageModel composite =
        document::RefinedCompositeModel(background, scene_.image, edge, false,
                                        {-5, 7, 0.5, uint8_t(200)})
            .model;
    composite.MergeFirstTwoLayers();
    ExpectFileHolds(Path("comp.png"), composite.LayerAt(0).bitmap);

    // Without refining, the matte is the engine's selection as 0/255.
    ASSERT_EQ(Run({"image.png", "marks.png", "--matte", "hard.png"}).exitCode, 0);
    EXPECT_EQ(LoadMask(Path("hard.png")), SelectionMaskValues(selection));
}

// --refine-region: a grey picture, white soft, black hard, grey default; it implies --refine and
// must have the image's size.
TEST_F(QuillaneCut, RefineRegionGivesTheDocumentItsEdgeRegion) {
    // The region picture has the image's size and three vertical bands.
    Bitmap region(kWidth, kHeight);
    std::vector<uint8_t> expected(size_t(kWidth) * size_t(kHeight));
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            // Black on the left third, white on the right third, grey between.
            const uint8_t grey = x < kWidth / 3 ? 63 : x >= 2 * kWidth / 3 ? 192 : 191;
            // The same grey goes into all three channels of each pixel.
            std::fill_n(region.Data() + 3 * (size_t(y) * size_t(kWidth) + size_t(x)), 3, grey);
            expected[size_t(y) * size_t(kWidth) + size_t(x)] = x < kWidth / 3 ? refine::kEdgeHard
                                                               : x >= 2 * kWidth / 3
                                                                   ? refine::kEdgeSoft
                                                                   : refine::kEdgeDefault;
        }
    ASSERT_TRUE(io::SaveImageFile(Path("region.png"), region).ok);
    const ProgramRun run = Run({"image.png", "marks.png", "--refine-region", "region.png",
                                "--refine-band", "5", "--matte", "matte.png"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::vector<uint8_t> selection = CutWithEngine(scene_.image, marks_).selection;
    const refine::RefinedEdge edge =
        refine::RefineEdge({scene_.image.Bytes(), kWidth, kHeight}, marks_, selection, 5, expected);
    EXPECT_EQ(LoadMask(Path("matte.png")), edge.alpha);
    // The region must change the result. Without that, the equality above would also pass if the
    // program ignored the region.
    EXPECT_NE(
        edge.alpha,
        refine::RefineEdge({scene_.image.Bytes(), kWidth, kHeight}, marks_, selection, 5).alpha);

    // Alone it refines with the picture's band.
    ASSERT_EQ(
        Run({"image.png", "marks.png", "--refine-region", "region.png", "--matte", "default.png"})
            .exitCode,
        0);
    // Without --refine-band the band width is DefaultBandWidth for a 96 x 72 picture, and the
    // region still applies.
    EXPECT_EQ(LoadMask(Path("default.png")),
              refine::RefineEdge({scene_.image.Bytes(), kWidth, kHeight}, marks_, selection,
                                 refine::DefaultBandWidth(kWidth, kHeight), expected)
                  .alpha);

    // A region of the wrong size and a region file that does not exist. Each must fail with a
    // nonzero status, print its message and write no matte.
    const struct {
        const char* file;
        const char* message;
    } wrong[] = {{"small.png", "the refine region 'small.png' is 4 x 3 pixels"},
                 {"missing.png", "cannot read the refine region"}};
    ASSERT_TRUE(io::SaveImageFile(Path("small.png"), Bitmap(4, 3)).ok);
    for (const auto& c : wrong) {
        const ProgramRun failed =
            Run({"image.png", "marks.png", "--refine-region", c.file, "--matte", "never.png"});
        EXPECT_NE(failed.exitCode, 0) << c.file;
        EXPECT_NE(failed.err.find(c.message), std::string::npos) << failed.err;
        // Refusing the region must come before any output is written, so never.png must not exist.
        EXPECT_FALSE(std::filesystem::exists(Path("never.png").toStdString())) << c.file;
    }
}

TEST_F(QuillaneCut, QualitySetsTheJpegOutputsQuality) {
    // Runs the same job at a given --quality and returns the sizes of the two JPEG outputs. A
    // missing file has size 0, which would fail the comparisons.
    const auto sizesAt = [this](const char* quality) {
        const ProgramRun run = Run({"image.png", "marks.png", "--fill", "255,255,255", "fill.jpg",
                                    "--mask", "mask.jpg", "--quality", quality});
        EXPECT_EQ(run.exitCode, 0) << run.err;
        return std::pair{QFileInfo(Path("fill.jpg")).size(), QFileInfo(Path("mask.jpg")).size()};
    };
    const auto [fineFill, fineMask] = sizesAt("98");
    const auto [coarseFill, coarseMask] = sizesAt("5");
    // At quality 98 the JPEG files should be larger than at quality 5, for the colour fill and for
    // the grey mask alike.
    EXPECT_GT(fineFill, coarseFill);
    EXPECT_GT(fineMask, coarseMask);
}

// The settings a run leaves unset, pinned by the pixels they give: a picture whose left half is
// the object (the rectangles make it so) and whose right half is the background, so that every
// row crosses one straight border at x = 32.
class QuillaneCutDefaults : public QuillaneCut {
  protected:
    // The border between object and background lies at column 32, and every pixel left of it is
    // the object's colour.
    static constexpr int kSide = 32;  // the object's width, and where the background begins
    static constexpr int kPictureWidth = 2 * kSide;
    static constexpr int kPictureHeight = 24;
    static constexpr imaging::Rgb kObject{200, 70, 150};
    static constexpr imaging::Rgb kGround{40, 150, 220};

    // Runs the base SetUp first, so the temporary folder and its files exist, then adds
    // halves.png, 64 x 24.
    void SetUp() override {
        QuillaneCut::SetUp();
        Bitmap halves(kPictureWidth, kPictureHeight);
        for (int y = 0; y < kPictureHeight; ++y)
            for (int x = 0; x < kPictureWidth; ++x)
                halves.SetPixel(x, y, x < kSide ? kObject : kGround);
        ASSERT_TRUE(io::SaveImageFile(Path("halves.png"), halves).ok);
    }
    // Selects the left half with a foreground rectangle covering columns 4 to 23 and a background
    // rectangle covering columns 44 to 59. It writes the mask next to the outputs asked for and
    // checks that the mask is exactly the left half. Every pixel expectation in these tests relies
    // on that border.
    ProgramRun Cut(QStringList outputs) const {
        QStringList arguments{"halves.png", "--fg-rect", "4,4,20,16",      "--bg-rect",
                              "44,4,16,16", "--mask",    "halves-mask.png"};
        arguments.append(outputs);
        const ProgramRun run = Run(arguments);
        EXPECT_EQ(run.exitCode, 0) << run.err;
        std::vector<uint8_t> left(size_t(kPictureWidth) * kPictureHeight, 0);
        for (size_t i = 0; i < left.size(); ++i)
            left[i] = i % kPictureWidth < kSide ? 255 : 0;
        EXPECT_EQ(LoadMask(Path("halves-mask.png")), left) << "the selection is not the left half";
        return run;
    }

    // The background's mask (255 right of the border) feathered by a Gaussian of standard
    // deviation 2 across the border, from its definition: taps -6 .. 6 weighted
    // exp(-k^2 / 8) over their sum, each value the weights of the taps that fall on the
    // background, times 255, rounded to the nearest byte. Columns are constant, so the column
    // pass keeps these values.
    static std::vector<int> MaskFeatheredBy2() {
        std::vector<double> weights;
        double total = 0.0;
        for (int k = -6; k <= 6; ++k)
            total += weights.emplace_back(std::exp(-double(k * k) / 8.0));
        std::vector<int> mask(kPictureWidth);
        for (int x = 0; x < kPictureWidth; ++x) {
            double onBackground = 0.0;
            for (int k = -6; k <= 6; ++k)
                if (x + k >= kSide) onBackground += weights[size_t(k + 6)];
            // Rounds half up. Worked numbers: the weights sum to about 5.008. At x = 31 the taps k
            // = 1 to 6 fall on the background and carry about 2.004, so 255 * 0.4002 gives 102. At
            // x = 32 the taps k = 0 to 6 give 153. At x = 25 even k = 6 reaches only column 31, so
            // the value is 0. From x = 38 on, every tap is on the background and the value is 255.
            mask[size_t(x)] = int(std::floor(255.0 * onBackground / total + 0.5));
        }
        return mask;
    }
    // A channel p filled with c through mask value m: p + floor((c - p) m / 256).
    static uint8_t Through(int p, int c, int m) {
        // floor rounds toward negative infinity, so moving a channel down loses one more than
        // truncation would. Example: p = 200, c = 0, m = 102 gives -20400 / 256 = -79.69, floored
        // to -80, so 120. With m = 255 toward white from p = 40: 215 * 255 / 256 = 214.16, so 254
        // and not 255.
        return uint8_t(p + int(std::floor(double((c - p) * m) / 256.0)));
    }
};

TEST_F(QuillaneCutDefaults, FillAndCutoutAreOpaqueFillsFeatheredByTwo) {
    Cut({"--fill", "0,0,0", "fill.png", "--cutout", "cut.png"});
    const std::vector<int> mask = MaskFeatheredBy2();
    // These four asserts pin the derived mask before it is used: no effect 7 columns left of the
    // border, a partial value on either side of it, full 255 six columns right of it.
    ASSERT_EQ(mask[kSide - 7], 0);  // beyond the kernel's reach the border is not felt
    ASSERT_GT(mask[kSide - 1], 0);  // the object's last column takes some of the fill
    ASSERT_LT(mask[kSide], 255);    // and the background's first keeps some of its colour
    ASSERT_EQ(mask[kSide + 6], 255);

    const Bitmap fill = Load(Path("fill.png"));
    const Bitmap cut = Load(Path("cut.png"));
    ASSERT_EQ(fill.Width(), kPictureWidth);
    ASSERT_EQ(cut.Width(), kPictureWidth);
    ASSERT_TRUE(cut.HasAlpha());
    for (int y = 0; y < kPictureHeight; ++y)
        for (int x = 0; x < kPictureWidth; ++x) {
            // The input colour of this pixel: the object on the left, the background on the right.
            const imaging::Rgb p = x < kSide ? kObject : kGround;
            const int m = mask[size_t(x)];
            const imaging::Rgb filled{Through(p.red, 0, m), Through(p.green, 0, m),
                                      Through(p.blue, 0, m)};
            const imaging::Rgb whitened{Through(p.red, 255, m), Through(p.green, 255, m),
                                        Through(p.blue, 255, m)};
            // Full opacity: the fill's background is as opaque as the object.
            EXPECT_EQ(fill.AlphaAt(x, y), 255) << x << "," << y;
            EXPECT_EQ(fill.PixelAt(x, y), filled) << x << "," << y;
            // The cutout's alpha stays hard at the border even though its colours are feathered:
            // 255 left of column 32 and 0 from it on.
            EXPECT_EQ(cut.AlphaAt(x, y), x < kSide ? 255 : 0) << x << "," << y;
            // The cutout's colours are the picture turned toward white through the same feathered
            // mask, so the object's last columns are lightened slightly too.
            EXPECT_EQ(cut.PixelAt(x, y), whitened) << x << "," << y;
        }
}

// With no --at, --scale or --object-opacity, the object is pasted unscaled and fully opaque at the
// background's top-left corner. The composite takes the background's size, 50 x 30, and has no
// alpha.
TEST_F(QuillaneCutDefaults, TheObjectGoesOntoTheBackgroundAtItsCornerAtItsSizeOpaque) {
    const Bitmap ground = testing::NoiseImage(50, 30, 8);
    ASSERT_TRUE(io::SaveImageFile(Path("ground.png"), ground).ok);
    Cut({"--background", "ground.png", "composite.png"});
    const Bitmap composite = Load(Path("composite.png"));
    ASSERT_EQ(composite.Width(), 50);
    ASSERT_EQ(composite.Height(), 30);
    EXPECT_FALSE(composite.HasAlpha());
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 50; ++x) {
            // The 32 x 24 object covers columns 0 to 31 and rows 0 to 23 of the 50 x 30
            // background.
            const bool onObject = x < kSide && y < kPictureHeight;
            // Exact equality on both sides of the object's edge means no feathering or blending is
            // applied in the composite by default.
            EXPECT_EQ(composite.PixelAt(x, y), onObject ? kObject : ground.PixelAt(x, y))
                << x << "," << y;
        }
}

TEST_F(QuillaneCutDefaults, JpegQualityIs75) {
    // The same outputs written with the quality unset and with each quality near 75.
    const auto bytesAt = [this](const QStringList& quality) {
        QStringList arguments{"halves.png", "--fg-rect",   "4,4,20,16", "--bg-rect", "44,4,16,16",
                              "--fill",     "255,255,255", "fill.jpg",  "--mask",    "mask.jpg"};
        arguments.append(quality);
        const ProgramRun run = Run(arguments);
        EXPECT_EQ(run.exitCode, 0) << run.err;
        return std::pair{FileBytes(Path("fill.jpg")), FileBytes(Path("mask.jpg"))};
    };
    const auto unset = bytesAt({});
    // Guards against two failed reads comparing equal as empty arrays.
    ASSERT_FALSE(unset.first.isEmpty());
    ASSERT_FALSE(unset.second.isEmpty());
    // Unset and 75 must give identical bytes, and 74 and 76 must give different ones, so the
    // default is 75 exactly. This relies on the encoder writing the same bytes for the same input
    // and quality.
    EXPECT_EQ(unset, bytesAt({"--quality", "75"}));
    for (const char* other : {"74", "76"}) {
        const auto written = bytesAt({"--quality", other});
        EXPECT_NE(unset.first, written.first) << other;
        EXPECT_NE(unset.second, written.second) << other;
    }
}

// Each wrong input must end normally with status 2, print the program's error prefix with the
// given message, and create none of the outputs.
TEST_F(QuillaneCut, WrongInputsAreRefusedWithAMessageAndStatus2) {
    // Marks 100 pixels wide, 4 wider than the image, all foreground, so only the size can be what
    // is refused.
    ASSERT_TRUE(
        io::SaveImageFile(Path("wide-marks.png"),
                          PaintedMarks(std::vector<uint8_t>(100 * kHeight, 1), 100, kHeight))
            .ok);
    // A new Bitmap of the image's size saved as marks; the program must report that it holds no
    // marks.
    ASSERT_TRUE(io::SaveImageFile(Path("blank-marks.png"), Bitmap(kWidth, kHeight)).ok);
    QFile text(Path("text.png"));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    // A file with a picture's extension that holds only text; the reader must refuse it.
    text.write("not a picture at all");
    text.close();

    struct Case {
        QStringList arguments;
        std::string message;
    };
    // Notes on some cases: a rectangle at x = 96 starts one past the last column, 95, so it lies
    // wholly outside. An output named "out" has no extension to pick a format from. With only the
    // image and marks given, there is nothing to write.
    const std::vector<Case> cases{
        {{"image.png", "wide-marks.png", "--mask", "out.png"},
         "the marks image 'wide-marks.png' is 100 x 72 pixels, but the image 'image.png' is "
         "96 x 72"},
        {{"absent.png", "marks.png", "--mask", "out.png"},
         "cannot read the image: absent.png: no such file"},
        {{"image.png", "absent.png", "--mask", "out.png"},
         "cannot read the marks image: absent.png: no such file"},
        {{"image.png", "marks.png", "--background", "absent.png", "out.png"},
         "cannot read the background picture: absent.png: no such file"},
        {{"text.png", "marks.png", "--mask", "out.png"}, "cannot read the image: text.png"},
        {{"image.png", "marks.png", "--mask", "out.xyz"}, "unknown output format for 'out.xyz'"},
        {{"image.png", "marks.png", "--cutout", "out"}, "(no extension)"},
        {{"image.png", "blank-marks.png", "--mask", "out.png"}, "no marks: the marks image"},
        {{"image.png", "--fg-rect", "96,0,5,5", "--mask", "out.png"}, "lies outside the image"},
        {{"image.png", "--mask", "out.png"}, "no marks"},
        {{"image.png", "marks.png", "--mask", "out.png", "--opacity", "x"}, "--opacity"},
        {{"image.png", "marks.png", "--mask", "image.png"}, "would overwrite the input"},
        {{"image.png", "marks.png"}, "nothing to do"},
        {{}, "no image given"},
    };
    for (const Case& c : cases) {
        const ProgramRun run = Run(c.arguments);
        const std::string label = c.arguments.join(' ').toStdString();
        EXPECT_TRUE(run.normalExit) << label;
        EXPECT_EQ(run.exitCode, 2) << label;
        EXPECT_TRUE(Contains(run.err, "quillane-cut: error: ") && Contains(run.err, c.message))
            << label << ": " << run.err;
        // Every possible output name is checked, whichever one the case used.
        for (const char* output : {"out.png", "out.xyz", "out"})
            EXPECT_FALSE(QFile::exists(Path(output))) << label;
    }
}

// A composite the tool could not read back is refused before any output is written, at the
// reading limit's exact boundary: the 96-pixel-wide background moved right by 65439 pixels ends
// at column 65535, by 65440 one past it.
TEST_F(QuillaneCut, ACompositeTooLargeToReadIsRefusedBeforeAnythingIsWritten) {
    // The mask, the cutout and the composite are all asked for. The background is the input
    // picture itself, 96 pixels wide.
    const QStringList outputs{"--mask",       "m.png",     "--cutout",     "c.png",
                              "--background", "image.png", "composite.png"};
    for (const QString& at :
         {QStringLiteral("1000000000,1000000000"), QStringLiteral("-65440,0")}) {
        // Both offsets must be refused with status 2, and none of the three outputs written, not
        // even the mask, which does not need the composite.
        const ProgramRun run = Run(QStringList{"image.png", "marks.png", "--at", at} + outputs);
        EXPECT_EQ(run.exitCode, 2) << at.toStdString();
        EXPECT_TRUE(Contains(run.err, "quillane-cut: error: the composite would be")) << run.err;
        for (const char* output : {"m.png", "c.png", "composite.png"})
            EXPECT_FALSE(QFile::exists(Path(output))) << at.toStdString() << " " << output;
    }
    // The message gives the size the composite would have: 65440 + 96 = 65536 columns by the
    // picture's 72 rows.
    EXPECT_TRUE(
        Contains(Run(QStringList{"image.png", "marks.png", "--at", "-65440,0"} + outputs).err,
                 "the composite would be 65536 x 72 pixels"));
    // One pixel less, 65439 + 96 = 65535 columns, is accepted and written.
    const ProgramRun fits =
        Run(QStringList{"image.png", "marks.png", "--at", "-65439,0"} + outputs);
    EXPECT_EQ(fits.exitCode, 0) << fits.err;
    EXPECT_EQ(Load(Path("composite.png")).Width(), 65535);
    // When the composite fits, the other outputs are written too.
    EXPECT_TRUE(QFile::exists(Path("m.png")));
}

// Under any address space limit a job either writes the right mask or fails with status 1 and
// writes nothing: the engine's all-0 selection on exhausted memory is never taken for a result.
TEST_F(QuillaneCut, UnderAMemoryLimitAJobGivesTheRightMaskOrNothing) {
#if defined(__SANITIZE_ADDRESS__)
    // Under AddressSanitizer the program maps far more address space than these limits allow, so
    // the sweep would prove nothing.
    GTEST_SKIP() << "AddressSanitizer maps far more than an address space limit allows";
#endif
    // Noise: many small regions, so the graph cut needs much memory of its own.
    constexpr int kNoiseWidth = 2000, kNoiseHeight = 1500;
    QImage noise(kNoiseWidth, kNoiseHeight, QImage::Format_RGB888);
    // A fixed seed, so the noise picture, and with it the memory the job needs, is the same on
    // every run.
    uint32_t state = 12345;
    for (int y = 0; y < kNoiseHeight; ++y) {
        uchar* row = noise.scanLine(y);
        for (int x = 0; x < 3 * kNoiseWidth; ++x) {
            // The state advances once per byte, and the byte written is its top 8 bits.
            state = state * 1664525u + 1013904223u;
            row[x] = uchar(state >> 24);
        }
    }
    ASSERT_TRUE(noise.save(Path("noise.ppm")));
    QImage marks(kNoiseWidth, kNoiseHeight, QImage::Format_Grayscale8);
    // Grey marks: rows 500 to 509 are foreground (1), rows 1200 to 1209 background (2), every
    // other row unmarked (0).
    for (int y = 0; y < kNoiseHeight; ++y)
        std::memset(marks.scanLine(y),
                    y >= 500 && y < 510     ? 1
                    : y >= 1200 && y < 1210 ? 2
                                            : 0,
                    kNoiseWidth);
    ASSERT_TRUE(marks.save(Path("noise-marks.pgm")));
    // A run without any limit gives the reference mask that every capped success must equal.
    const ProgramRun free = Run({"noise.ppm", "noise-marks.pgm", "--mask", "free.png"});
    ASSERT_EQ(free.exitCode, 0) << free.err;
    const std::vector<uint8_t> expected = LoadMask(Path("free.png"));

    int selectionFailures = 0;
    // Sixteen limits, 150000 KB to 450000 KB in steps of 20000 KB. The low ones are meant to fail
    // and the high ones to succeed.
    for (int limitKb = 150000; limitKb <= 450000; limitKb += 20000) {
        // Removed before each run, so a file from an earlier limit cannot pass for this run's
        // output.
        QFile::remove(Path("capped.png"));
        // The shell applies ulimit -v to itself and then replaces itself with the program, which
        // inherits the limit. The program's path is passed as $0 after the script rather than
        // quoted inside it.
        const ProgramRun run =
            RunCut({"-c",
                    QStringLiteral("ulimit -v %1 && exec \"$0\" noise.ppm noise-marks.pgm --mask "
                                   "capped.png")
                        .arg(limitKb),
                    QStringLiteral(QUILLANE_CUT_PROGRAM)},
                   directory_.path(), QStringLiteral("/bin/sh"));
        const std::string label = std::to_string(limitKb) + " KB: " + run.err;
        // A capped run that succeeds must give exactly the unlimited mask, not a partial or empty
        // selection.
        if (run.exitCode == 0) {
            EXPECT_EQ(LoadMask(Path("capped.png")), expected) << label;
            continue;
        }
        // Any failure must be status 1 with an out-of-memory message and no mask file.
        EXPECT_EQ(run.exitCode, 1) << label;
        EXPECT_TRUE(Contains(run.err, "out of memory")) << label;
        EXPECT_FALSE(QFile::exists(Path("capped.png"))) << label;
        // Counts the limits at which memory ran out during the selection itself rather than while
        // reading or writing.
        if (Contains(run.err, "while computing the selection")) ++selectionFailures;
    }
    // The sweep must have reached limits where the selection itself ran out of memory.
    EXPECT_GT(selectionFailures, 0);
}

// Every entry under a folder, links not followed, with the bytes of each file.
std::map<QString, QByteArray> FolderContents(const QString& folder) {
    // Maps each path under the folder to the link's target for a symbolic link, to the bytes for a
    // file, and to "dir" for a directory. Without QDirIterator::FollowSymlinks, linked folders are
    // listed but not entered, so a link to "." does not loop.
    std::map<QString, QByteArray> contents;
    QDirIterator entries(folder,
                         QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                         QDirIterator::Subdirectories);
    while (entries.hasNext()) {
        const QString path = entries.next();
        const QFileInfo info = entries.fileInfo();
        contents[path] = info.isSymLink() ? info.symLinkTarget().toUtf8()
                                          : (info.isFile() ? FileBytes(path) : QByteArray("dir"));
    }
    return contents;
}

// A file is the same file whatever it is called: through a link to it, through a linked folder,
// through a hard link or a link to a file not yet written.
TEST_F(QuillaneCut, OutputsThatAreInputsOrEachOtherUnderAnotherNameAreRefused) {
    namespace fs = std::filesystem;
    // The temporary folder as a filesystem path, so links are made in it.
    const fs::path here = directory_.path().toStdString();
    ASSERT_TRUE(io::SaveImageFile(Path("bg.png"), testing::NoiseImage(20, 10, 4)).ok);
    // The link targets are relative, so they resolve inside the folder where the links sit.
    fs::create_symlink("image.png", here / "image-link.png");
    fs::create_symlink("marks.png", here / "marks-link.png");
    // linkdir points at the folder itself, so linkdir/image.png and linkdir/linkdir/bg.png name
    // files already there.
    fs::create_directory_symlink(".", here / "linkdir");
    // A hard link shares the file itself, so no path comparison could tell it from image.png.
    fs::create_hard_link(here / "image.png", here / "image-hard.png");
    fs::create_symlink("later.png", here / "to-later.png");  // dangling until written

    struct Case {
        QStringList arguments;
        std::string message;
    };
    // Each output reaches an input or another output under another name. Messages quote both names
    // as they were given on the command line.
    const std::vector<Case> cases{
        {{"image.png", "marks.png", "--mask", "image-link.png"},
         "output 'image-link.png' would overwrite the input 'image.png'"},
        {{"image.png", "marks.png", "--cutout", "linkdir/image.png"},
         "output 'linkdir/image.png' would overwrite the input 'image.png'"},
        {{"image.png", "marks.png", "--mask", "image-hard.png"}, "would overwrite the input"},
        {{"image.png", "marks.png", "--outlines", "marks-link.png"},
         "would overwrite the input 'marks.png'"},
        {{"image.png", "linkdir/marks.png", "--mask", "marks.png"},
         "output 'marks.png' would overwrite the input 'linkdir/marks.png'"},
        {{"image.png", "marks.png", "--background", "bg.png", "linkdir/linkdir/bg.png"},
         "would overwrite the input 'bg.png'"},
        {{"image.png", "marks.png", "--mask", "new.png", "--cutout", "linkdir/new.png"},
         "two outputs are written to the same file 'linkdir/new.png'"},
        {{"image.png", "marks.png", "--mask", "to-later.png", "--cutout", "later.png"},
         "two outputs are written to the same file 'later.png'"},
    };
    // Taken once: every refused run must leave every entry, file bytes and link targets alike, as
    // they were.
    const std::map<QString, QByteArray> before = FolderContents(directory_.path());
    for (const Case& c : cases) {
        const ProgramRun run = Run(c.arguments);
        const std::string label = c.arguments.join(' ').toStdString();
        EXPECT_TRUE(run.normalExit) << label;
        EXPECT_EQ(run.exitCode, 2) << label;
        EXPECT_TRUE(Contains(run.err, "quillane-cut: error: ") && Contains(run.err, c.message))
            << label << ": " << run.err;
        EXPECT_TRUE(FolderContents(directory_.path()) == before) << label << ": files changed";
    }
}

// Two jobs of a batch that write one file under two names, or one writing what another reads.
TEST_F(QuillaneCut, BatchJobsThatShareAFileUnderAnotherNameAreRefused) {
    namespace fs = std::filesystem;
    // out is a real folder, outlink a link to it, and linkdir a link to the folder itself.
    const fs::path here = directory_.path().toStdString();
    ASSERT_TRUE(QDir(directory_.path()).mkdir("out"));
    fs::create_directory_symlink("out", here / "outlink");
    fs::create_directory_symlink(".", here / "linkdir");
    // A second input with the same content under its own name.
    ASSERT_TRUE(QFile::copy(Path("image.png"), Path("second.png")));

    struct Case {
        const char* list;
        std::string message;
    };
    // First case: out/a.png and outlink/a.png are one file written by two jobs. Second case: job 1
    // writes linkdir/second.png, which is the second.png that job 2 reads. The messages name jobs
    // as list file and line, with the job's image in brackets.
    const std::vector<Case> cases{
        {"image.png marks.png --mask out/a.png\nsecond.png marks.png --mask outlink/a.png\n",
         "jobs list.txt:1 (image.png) and list.txt:2 (second.png) both write 'outlink/a.png'"},
        {"image.png marks.png --mask linkdir/second.png\nsecond.png marks.png --mask m.png\n",
         "job list.txt:1 (image.png) writes 'second.png', which job list.txt:2 (second.png) "
         "reads"},
    };
    for (const Case& c : cases) {
        QFile list(Path("list.txt"));
        // Truncate, so the second case's list does not keep bytes of the first.
        ASSERT_TRUE(list.open(QIODevice::WriteOnly | QIODevice::Truncate));
        list.write(c.list);
        list.close();
        // Taken after the list is written, so list.txt itself belongs to the contents that must
        // not change.
        const std::map<QString, QByteArray> before = FolderContents(directory_.path());
        const ProgramRun run = Run({"--batch", "list.txt", "--no-progress"});
        EXPECT_TRUE(run.normalExit) << c.list;
        EXPECT_EQ(run.exitCode, 2) << c.list;
        // The message must follow the error prefix directly, as one piece of text.
        EXPECT_TRUE(Contains(run.err, "quillane-cut: error: " + c.message)) << run.err;
        EXPECT_TRUE(FolderContents(directory_.path()) == before) << c.list << ": files changed";
    }
}

// A NUL byte in a line fails that job alone; it never reaches a worker, which would have written
// the first job's file (its argument cut short at the NUL).
TEST_F(QuillaneCut, ABatchLineHoldingANulByteFailsAndOverwritesNothing) {
    QFile list(Path("list.txt"));
    ASSERT_TRUE(list.open(QIODevice::WriteOnly));
    // The explicit length of 75 keeps the embedded NUL and everything after it. A plain C-string
    // constructor would stop at the NUL and drop ".png" and the last newline.
    list.write(
        QByteArray("image.png marks.png --mask m.png\nimage.png marks.png --outlines "
                   "m.png\0.png\n",
                   75));
    list.close();
    const ProgramRun run = Run({"--batch", "list.txt", "--no-progress"});
    EXPECT_TRUE(run.normalExit);
    // Status 1 means a job failed while the batch ran, not status 2 for the command line.
    EXPECT_EQ(run.exitCode, 1) << run.err;
    EXPECT_TRUE(
        Contains(run.err, "quillane-cut: failed: list.txt:2: error: the line holds a NUL byte"))
        << run.err;
    // The first job still ran; only the line with the NUL failed.
    EXPECT_TRUE(Contains(run.err, "2 jobs: 1 done, 1 failed")) << run.err;
    // Had the second line reached a worker, its outlines would have overwritten m.png. The file
    // must still be the first job's grey mask, full size, and LoadMask also checks its grey
    // format.
    EXPECT_EQ(LoadMask(Path("m.png")).size(), size_t(kWidth) * kHeight) << "not the mask";
}

// Below three pixels a side the engine finds no edges: the picture is one region, whatever it
// shows. The selection is still the engine's, and a warning says it cannot follow the picture.
TEST_F(QuillaneCut, PicturesTooNarrowForEdgesWarnThatTheSelectionCannotFollowThem) {
    // Sizes with a side of 1 or 2 must warn; with 3 they must not.
    const struct {
        int width, height;
        bool warned;
    } cases[] = {{40, 1, true}, {40, 2, true},  {1, 40, true},
                 {2, 40, true}, {40, 3, false}, {3, 40, false}};
    for (const auto& c : cases) {
        const std::string size = std::to_string(c.width) + " x " + std::to_string(c.height);
        SCOPED_TRACE(size);
        Bitmap picture(c.width, c.height);
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x) {
                // Black on the first half of the long side and white on the second, so a picture
                // with edges has one border to stop at.
                const bool white = c.width > c.height ? x >= c.width / 2 : y >= c.height / 2;
                picture.SetPixel(x, y, white ? imaging::Rgb{255, 255, 255} : imaging::Rgb{0, 0, 0});
            }
        ASSERT_TRUE(io::SaveImageFile(Path("narrow.png"), picture).ok);
        // The foreground rectangle is the first pixel. The background rectangle covers the whole
        // last column, or the whole last row: for 40 x 3 it is 39,0,1,3, and for 3 x 40 it is
        // 0,39,3,1.
        const QString last = QString::number(c.width > c.height ? c.width - 1 : c.height - 1);
        const QString end = c.width > c.height
                                ? last + ",0,1," + QString::number(c.height)
                                : "0," + last + "," + QString::number(c.width) + ",1";
        const ProgramRun run =
            Run({"narrow.png", "--fg-rect", "0,0,1,1", "--bg-rect", end, "--mask", "m.png"});
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(Contains(run.err, "quillane-cut: warning: the picture is " + size +
                                        " pixels: below 3 pixels a side the engine finds no "
                                        "edges and sees one region"),
                  c.warned)
            << run.err;
        if (!c.warned) {
            // With an edge to follow, the selection stops at it.
            const std::vector<uint8_t> mask = LoadMask(Path("m.png"));
            // Foreground at the first pixel and background at the last, with exactly half of the
            // mask selected. For 40 x 3 that is 60 of 120 pixels, the black columns 0 to 19.
            EXPECT_EQ(mask.front(), 255);
            EXPECT_EQ(mask.back(), 0);
            EXPECT_EQ(std::count(mask.begin(), mask.end(), 255), std::ptrdiff_t(mask.size() / 2));
        }
    }
}

// An uncompressed 8-bit grey TIFF holding `grey` (width x height, row-major) with a private tag
// (65000) that libtiff does not know and warns about.
QByteArray GreyTiffWithUnknownTag(int width, int height, const std::vector<uint8_t>& grey) {
    struct Entry {
        uint16_t tag, type;
        uint32_t count, value;
    };
    // Must match the number of entries below. It fixes where the entries end and the pixels begin.
    const uint32_t entryCount = 10;
    // 8 header bytes, a 2-byte entry count, ten 12-byte entries and a 4-byte offset to the next
    // directory: 8 + 2 + 120 + 4 = 134, where the pixels start.
    const uint32_t pixelOffset = 8 + 2 + entryCount * 12 + 4;
    const Entry entries[] = {{256, 3, 1, uint32_t(width)},
                             {257, 3, 1, uint32_t(height)},
                             {258, 3, 1, 8},
                             {259, 3, 1, 1},
                             {262, 3, 1, 1},
                             {273, 4, 1, pixelOffset},
                             {277, 3, 1, 1},
                             {278, 3, 1, uint32_t(height)},
                             {279, 4, 1, uint32_t(grey.size())},
                             {65000, 3, 1, 7}};
    // The little-endian header, followed by the offset 8 of the one directory, right after the
    // header.
    QByteArray tiff("II*\x00", 4);
    io::testing::AppendLittleEndian(tiff, 8, 4);
    io::testing::AppendLittleEndian(tiff, entryCount, 2);
    for (const Entry& e : entries) {
        io::testing::AppendLittleEndian(tiff, e.tag, 2);
        io::testing::AppendLittleEndian(tiff, e.type, 2);
        // Each value is written little-endian in its entry's four bytes, so a 16-bit value takes
        // the field's first two bytes.
        io::testing::AppendLittleEndian(tiff, e.count, 4);
        io::testing::AppendLittleEndian(tiff, e.value, 4);
    }
    // A zero offset to the next directory: the file holds one image.
    io::testing::AppendLittleEndian(tiff, 0, 4);
    // The pixels follow directly at pixelOffset; grey must hold width * height bytes.
    tiff.append(reinterpret_cast<const char*>(grey.data()), qsizetype(grey.size()));
    return tiff;
}

// The decoders' notes on files they read all the same (extraneous bytes in a JPEG, a tag libtiff
// does not know) are not the user's concern: a run that succeeds prints nothing.
TEST_F(QuillaneCut, DecoderWarningsOnFilesThatReadAreNotPrinted) {
    QByteArray jpeg;
    {
        QBuffer buffer(&jpeg);
        buffer.open(QIODevice::WriteOnly);
        // The scene saved as JPEG into memory. The inner block ends the QBuffer before the bytes
        // are changed.
        ASSERT_TRUE(io::QImageFromBitmap(scene_.image, false).save(&buffer, "jpg"));
    }
    // Checks the end marker is where the bytes are inserted, so the padding lands inside the file
    // and not after its end.
    ASSERT_TRUE(jpeg.endsWith("\xFF\xD9"));
    jpeg.insert(jpeg.size() - 2, QByteArray("\x00\x00\x00", 3));  // before the end marker
    ASSERT_TRUE(io::testing::WriteFileBytes(Path("extra.jpg"), jpeg));

    std::vector<uint8_t> grey(size_t(kWidth) * kHeight);
    // Takes the green channel as the grey picture.
    for (size_t i = 0; i < grey.size(); ++i)
        grey[i] = scene_.image.Data()[3 * i + 1];
    ASSERT_TRUE(io::testing::WriteFileBytes(Path("tagged.tif"),
                                            GreyTiffWithUnknownTag(kWidth, kHeight, grey)));
    for (const char* name : {"extra.jpg", "tagged.tif"}) {
        const ProgramRun run = Run({name, "marks.png", "--mask", "m.png"});
        EXPECT_EQ(run.exitCode, 0) << name << ": " << run.err;
        // The file must both read and yield a successful run with nothing at all on standard
        // error.
        EXPECT_EQ(run.err, "") << name;
    }
}

// Whether the text holds a control character other than the newline that ends each line.
bool HoldsControlCharacters(const std::string& text) {
    // Counts bytes below 0x20 other than the newline, and 0x7F. Bytes of 0x80 and above are not
    // looked at.
    return std::any_of(text.begin(), text.end(), [](char c) {
        return (uint8_t(c) < 0x20 && c != '\n') || uint8_t(c) == 0x7F;
    });
}

// Names from a command line or a batch list are shown with their control characters written
// out, in a job's own messages, in errors of the command line and in a batch's lines and summary.
TEST_F(QuillaneCut, ControlCharactersInNamesAreShownWrittenOut) {
    // A name holding an escape, a bell and a newline; `shown` is how the program must print it.
    const QString named = QStringLiteral("gone\x1b]0;title\x07\n.png");
    const std::string shown = "gone\\x1b]0;title\\x07\\n.png";
    // The file does not exist, so the name shows up in the error for an unreadable image.
    const ProgramRun job = Run({named, "marks.png", "--mask", "m.png"});
    EXPECT_EQ(job.exitCode, 2);
    EXPECT_TRUE(Contains(job.err, "cannot read the image: " + shown)) << job.err;
    EXPECT_FALSE(HoldsControlCharacters(job.err)) << job.err;

    // The same name given to two outputs gives the duplicate-output error, which must print the
    // name written out too.
    const ProgramRun usage = Run({"image.png", "marks.png", "--mask", named, "--cutout", named});
    EXPECT_EQ(usage.exitCode, 2);
    EXPECT_TRUE(Contains(usage.err, "written to the same file '" + shown + "'")) << usage.err;
    EXPECT_FALSE(HoldsControlCharacters(usage.err)) << usage.err;

    QFile list(Path("list.txt"));
    ASSERT_TRUE(list.open(QIODevice::WriteOnly));
    // Names in a batch list can be single-quoted, control characters and all. The first job's
    // image does not exist; the second job's output name holds an escape sequence.
    list.write(
        "'gone\x1b[2J\x1b[H.png' marks.png --mask out-1.png\n"
        "image.png marks.png --mask 'out\x1b[2J.png'\n");
    list.close();
    const ProgramRun batch = Run({"--batch", "list.txt", "--no-progress"});
    EXPECT_EQ(batch.exitCode, 1);
    EXPECT_FALSE(HoldsControlCharacters(batch.err)) << batch.err;
    EXPECT_TRUE(Contains(batch.err,
                         "quillane-cut: failed: list.txt:1 (gone\\x1b[2J\\x1b[H.png): error: "
                         "cannot read the image: gone\\x1b[2J\\x1b[H.png: no such file"))
        << batch.err;
    EXPECT_TRUE(Contains(batch.err, "quillane-cut: 2 jobs: 1 done, 1 failed")) << batch.err;
    // Only the messages are written out: the file is created under its raw name, escape bytes
    // included.
    EXPECT_TRUE(QFile::exists(Path("out\x1b[2J.png")));
}

// Names are bytes: one that is not UTF-8 (here Latin-1) is read and written under that name.
TEST_F(QuillaneCut, ImageNamesThatAreNotUtf8AreRead) {
    // 0xE9 alone is not valid UTF-8, so the name cannot pass through a QString unchanged.
    const std::string name = "caf\xE9.png";
    ASSERT_TRUE(QFile::copy(Path("image.png"), Path("plain.png")));
    // The file is renamed with raw bytes, so its name on disk holds the single byte 0xE9.
    ASSERT_EQ(rename(QFile::encodeName(Path("plain.png")).constData(),
                     (QFile::encodeName(directory_.path()).toStdString() + "/" + name).c_str()),
              0);
    // Started through RunCutWithBytes, since QProcess would turn the name into text first.
    const ProgramRun run =
        RunCutWithBytes({name, "marks.png", "--mask", "mask.png"}, directory_.path());
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(QFile::exists(Path("mask.png")));
    // Removed by its raw bytes, the only name that reaches it.
    unlink((QFile::encodeName(directory_.path()).toStdString() + "/" + name).c_str());
}

// Output names are bytes too: each is written under its own bytes, never under the name with its
// bytes that are not UTF-8 replaced (U+FFFD), which could be an input or another output.
TEST_F(QuillaneCut, OutputNamesThatAreNotUtf8AreWrittenUnderTheirOwnBytes) {
    const std::string folder = QFile::encodeName(directory_.path()).toStdString();
    const std::string replacement = "p\xEF\xBF\xBD.png";  // "p\uFFFD.png" in UTF-8
    // This QString name is stored on disk as the same UTF-8 bytes as `replacement`; it is the
    // input the program reads.
    ASSERT_TRUE(QFile::copy(Path("image.png"), Path("p\uFFFD.png")));
    const QByteArray input = FileBytes(Path("p\uFFFD.png"));
    // If names were decoded with replacement, "p\xFF.png" would become the input's own name, and
    // "o\xFE.png" and "o\xFF.png" would become one name. Each must instead be written under its
    // own bytes.
    const ProgramRun run = RunCutWithBytes({replacement, "marks.png", "--mask", "p\xFF.png",
                                            "--outlines", "o\xFE.png", "--cutout", "o\xFF.png"},
                                           directory_.path());
    EXPECT_TRUE(run.normalExit);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    // The input must be byte for byte unchanged.
    EXPECT_EQ(FileBytes(Path("p\uFFFD.png")), input) << "the input was overwritten";
    const auto exists = [&](const std::string& name) {
        // stat is given the raw bytes, and S_ISREG requires a regular file rather than a folder or
        // a link's target of another kind.
        struct stat status {};
        return ::stat((folder + "/" + name).c_str(), &status) == 0 && S_ISREG(status.st_mode);
    };
    EXPECT_TRUE(exists("p\xFF.png"));
    EXPECT_TRUE(exists("o\xFE.png"));
    EXPECT_TRUE(exists("o\xFF.png"));
    // The name that both o-files would share after replacement must not exist.
    EXPECT_FALSE(exists("o\xEF\xBF\xBD.png"));
    // Each file holds its own output: the mask is grey, the cut-out has an alpha channel.
    const io::LoadedImage mask = io::LoadImageFile(io::DecodeFileName(folder + "/p\xFF.png"));
    const io::LoadedImage cutout = io::LoadImageFile(io::DecodeFileName(folder + "/o\xFF.png"));
    ASSERT_TRUE(mask.result.ok) << mask.result.reason.toStdString();
    ASSERT_TRUE(cutout.result.ok) << cutout.result.reason.toStdString();
    // The alpha channel tells which output landed in which file: the grey mask has none, the
    // cutout has one.
    EXPECT_FALSE(mask.bitmap.HasAlpha());
    EXPECT_TRUE(cutout.bitmap.HasAlpha());
    for (const char* name : {"p\xFF.png", "o\xFE.png", "o\xFF.png"})
        ::unlink((folder + "/" + name).c_str());
}

// A valid picture that does not fit in memory is a failure of the run (status 1, "out of
// memory"), not a wrong input: 16384 x 16384 pixels need 1 GB decoded, and the address space is
// capped at 768 MB.
TEST_F(QuillaneCut, AnImageBeyondTheMemoryIsAFailureNotAWrongInput) {
#if defined(__SANITIZE_ADDRESS__)
    // AddressSanitizer reserves address space far beyond the cap, so the run could not even start.
    // The check covers compilers that define the macro and those that offer __has_feature.
    GTEST_SKIP() << "AddressSanitizer reserves terabytes of address space at start";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    GTEST_SKIP() << "AddressSanitizer reserves terabytes of address space at start";
#endif
#endif
    QFile big(Path("big.png"));
    ASSERT_TRUE(big.open(QIODevice::WriteOnly));
    // A valid PNG of 16384 x 16384 pixels, so the failure can only come from memory, not from a
    // broken file.
    big.write(io::testing::FlatPng(16384, 16384));
    big.close();
    const ProgramRun run = RunCutWithBytes(
        {"big.png", "--fg-rect", "0,0,9,9", "--mask", "mask.png"}, directory_.path(), [] {
            // 768 << 20 is 805306368 bytes. Soft and hard limits are the same, so the program
            // cannot raise its own limit.
            const rlimit limit{768u << 20, 768u << 20};
            setrlimit(RLIMIT_AS, &limit);
        });
    // Status 1, a failure of the run, rather than the status 2 given for wrong input; and no mask
    // is left behind.
    EXPECT_EQ(run.exitCode, 1) << run.err;
    EXPECT_TRUE(
        Contains(run.err, "quillane-cut: error: cannot read the image: big.png: out of memory"))
        << run.err;
    EXPECT_FALSE(QFile::exists(Path("mask.png")));
}

TEST_F(QuillaneCut, AFailedOutputDoesNotStopTheOthers) {
    // The mask's folder does not exist, so only that output can fail; the cutout must still be
    // written.
    const ProgramRun run =
        Run({"image.png", "marks.png", "--mask", "no-such-folder/mask.png", "--cutout", "cut.png"});
    // One failed output makes the run's status 1 even though the other output was written.
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(Contains(run.err, "quillane-cut: error: cannot write no-such-folder/mask.png"))
        << run.err;
    EXPECT_TRUE(QFile::exists(Path("cut.png")));
}

// Foreground marks alone select every pixel: there is no background, and the effects keep the
// object instead of filling, blurring or removing it.
TEST_F(QuillaneCut, WithoutBackgroundMarksTheEffectsKeepThePicture) {
    // Only a foreground rectangle is given. Two warnings say so and that everything is selected.
    const ProgramRun run = Run({"image.png", "--fg-rect", "40,30,10,10", "--cutout", "cut.png",
                                "--blur", "3", "blur.png", "--mask", "mask.png"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(Contains(run.err, "warning: only foreground marks")) << run.err;
    EXPECT_TRUE(Contains(run.err, "warning: the selection holds every pixel")) << run.err;
    // Every pixel is 255 in the mask.
    EXPECT_EQ(LoadMask(Path("mask.png")), std::vector<uint8_t>(size_t(kWidth) * kHeight, 255));
    // The cutout and the blur must both be the input picture itself: with nothing to remove or
    // blur, the effects change no pixel.
    ExpectFileHolds(Path("cut.png"), scene_.image);
    ExpectFileHolds(Path("blur.png"), scene_.image);
}

TEST_F(QuillaneCut, ABatchFinishesItsGoodJobsAndNamesTheBrokenOne) {
    // A second scene made with another seed, cut with the same marks.
    const Scene second = MakeScene(kWidth, kHeight, 99);
    ASSERT_TRUE(io::SaveImageFile(Path("second.png"), second.image).ok);
    ASSERT_TRUE(QDir(directory_.path()).mkdir("out"));
    QFile list(Path("list.txt"));
    ASSERT_TRUE(list.open(QIODevice::WriteOnly));
    // The comment line and the blank line are skipped but still counted, so missing.png is
    // list.txt:3 and second.png is list.txt:5. The first job takes the command line's --mask
    // out/{name}.png; the third gives its own.
    list.write(
        "# product photos\n"
        "image.png marks.png\n"
        "missing.png marks.png\n"
        "\n"
        "second.png marks.png --mask out/second-{n}.png\n");
    list.close();
    const ProgramRun run =
        Run({"--batch", "list.txt", "--mask", "out/{name}.png", "--jobs", "2", "--no-progress"});
    ASSERT_TRUE(run.normalExit);
    EXPECT_EQ(run.exitCode, 1);
    // Three jobs, not five lines: comment and blank lines are not jobs.
    EXPECT_TRUE(Contains(run.err, "quillane-cut: 3 jobs: 2 done, 1 failed")) << run.err;
    EXPECT_TRUE(Contains(run.err,
                         "quillane-cut: failed: list.txt:3 (missing.png): error: cannot "
                         "read the image: missing.png: no such file"))
        << run.err;
    // Jobs that succeeded must not be reported as failed.
    EXPECT_FALSE(Contains(run.err, "failed: list.txt:2")) << run.err;
    EXPECT_FALSE(Contains(run.err, "failed: list.txt:5")) << run.err;

    EXPECT_EQ(LoadMask(Path("out/image.png")),
              SelectionMaskValues(CutWithEngine(scene_.image, marks_).selection));
    // {n} became 3, the third job's number, not its line number 5.
    EXPECT_EQ(LoadMask(Path("out/second-3.png")),
              SelectionMaskValues(CutWithEngine(second.image, marks_).selection));
    // The failed job writes nothing.
    EXPECT_FALSE(QFile::exists(Path("out/missing.png")));
}

TEST_F(QuillaneCut, SeveralPairsRunAsJobsOfOneBatch) {
    const Scene second = MakeScene(kWidth, kHeight, 5);
    ASSERT_TRUE(io::SaveImageFile(Path("second.png"), second.image).ok);
    // Two image and marks pairs on one command line become a batch of two jobs. {name} gives each
    // job its own file, image-mask.png and second-mask.png. -j 1 runs them one after another.
    const ProgramRun run = Run({"image.png", "marks.png", "second.png", "marks.png", "--mask",
                                "{name}-mask.png", "-j", "1"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // The batch's summary is printed to standard error even with no failure.
    EXPECT_TRUE(Contains(run.err, "2 jobs: 2 done, 0 failed")) << run.err;
    EXPECT_EQ(LoadMask(Path("second-mask.png")),
              SelectionMaskValues(CutWithEngine(second.image, marks_).selection));
    EXPECT_EQ(LoadMask(Path("image-mask.png")),
              SelectionMaskValues(CutWithEngine(scene_.image, marks_).selection));
}

TEST_F(QuillaneCut, RegionMapIsTheEnginesInternalRegionMap) {
    // A smaller scene, 40 x 30, with a third seed; no marks are given, since only the region
    // outputs are asked for.
    const Scene small = MakeScene(40, 30, 3);
    ASSERT_TRUE(io::SaveImageFile(Path("small.png"), small.image).ok);
    const ProgramRun run =
        Run({"small.png", "--region-map", "small.bin", "--regions", "means.png"});
    ASSERT_EQ(run.exitCode, 0) << run.err;

    // A new engine state holds the region map and count after running the same step on the same
    // pixels.
    mirrask::EngineState state;
    ASSERT_EQ(mirrask::RunWatershed(state, small.image.Data(), 40, 30), 0);
    // More than one region, so a map of all equal values could not pass.
    ASSERT_GT(state.RegionCount, 1);
    QFile file(Path("small.bin"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    // Four bytes per pixel, 4800 bytes for 40 x 30.
    ASSERT_EQ(bytes.size(), 40 * 30 * 4);
    mirrask::RegionIndexMap written(40 * 30);
    for (size_t i = 0; i < written.size(); ++i) {
        const auto* b = reinterpret_cast<const uint8_t*>(bytes.constData()) + 4 * i;
        // Each value is assembled from four bytes, lowest first: the file is little-endian
        // whatever the machine.
        written[i] = int32_t(uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 |
                             uint32_t(b[3]) << 24);
    }
    EXPECT_EQ(written, state.RegionMap);
    // The regions picture must be each region painted in its mean colour, as PaintRegionMeans
    // computes from the same map and count.
    ExpectFileHolds(Path("means.png"),
                    PaintRegionMeans(small.image, state.RegionMap, state.RegionCount));
}

TEST_F(QuillaneCut, HelpDescribesTheCommandLine) {
    const ProgramRun run = Run({"--help"});
    EXPECT_EQ(run.exitCode, 0);
    // Help goes to standard output with status 0, and must name the usage line, the batch and job
    // options, the region map, the exit statuses and --version.
    for (const char* part : {"Usage: quillane-cut IMAGE [MARKS]", "--batch LIST", "--jobs N",
                             "--region-map FILE", "Exit status", "--version"})
        EXPECT_TRUE(Contains(run.out, part)) << part;
}

TEST_F(QuillaneCut, VersionIsTheProjectsOwn) {
    const ProgramRun run = Run({"--version"});
    EXPECT_EQ(run.exitCode, 0);
    // One exact line with the build's version and nothing on standard error.
    EXPECT_EQ(run.out, std::string("quillane-cut (Quillane) ") + QUILLANE_VERSION + "\n");
    EXPECT_EQ(run.err, "");
}

// The selection's rules: --foreground-parts-only drops the part no foreground mark reaches,
// --whole-mixed-regions takes a region holding both kinds of marks whole, as the engine does.
TEST(QuillaneCutSelectionRules, ForegroundPartsOnlyAndWholeMixedRegions) {
    // A test of its own with its own folder, outside the fixture, since it uses a different
    // picture and no marks file.
    QTemporaryDir directory;
    ASSERT_TRUE(directory.isValid());
    constexpr int kWidth = 80, kHeight = 40;
    // Two black squares on a white field.
    Bitmap image(kWidth, kHeight);
    // Every channel of every pixel starts at 255: a white field.
    std::fill(image.Data(), image.Data() + 3 * image.PixelCount(), uint8_t{255});
    const auto dark = [&](int x, int y) {
        // x % 2 gives 0 or 1, so each dark square is near black with one grey level of difference
        // between neighbouring columns.
        std::fill_n(image.Data() + 3 * (size_t(y) * kWidth + size_t(x)), 3, uint8_t(x % 2));
    };
    // Two 10 x 10 squares, columns 12 to 21 and 52 to 61, rows 15 to 24.
    for (int y = 15; y < 25; ++y)
        for (int dx = 0; dx < 10; ++dx) {
            dark(12 + dx, y);
            dark(52 + dx, y);
        }
    ASSERT_TRUE(io::SaveImageFile(directory.filePath("image.png"), image).ok);
    // A foreground rectangle on row 20, columns 14 to 19, inside the left square, and a background
    // rectangle along row 2 across the field. Further options are appended.
    const auto mask = [&](const QStringList& options) {
        const ProgramRun run = RunCut(QStringList{"image.png", "--fg-rect", "14,20,6,1",
                                                  "--bg-rect", "0,2,80,1", "--mask", "mask.png"} +
                                          options,
                                      directory.path());
        EXPECT_EQ(run.exitCode, 0) << run.err;
        return LoadMask(directory.filePath("mask.png"));
    };
    // Index of pixel (15,18) in the marked left square and of (55,18) in the unmarked right
    // square.
    const size_t inMarked = 18 * kWidth + 15, inUnmarked = 18 * kWidth + 55;
    const std::vector<uint8_t> all = mask({});
    // By default both squares are selected, the one without marks as well.
    EXPECT_EQ(all[inMarked], 255);
    EXPECT_EQ(all[inUnmarked], 255);
    const std::vector<uint8_t> kept = mask({"--foreground-parts-only"});
    // With --foreground-parts-only, the part that no foreground mark reaches, the right square, is
    // dropped.
    EXPECT_EQ(kept[inMarked], 255);
    EXPECT_EQ(kept[inUnmarked], 0);

    // A foreground dot in the field, among background marks: the field is one region.
    const auto withDot = [&](const QStringList& options) {
        // Adds a foreground dot at (38,20) in the white field and a background strip at columns 30
        // to 49, rows 36 and 37. The field then holds both kinds of marks.
        return mask(QStringList{"--fg-rect", "38,20,1,1", "--bg-rect", "30,36,20,2"} + options);
    };
    // The same marks as the command line gives, rebuilt for the engine with the marks' constants:
    // the left square's row, the top row, the dot and the strip.
    std::vector<uint8_t> marks(image.PixelCount(), document::kNoMark);
    for (int x = 14; x < 20; ++x)
        marks[20 * kWidth + size_t(x)] = kForegroundMark;
    for (int x = 0; x < kWidth; ++x)
        marks[2 * kWidth + size_t(x)] = kBackgroundMark;
    marks[20 * kWidth + 38] = kForegroundMark;
    for (int y = 36; y < 38; ++y)
        for (int x = 30; x < 50; ++x)
            marks[size_t(y) * kWidth + size_t(x)] = kBackgroundMark;
    const EngineCut engine = CutWithEngine(image, marks);
    // Point (40,5) lies in the white field. The engine selects it, taking the mixed region whole.
    ASSERT_EQ(engine.selection[5 * kWidth + 40], 1) << "the engine takes the field";
    // With --whole-mixed-regions the program's mask must equal the engine's selection exactly.
    EXPECT_EQ(withDot({"--whole-mixed-regions"}), SelectionMaskValues(engine.selection));
    // Without it the field is split: (40,5) is not selected, while the dot itself and the marked
    // square still are.
    const std::vector<uint8_t> split = withDot({});
    EXPECT_EQ(split[5 * kWidth + 40], 0);
    EXPECT_EQ(split[20 * kWidth + 38], 255);
    EXPECT_EQ(split[inMarked], 255);
}

}  // namespace
}  // namespace cut
