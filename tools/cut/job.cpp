/*
 * Runs one resolved job. It checks the output names, reads the image, marks, edge region and
 * background picture, runs the engine through a CutoutDocument and writes each requested output.
 * Input checks come before any file is written. Failures while writing are reported but do not
 * stop the outputs that follow. A Reporter prints every message and keeps the worst exit status,
 * which RunJob returns. An exception thrown anywhere in the run ends in one error message with the
 * failure status.
 */
#include "job.h"

#include <algorithm>
#include <exception>
#include <new>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "document/cutout_document.h"
#include "document/edge_region.h"
#include "imaging/bitmap.h"
#include "io/file_name.h"
#include "io/image_file.h"
#include "marks.h"
#include "output_files.h"
#include "regions.h"
#include "terminal_text.h"

namespace cut {

namespace {

// Prints messages, prefixed with the tool name, to one stream and remembers the highest status
// passed to Error.
class Reporter {
  public:
    explicit Reporter(std::FILE* stream) : stream_(stream) {}

    int Error(const std::string& text, int status) {
        // Text goes through PrintableText before printing, since it can hold file names and engine
        // messages.
        std::fprintf(stream_, "quillane-cut: error: %s\n", PrintableText(text).c_str());
        // Error returns the status so far, not the one just passed, so callers can return it
        // directly.
        status_ = std::max(status_, status);
        return status_;
    }
    void Warning(const std::string& text) {
        std::fprintf(stream_, "quillane-cut: warning: %s\n", PrintableText(text).c_str());
    }
    // Keeps the worse of two statuses (usage over failure over success).
    int Status() const { return status_; }

