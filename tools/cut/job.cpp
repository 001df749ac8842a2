#include "job.h"

#include <algorithm>
#include <exception>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "document/cutout_document.h"
#include "imaging/bitmap.h"
#include "io/file_name.h"
#include "io/image_file.h"
#include "marks.h"
#include "output_files.h"
#include "regions.h"
#include "terminal_text.h"

namespace cut {

namespace {

class Reporter {
  public:
    explicit Reporter(std::FILE* stream) : stream_(stream) {}

    int Error(const std::string& text, int status) {
        std::fprintf(stream_, "quillane-cut: error: %s\n", PrintableText(text).c_str());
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

QString Q(const std::string& text) {
    return io::DecodeFileName(text);
}

// Reads an input picture; on failure reports why and returns false.
bool ReadInput(const std::string& role, const std::string& path, imaging::Bitmap& bitmap,
               Reporter& report) {
    io::LoadedImage loaded = io::LoadImageFile(Q(path));
    if (!loaded.result.ok || loaded.bitmap.IsEmpty()) {
        const std::string reason = loaded.result.ok ? path + ": the image has no pixels"
                                                    : loaded.result.reason.toStdString();
        const bool memory = !loaded.result.ok && loaded.result.kind == io::FailureKind::Memory;
        report.Error("cannot read the " + role + ": " + reason, memory ? kExitFailure : kExitUsage);
        return false;
    }
    bitmap = std::move(loaded.bitmap);
    return true;
}

void Save(const io::FileResult& result, Reporter& report) {
    if (!result.ok) report.Error("cannot write " + result.reason.toStdString(), kExitFailure);
}

void SaveImage(const JobOrder& job, const std::string& path, const imaging::Bitmap& bitmap,
               Reporter& report) {
    io::OutputSettings settings;
    if (job.quality) settings.jpegQuality = settings.webpQuality = *job.quality;
    Save(io::SaveImageFile(Q(path), bitmap, settings), report);
}

// The region outputs, from the engine's pre-segmentation on a private state.
void WriteRegionOutputs(const JobOrder& job, const imaging::Bitmap& image, Reporter& report) {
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

bool WithinReadableSize(const document::PictureSize& size) {
    return size.width <= io::kMaxImageSide && size.height <= io::kMaxImageSide &&
           size.width * size.height <= io::kMaxImagePixels;
}

int Run(const JobOrder& job, Reporter& report) {
    // Everything that can be wrong with the command line or the inputs is found before any
    // work, so that a wrong job writes nothing.
    for (const std::string& output : job.ImageOutputFiles()) {
        std::string error;
        if (!CheckImageOutputName(output, error)) return report.Error(error, kExitUsage);
    }
    imaging::Bitmap image;
    if (!ReadInput("image", job.image, image, report)) return report.Status();
    const int width = image.Width();
    const int height = image.Height();

    std::vector<uint8_t> marks(image.PixelCount(), document::kNoMark);
    if (!job.marks.empty()) {
        imaging::Bitmap marksImage;
        if (!ReadInput("marks image", job.marks, marksImage, report)) return report.Status();
        if (marksImage.Width() != width || marksImage.Height() != height) {
            return report.Error("the marks image '" + job.marks + "' is " + SizeText(marksImage) +
                                    " pixels, but the image '" + job.image + "' is " +
                                    SizeText(image) + "; marks must have the image's size",
                                kExitUsage);
        }
        marks = MarkMapFromImage(marksImage);
        if (IsMarkValueImage(marksImage))
            AddSixteenBitMarkValues(marks, io::LoadGrey16Values(Q(job.marks)));
    }
    if (const std::string error = ApplyMarkRects(marks, width, height, job.rects); !error.empty())
        return report.Error(error, kExitUsage);
    const document::MarkCounts counts = document::CountMarks(marks);
    if (job.NeedsMarks()) {
        if (counts.foreground == 0 && counts.background == 0) {
            std::string where = job.marks.empty() ? std::string("the rectangles mark nothing")
                                                  : "the marks image '" + job.marks +
                                                        "' holds no pure red (255,0,0) or pure "
                                                        "green (0,255,0) pixel, nor grey values "
                                                        "1 or 2";
            return report.Error("no marks: " + where, kExitUsage);
        }
        if (counts.background == 0)
            report.Warning("only foreground marks: the engine selects every pixel");
        else if (counts.foreground == 0)
            report.Warning("only background marks: the engine selects no pixel");
        if (const std::string warning = document::OneRegionWarning(width, height, counts);
            !warning.empty() && job.NeedsSelection())
            report.Warning(warning);
    }
    imaging::Bitmap background;
    if (job.background &&
        !ReadInput("background picture", job.background->picture, background, report))
        return report.Status();

    // The cut-out document runs the engine through its exports, exactly as the window does.
    document::CutoutDocument cutout(kToolEffectPolicy);
    cutout.Open(std::move(image));
    if (job.refine) cutout.SetEdgeRefinement(job.refineBand);
    const imaging::Bitmap& opened = cutout.Image();
    document::EngineOutcome computed;
    if (job.NeedsMarks()) {
        cutout.SetMarks(std::move(marks));
        if (!cutout.PreSegmentNow())
            return report.Error("the engine could not pre-segment the image (out of memory)",
                                kExitFailure);
        const document::EngineTask task = job.NeedsSelection() ? document::EngineTask::Select
                                                               : document::EngineTask::OutlinesOnly;
        if (cutout.ComputeNow(task, &computed) == document::Accepted::OutOfMemory)
            return report.Error("the engine ran out of memory while computing the selection",
                                kExitFailure);
    }

    // The composite is placed before anything is written, so that a composite too large to be
    // read back is refused while nothing exists yet.
    std::optional<imaging::ImageModel> composite;
    if (job.background && job.NeedsSelection()) {
        document::ObjectPlacement placement{job.at.x, job.at.y, job.scale, std::nullopt};
        if (job.objectOpacity) placement.opacity = uint8_t(*job.objectOpacity);
        composite = cutout.CompositeModel(std::move(background), placement);
        const document::PictureSize size = document::MergedCompositeSize(*composite);
        if (!WithinReadableSize(size)) return report.Error(CompositeSizeError(size), kExitUsage);
    }

    if (job.NeedsRegions()) WriteRegionOutputs(job, opened, report);
    if (!job.NeedsMarks()) return report.Status();

    if (!job.outlines.empty()) {
        imaging::Bitmap outlined = opened;
        std::copy(computed.drawnPixels.begin(), computed.drawnPixels.end(), outlined.Data());
        SaveImage(job, job.outlines, outlined, report);
    }
    if (!job.NeedsSelection()) return report.Status();

    const document::Coverage coverage = cutout.SelectionCoverage();
    if (coverage == document::Coverage::All && (!job.cutout.empty() || job.fill || job.blur))
        report.Warning("the selection holds every pixel: there is no background to change");
    if (coverage == document::Coverage::None && job.background)
        report.Warning("nothing is selected: the composite is the background alone");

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
        composite->MergeFirstTwoLayers();
        SaveImage(job, job.background->output, composite->LayerAt(0).bitmap, report);
    }
    return report.Status();
}

}  // namespace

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