  private:
    std::FILE* stream_;
    int status_ = kExitOk;
};

std::string SizeText(const imaging::Bitmap& bitmap) {
    return std::to_string(bitmap.Width()) + " x " + std::to_string(bitmap.Height());
}

// Converts a path to the QString that the io functions take.
QString Q(const std::string& text) {
    return io::DecodeFileName(text);
}

// Reads an input picture; on failure reports why and returns false.
bool ReadInput(const std::string& role, const std::string& path, imaging::Bitmap& bitmap,
               Reporter& report) {
    io::LoadedImage loaded = io::LoadImageFile(Q(path));
    // A load that succeeds but has no pixels is also refused. Only an out-of-memory failure is
    // kExitFailure; every other read failure is kExitUsage.
    if (!loaded.result.ok || loaded.bitmap.IsEmpty()) {
        const std::string reason = loaded.result.ok ? path + ": the image has no pixels"
                                                    : loaded.result.reason.toStdString();
        const bool memory = !loaded.result.ok && loaded.result.kind == io::FailureKind::Memory;
        report.Error("cannot read the " + role + ": " + reason, memory ? kExitFailure : kExitUsage);
        return false;
    }
    // `bitmap` is only changed on success.
    bitmap = std::move(loaded.bitmap);
    return true;
}

void Save(const io::FileResult& result, Reporter& report) {
    if (!result.ok) report.Error("cannot write " + result.reason.toStdString(), kExitFailure);
}

void SaveImage(const JobOrder& job, const std::string& path, const imaging::Bitmap& bitmap,
               Reporter& report) {
    io::OutputSettings settings;
    // One --quality sets both the JPEG and the WebP quality; when it is unset, the io defaults
    // stay.
    if (job.quality) settings.jpegQuality = settings.webpQuality = *job.quality;
    Save(io::SaveImageFile(Q(path), bitmap, settings), report);
}

// The region outputs, from the engine's pre-segmentation on a private state.
void WriteRegionOutputs(const JobOrder& job, const imaging::Bitmap& image, Reporter& report) {
    // The result is separate from the CutoutDocument's own pre-segmentation. A missing result is
    // reported as running out of memory.
    std::optional<RegionPartition> regions = SegmentIntoRegions(image);
    if (!regions) {
        report.Error("the engine could not pre-segment the image (out of memory)", kExitFailure);
        return;
    }
    if (!job.regionMap.empty())
        Save(SaveRegionMapFile(Q(job.regionMap), regions->regionMap), report);
    if (!job.regions.empty()) {
        SaveImage(job, job.regions,
                  PaintRegionMeans(image, regions->regionMap, regions->regionCount), report);
    }
}

std::string CompositeSizeError(const document::PictureSize& size) {
    return "the composite would be " + std::to_string(size.width) + " x " +
           std::to_string(size.height) + " pixels, more than a picture may have (at most " +
           std::to_string(io::kMaxImageSide) + " pixels a side and " +
           std::to_string(io::kMaxImagePixels) + " in all); check --at and --scale";
}

// Uses the limits for reading a picture, so a composite that passes can be read back. A side over
// kMaxImageSide fails even when the pixel count is small.
bool WithinReadableSize(const document::PictureSize& size) {
    return size.width <= io::kMaxImageSide && size.height <= io::kMaxImageSide &&
           size.width * size.height <= io::kMaxImagePixels;
}

// Output names whose format cannot be told are refused before any work.
bool CheckOutputNames(const JobOrder& job, Reporter& report) {
    // Only image outputs are checked, since their format comes from the extension. The region map
    // is not among them.
    for (const std::string& output : job.ImageOutputFiles()) {
        std::string error;
        if (!CheckImageOutputName(output, error)) {
            report.Error(error, kExitUsage);
            return false;
        }
    }
    return true;
}

// Reads the picture `file` (named `what` in messages) into `picture`; a picture of another size
// than the image is an error that says `whose` must have the image's size.
bool ReadInputOfImageSize(const std::string& what, const std::string& file,
                          const std::string& whose, const JobOrder& job,
                          const imaging::Bitmap& image, imaging::Bitmap& picture,
                          Reporter& report) {
    if (!ReadInput(what, file, picture, report)) return false;
    // Both width and height must match exactly.
    if (picture.Width() == image.Width() && picture.Height() == image.Height()) return true;
    report.Error("the " + what + " '" + file + "' is " + SizeText(picture) +
                     " pixels, but the image '" + job.image + "' is " + SizeText(image) + "; " +
                     whose + " must have the image's size",
                 kExitUsage);
    return false;
}

// The marks image (if any) of the image's size with the rectangles applied over it.
std::optional<std::vector<uint8_t>> ReadMarks(const JobOrder& job, const imaging::Bitmap& image,
                                              Reporter& report) {
    // Every pixel starts as kNoMark, so rectangles alone can mark an image that has no marks
    // picture.
    std::vector<uint8_t> marks(image.PixelCount(), document::kNoMark);
    if (!job.marks.empty()) {
        imaging::Bitmap marksImage;
        if (!ReadInputOfImageSize("marks image", job.marks, "marks", job, image, marksImage,
                                  report))
            return std::nullopt;
        marks = MarkMapFromImage(marksImage);
        // For a marks image that holds mark values, the file is read a second time as 16-bit grey
        // and those values are added.
        if (IsMarkValueImage(marksImage))
            AddSixteenBitMarkValues(marks, io::LoadGrey16Values(Q(job.marks)));
    }
    // Rectangles are applied after the marks image is read.
    if (const std::string error = ApplyMarkRects(marks, image.Width(), image.Height(), job.rects);
        !error.empty()) {
        report.Error(error, kExitUsage);
        return std::nullopt;
    }
    return marks;
}

// The edge region's grey picture as region values; nullopt (with an error) when it cannot be read
// or has another size than the image.
std::optional<std::vector<uint8_t>> ReadEdgeRegion(const JobOrder& job,
                                                   const imaging::Bitmap& image, Reporter& report) {
    // When there is no region, the result is an empty vector rather than nullopt, so Run goes on.
    if (job.refineRegion.empty()) return std::vector<uint8_t>{};
    imaging::Bitmap picture;
    if (!ReadInputOfImageSize("refine region", job.refineRegion, "the region", job, image, picture,
                              report))
        return std::nullopt;
    return document::EdgeRegionFromBgr(picture.Bytes());
}

// Refuses marks that mark nothing and warns about marks of one kind only.
bool CheckMarkCounts(const JobOrder& job, std::span<const uint8_t> marks, int width, int height,
                     Reporter& report) {
    const document::MarkCounts counts = document::CountMarks(marks);
    // Having no marks of either kind is an error; marks of one kind alone only give a warning.
    if (counts.foreground == 0 && counts.background == 0) {
        const std::string where = job.marks.empty()
                                      ? std::string("the rectangles mark nothing")
                                      : "the marks image '" + job.marks +
                                            "' holds no pure red (255,0,0) or pure green "
                                            "(0,255,0) pixel, nor grey values 1 or 2";
        report.Error("no marks: " + where, kExitUsage);
        return false;
    }
    if (counts.background == 0)
        report.Warning("only foreground marks: the engine selects every pixel");
    else if (counts.foreground == 0)
        report.Warning("only background marks: the engine selects no pixel");
    // The warning from OneRegionWarning is shown only when a selection output is wanted.
    if (const std::string warning = document::OneRegionWarning(width, height, counts);
        !warning.empty() && job.NeedsSelection())
        report.Warning(warning);
    return true;
}

// Runs the engine on the marks: the selection, or the outlines alone when no output needs more.
bool ComputeSelection(const JobOrder& job, document::CutoutDocument& cutout,
                      std::vector<uint8_t> marks, document::EngineOutcome& computed,
                      Reporter& report) {
    // The marks are moved into the document, and the document is pre-segmented before ComputeNow
    // is asked for its task.
    cutout.SetMarks(std::move(marks));
    if (!cutout.PreSegmentNow()) {
        report.Error("the engine could not pre-segment the image (out of memory)", kExitFailure);
        return false;
    }
    // When only outlines are wanted, the engine is asked for the OutlinesOnly task.
    const document::EngineTask task =
        job.NeedsSelection() ? document::EngineTask::Select : document::EngineTask::OutlinesOnly;
    // Only OutOfMemory stops the job; any other Accepted result goes on.
    if (cutout.ComputeNow(task, &computed) == document::Accepted::OutOfMemory) {
        report.Error("the engine ran out of memory while computing the selection", kExitFailure);
        return false;
    }
    return true;
}

// The composite, placed before anything is written, so that one too large to be read back is
// refused while nothing exists yet.
bool PlaceComposite(const JobOrder& job, document::CutoutDocument& cutout,
                    imaging::Bitmap background, std::optional<imaging::ImageModel>& composite,
                    Reporter& report) {
    // An unset object opacity leaves the placement's opacity as nullopt; a set one is cast to
    // uint8_t.
    document::ObjectPlacement placement{job.at.x, job.at.y, job.scale, std::nullopt};
    if (job.objectOpacity) placement.opacity = uint8_t(*job.objectOpacity);
    // The background bitmap is moved into the composite model, which is kept in `composite` until
    // WriteSelectionOutputs merges and saves it.
    composite = cutout.CompositeModel(std::move(background), placement).model;
    const document::PictureSize size = document::MergedCompositeSize(*composite);
    if (WithinReadableSize(size)) return true;
    report.Error(CompositeSizeError(size), kExitUsage);
    return false;
}

void WarnAboutCoverage(const JobOrder& job, document::Coverage coverage, Reporter& report) {
    // These are warnings only, and every output is still written.
    if (coverage == document::Coverage::All && (!job.cutout.empty() || job.fill || job.blur))
        report.Warning("the selection holds every pixel: there is no background to change");
    if (coverage == document::Coverage::None && job.background)
        report.Warning("nothing is selected: the composite is the background alone");
}

// Every output made from the selection (and, when refined, its alpha).
void WriteSelectionOutputs(const JobOrder& job, document::CutoutDocument& cutout,
                           std::optional<imaging::ImageModel>& composite, Reporter& report) {
    // Each output is saved on its own, so one failed write does not stop the rest.
    const int width = cutout.Width();
    const int height = cutout.Height();
    if (!job.mask.empty())
        Save(SaveGreyImageFile(Q(job.mask), cutout.SelectionMask(), width, height, job.quality),
             report);
    if (!job.matte.empty())
        Save(SaveGreyImageFile(Q(job.matte), cutout.Alpha(), width, height, job.quality), report);
    if (!job.cutout.empty())
        SaveImage(job, job.cutout, cutout.EffectPicture(document::RemoveEffect{job.feather}),
                  report);
    if (job.fill) {
        const document::FillEffect fill{uint8_t(job.opacity), job.feather, job.fill->colour};
        SaveImage(job, job.fill->output, cutout.EffectPicture(fill), report);
    }
    if (job.blur)
        SaveImage(job, job.blur->output,
                  cutout.EffectPicture(document::BlurEffect{job.blur->sigma}), report);
    if (composite) {
        // Merges in place so that layer 0 holds the finished composite. `composite` is only set
        // when a background is wanted, so background->output is there.
        composite->MergeFirstTwoLayers();
        SaveImage(job, job.background->output, composite->LayerAt(0).bitmap, report);
    }
}

int Run(const JobOrder& job, Reporter& report) {
    // Everything that can be wrong with the command line or the inputs is found before any
    // work, so that a wrong job writes nothing.
    imaging::Bitmap image;
    // The output names are checked before the image is read, so a bad name is refused without
    // loading anything.
    if (!CheckOutputNames(job, report) || !ReadInput("image", job.image, image, report))
        return report.Status();
    std::optional<std::vector<uint8_t>> marks = ReadMarks(job, image, report);
    // ReadMarks runs even when marks are not needed, so a marks image or rectangles that were
    // given are still checked; the counts are checked only when marks are needed.
    if (!marks ||
        (job.NeedsMarks() && !CheckMarkCounts(job, *marks, image.Width(), image.Height(), report)))
        return report.Status();
    std::optional<std::vector<uint8_t>> edgeRegion = ReadEdgeRegion(job, image, report);
    if (!edgeRegion) return report.Status();
    imaging::Bitmap background;
    if (job.background &&
        !ReadInput("background picture", job.background->picture, background, report))
        return report.Status();

    // The cut-out document runs the engine through its exports, exactly as the window does.
    document::CutoutDocument cutout(kToolEffectPolicy);
    // Open takes the image by move; from here on the image is read through cutout.Image().
    cutout.Open(std::move(image));
    cutout.SetEdgeRegion(std::move(*edgeRegion));
    // Refinement is set only when asked for. A band of 0 means the picture's default width.
    if (job.refine) cutout.SetEdgeRefinement(job.refineBand);
    cutout.SetForegroundPartsOnly(job.foregroundPartsOnly);
    // Mixed regions are split unless --whole-mixed-regions asks to keep them whole.
    cutout.SetSplitMixedRegions(!job.wholeMixedRegions);
    // `computed` stays default when marks are not needed. Outlines need marks, so drawnPixels is
    // always filled whenever it is read below.
    document::EngineOutcome computed;
    if (job.NeedsMarks() && !ComputeSelection(job, cutout, std::move(*marks), computed, report))
        return report.Status();
    std::optional<imaging::ImageModel> composite;
    // The composite is placed before any write, so that a composite too large to read back stops
    // the job while nothing exists yet.
    if (job.background && job.NeedsSelection() &&
        !PlaceComposite(job, cutout, std::move(background), composite, report))
        return report.Status();

    // Region outputs come first, as they need nothing from the selection.
    if (job.NeedsRegions()) WriteRegionOutputs(job, cutout.Image(), report);
    if (!job.outlines.empty()) {
        imaging::Bitmap outlined = cutout.Image();
        // drawnPixels is copied byte for byte into the start of a copy of the image's data.
        std::copy(computed.drawnPixels.begin(), computed.drawnPixels.end(), outlined.Data());
        SaveImage(job, job.outlines, outlined, report);
    }
    // A job with only outlines or region outputs ends here.
    if (!job.NeedsSelection()) return report.Status();
    WarnAboutCoverage(job, cutout.SelectionCoverage(), report);
    WriteSelectionOutputs(job, cutout, composite, report);
    return report.Status();
}

}  // namespace

// bad_alloc is caught before the general std::exception, so it gets the fixed "out of memory"
// text. Either way, the returned value is the worst status so far.
int RunJob(const JobOrder& job, std::FILE* messages) {
    Reporter report(messages);
    try {
        return Run(job, report);
    } catch (const std::bad_alloc&) {
        return report.Error("out of memory", kExitFailure);
    } catch (const std::exception& error) {
        return report.Error(error.what(), kExitFailure);
    }
}

}  // namespace cut
