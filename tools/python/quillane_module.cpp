// The Python module quillane: the cut-out document for numpy arrays.
//
// A Cutout is one CutoutDocument, driven exactly as quillane-cut drives it (the same effect
// policy, defaults and limits), so the same image and marks give the same pixels. The engine
// holds one image at a time: the document's engine calls take one process-wide lock and
// pre-segment again whenever another cut-out's image is held, so cut-outs may be used in any
// order and from any thread. Every call releases the interpreter lock while it works; calls on
// one cut-out take turns on its own lock.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_set>
#include <utility>
#include <vector>

#include "arrays.h"
#include "document/cutout_document.h"
#include "document/edge_region.h"
#include "imaging/image_limits.h"
#include "presegmentation.h"
#include "settings/settings.h"

namespace quillane_python {

// Sets MemoryError as the pending Python error and throws error_already_set, so pybind11 raises
// that exception as it is instead of translating a C++ one. Needs the interpreter lock: both
// callers call it after their release block has closed.
[[noreturn]] void RaiseMemoryError(const char* what) {
    PyErr_SetString(PyExc_MemoryError, what);
    throw py::error_already_set();
}

// PyErr_WarnEx returns nonzero when the warning is turned into an error, for example under "-W
// error". The raised exception then leaves the call as error_already_set, and the call stops.
void Warn(const char* text) {
    if (PyErr_WarnEx(PyExc_RuntimeWarning, text, 1) != 0) throw py::error_already_set();
}

// Python's own float text: 0.1 reads "0.1" and 1e20 reads "1e+20", where std::to_string would give
// "0.100000".
std::string Number(double value) {
    return py::str(py::float_(value)).cast<std::string>();
}

// A setting's value within its range, as quillane-cut takes it, or ValueError.
double Checked(const settings::Setting& setting, double value) {
    // Returns the value unchanged, so a check can sit inside an effect's initialiser. The message
    // names the keyword and the row's range text.
    if (!setting.Accepts(value))
        throw py::value_error(setting.Keyword() + " must be " + setting.Range() + ", not " +
                              Number(value));
    return value;
}

// The integer overload keeps integer text in its message: a band of -3 reads "not -3".
int Checked(const settings::Setting& setting, int value) {
    if (!setting.Accepts(value))
        throw py::value_error(setting.Keyword() + " must be " + setting.Range() + ", not " +
                              std::to_string(value));
    return value;
}

// Colour (256, 0, 0) raises "colour components must be from 0 to 255, not 256".
uint8_t CheckByte(int value, const char* what) {
    if (value < 0 || value > 255)
        throw py::value_error(std::string(what) + " must be from 0 to 255, not " +
                              std::to_string(value));
    return uint8_t(value);
}

// A keyword argument named by its row of the settings table (pybind11 copies the name).
py::arg Keyword(const settings::Setting& setting) {
    // try_emplace keeps the first text made for a name and returns it on later calls. The c_str
    // pointer stays valid because map nodes never move and the map is never cleared.
    static std::map<std::string_view, std::string> names;  // filled at import, under the GIL
    return py::arg(names.try_emplace(setting.name, setting.Keyword()).first->second.c_str());
}

// The settings' part of a docstring, from their rows: what each does and its default.
std::string SettingsDoc(std::initializer_list<const settings::Setting*> rows) {
    // Each row becomes one entry headed by "  keyword: ", with its description passed to Wrap at
    // width 92 together with the length of that heading.
    std::string doc = "\n\nSettings, as quillane-cut's options of the same names (- for _):";
    for (const settings::Setting* row : rows) {
        const std::string lead = "  " + row->Keyword() + ": ";
        doc += "\n" + lead + settings::Wrap(row->Description(), 92, lead.size());
    }
    return doc;
}

// The cut-outs whose constructor has run. Cutout.__new__(Cutout) makes a Python object whose
// constructor never runs, and pybind11 hands its methods raw memory for `this`: each method
// looks `this` up here before it touches a member.
class ConstructedObjects {
  public:
    // Add runs at the end of the constructor and Remove in the destructor. The mutex guards the
    // set because cut-outs may be made and dropped on several threads at once.
    void Add(const void* object) {
        const std::lock_guard lock(mutex_);
        objects_.insert(object);
    }
    void Remove(const void* object) {
        const std::lock_guard lock(mutex_);
        objects_.erase(object);
    }
    // The const method locks too, hence the mutable mutex.
    bool Contains(const void* object) const {
        const std::lock_guard lock(mutex_);
        return objects_.contains(object);
    }

  private:
    mutable std::mutex mutex_;
    std::unordered_set<const void*> objects_;
};

// A function-local static, built on first use with thread-safe initialisation, and shared by every
// Cutout.
ConstructedObjects& ConstructedCutouts() {
    static ConstructedObjects cutouts;
    return cutouts;
}

class Cutout {
  public:
    // The document uses the tool's effect policy, so effects come out as quillane-cut makes them.
    explicit Cutout(const py::object& image) : document_(settings::kToolEffectPolicy) {
        // Converting the array reads Python objects, so it runs with the interpreter lock held;
        // only Open runs without it.
        imaging::Bitmap bitmap = BitmapFromArray(image, "image", Channels::Any);
        {
            py::gil_scoped_release release;
            document_.Open(std::move(bitmap));
        }
        // Registered only after Open returns: if conversion or Open throws, the address is never
        // added, and every method refuses the object.
        ConstructedCutouts().Add(this);
    }
    // A later Cutout placed at the same address is added anew by its own constructor.
    ~Cutout() { ConstructedCutouts().Remove(this); }
    Cutout(const Cutout&) = delete;
    Cutout& operator=(const Cutout&) = delete;

    // Reads only the registry and touches no member, so it is callable on an object whose
    // constructor never ran.
    bool Constructed() const { return ConstructedCutouts().Contains(this); }
    // Raises TypeError for an object made without Cutout(image).
    void RequireConstructed() const {
        if (!Constructed())
            throw py::type_error(
                "this Cutout was never opened on an image (made by Cutout.__new__ without "
                "__init__): make it with Cutout(image)");
    }

    // Every call checks the registry first; Select calls Width and Height several times.
    int Width() const {
        RequireConstructed();
        return document_.Width();
    }
    int Height() const {
        RequireConstructed();
        return document_.Height();
    }

    py::array_t<uint8_t> Select(const py::object& marksArray, bool refine,
                                std::optional<int> refineBand, const py::object& refineRegion,
                                bool foregroundPartsOnly, bool wholeMixedRegions) {
        RequireConstructed();
        // The band is checked before any array is read, so a bad band raises ValueError with no
        // other work done.
        if (refineBand) Checked(settings::kRefineBand, *refineBand);
        // As quillane-cut: a band width or a region implies refining, 0 leaves the width to the
        // picture.
        std::optional<int> refinement;
        std::vector<uint8_t> edgeRegion;
        // A region array is read at the image's size and turned into the document's edge region;
        // without one the vector stays empty.
        if (!refineRegion.is_none())
            edgeRegion = document::EdgeRegionFromGrey(
                PlaneFromArray(refineRegion, "refine_region", Width(), Height()));
        // Refinement stays nullopt unless refine, a band or a region is given. refine=True alone
        // gives 0, and refine=False with refine_band=5 gives 5.
        if (refine || refineBand || !refineRegion.is_none()) refinement = refineBand.value_or(0);
        std::vector<uint8_t> marks = MarkMapFromArray(marksArray, Width(), Height());
        const document::MarkCounts counts = document::CountMarks(marks);
        // Marks holding neither kind raise before the engine runs; one kind alone only warns, and
        // the call goes on.
        if (counts.foreground == 0 && counts.background == 0)
            throw py::value_error(
                "no marks: marks hold no 1 (foreground) and no 2 (background) pixel");
        if (counts.background == 0)
            Warn("only foreground marks: the engine selects every pixel");
        else if (counts.foreground == 0)
            Warn("only background marks: the engine selects no pixel");
        // An empty text from OneRegionWarning means no warning.
        if (const std::string warning = document::OneRegionWarning(Width(), Height(), counts);
            !warning.empty())
            Warn(warning.c_str());

        // Allocated while the interpreter lock is held; filled inside the release block through
        // the raw pointer.
        py::array_t<uint8_t> mask({py::ssize_t(Height()), py::ssize_t(Width())});
        uint8_t* maskValues = mask.mutable_data();
        document::Accepted accepted = document::Accepted::Stale;
        {
            py::gil_scoped_release release;
            const std::lock_guard lock(mutex_);
            // Cleared first, so a computation that fails leaves matte() and the effects refusing
            // instead of using an older selection.
            hasSelection_ = false;
            // Refining is set after the selection is computed, so that only the new selection
            // is refined (setting it refines the selection the document holds).
            document_.SetEdgeRefinement(std::nullopt);
            document_.SetEdgeRegion(std::move(edgeRegion));
            document_.SetForegroundPartsOnly(foregroundPartsOnly);
            // The keyword says whole, the document's setting says split, so the flag is inverted.
            document_.SetSplitMixedRegions(!wholeMixedRegions);
            document_.SetMarks(std::move(marks));
            // Only Accepted::Selection takes the result; every other outcome leaves hasSelection_
            // false.
            accepted = document_.ComputeNow(document::EngineTask::Select);
            if (accepted == document::Accepted::Selection) {
                document_.SetEdgeRefinement(refinement);
                const std::vector<uint8_t> values = document_.SelectionMask();
                std::copy(values.begin(), values.end(), maskValues);
                hasSelection_ = true;
            }
        }
        // Raised after the lock is released and the interpreter lock is held again, as
        // RaiseMemoryError needs.
        if (accepted == document::Accepted::OutOfMemory)
            RaiseMemoryError("the engine ran out of memory while computing the selection");
        // Any other outcome, Stale included, becomes RuntimeError.
        if (accepted != document::Accepted::Selection)
            throw std::runtime_error("the engine's selection was not taken");
        return mask;
    }

    // Needs neither marks nor a selection: the held image is pre-segmented afresh on each call,
    // under the cut-out's lock.
    py::array_t<int32_t> Regions() {
        RequireConstructed();
        std::optional<mirrask::RegionPartition> regions;
        {
            py::gil_scoped_release release;
            const std::lock_guard lock(mutex_);
            const imaging::Bitmap& image = document_.Image();
            regions = mirrask::PreSegment(image.Data(), image.Width(), image.Height());
        }
        if (!regions)
            RaiseMemoryError("the engine could not pre-segment the image (out of memory)");
        const std::span<const int32_t> map(regions->regionMap.data(), regions->regionMap.size());
        // The map holds one int32 per pixel in row order, which PlaneArray copies into a (height,
        // width) array.
        return PlaneArray(map, Width(), Height());
    }

    // If RequireSelection throws inside the block, the lock guard unlocks and the release guard
    // takes the interpreter lock back before pybind11 turns the error into RuntimeError.
    py::array_t<uint8_t> Matte() {
        RequireConstructed();
        std::vector<uint8_t> alpha;
        {
            py::gil_scoped_release release;
            const std::lock_guard lock(mutex_);
            RequireSelection();
            // The alpha is copied out under the lock and turned into an array after the lock is
            // released.
            alpha = document_.Alpha();
        }
        return PlaneArray(std::span<const uint8_t>(alpha), Width(), Height());
    }

    py::array_t<uint8_t> Fill(std::tuple<int, int, int> colour, int opacity, double feather) {
        RequireConstructed();
        // Each component is checked separately, and all of them share the message "colour
        // components".
        const imaging::Rgb rgb{CheckByte(std::get<0>(colour), "colour components"),
                               CheckByte(std::get<1>(colour), "colour components"),
                               CheckByte(std::get<2>(colour), "colour components")};
        // The opacity is checked against its setting's range and then narrowed to a byte for
        // FillEffect.
        return Effect(document::FillEffect{uint8_t(Checked(settings::kOpacity, opacity)),
                                           Checked(settings::kFeather, feather), rgb});
    }

    py::array_t<uint8_t> Blur(double sigma) {
        RequireConstructed();
        return Effect(document::BlurEffect{Checked(settings::kBlurSigma, sigma)});
    }

    py::array_t<uint8_t> Remove(double feather) {
        RequireConstructed();
        return Effect(document::RemoveEffect{Checked(settings::kFeather, feather)});
    }

    py::array_t<uint8_t> Cut(double feather, bool crop) {
        RequireConstructed();
        // The same picture as remove() with the same feather.
        const imaging::Bitmap picture =
            EffectPicture(document::RemoveEffect{Checked(settings::kFeather, feather)});
        if (!crop) return RgbaArray(picture);
        PixelBox box;
        {
            py::gil_scoped_release release;
            // `picture` is this call's own copy, so it is scanned with the interpreter lock
            // released and without the cut-out's lock.
            box = VisibleBox(picture);
        }
        // An empty box gives a (0, 0, 4) array, because the copy loop then runs no rows.
        return RgbaArray(picture, box);
    }

    py::array_t<uint8_t> Composite(const py::object& backgroundArray, std::pair<int, int> at,
                                   double scale, std::optional<int> objectOpacity) {
        RequireConstructed();
        // Opacity stays nullopt unless given.
        document::ObjectPlacement placement{at.first, at.second, Checked(settings::kScale, scale),
                                            std::nullopt};
        if (objectOpacity)
            placement.opacity = uint8_t(Checked(settings::kObjectOpacity, *objectOpacity));
        // Converted while the interpreter lock is held; grey backgrounds are refused by RgbOrRgba.
        imaging::Bitmap background =
            BitmapFromArray(backgroundArray, "background", Channels::RgbOrRgba);

        std::optional<imaging::Bitmap> merged;
        document::PictureSize size;
        {
            py::gil_scoped_release release;
            const std::lock_guard lock(mutex_);
            RequireSelection();
            // The background is moved into the composite model.
            imaging::ImageModel model =
                document_.CompositeModel(std::move(background), placement).model;
            // The merged size is read from the unmerged model, and the layers are merged only when
            // that size is within the limits.
            size = document::MergedCompositeSize(model);
            // quillane-cut's limits for a composite (imaging/image_limits.h).
            if (imaging::WithinImageLimits(size.width, size.height)) {
                model.MergeFirstTwoLayers();
                // Layer 0's bitmap is moved out, and the model is dropped at the end of the block.
                merged = std::move(model.LayerAt(0).bitmap);
            }
        }
        // `merged` is empty here only when the size check failed, because a missing selection has
        // already thrown.
        if (!merged)
            throw py::value_error("the composite would be " + std::to_string(size.width) + " x " +
                                  std::to_string(size.height) +
                                  " pixels, more than a picture may hold; check at and scale");
        return RgbaArray(*merged);
    }

  private:
    // Needs mutex_.
    void RequireSelection() const {
        // The caller holds mutex_, because Select writes hasSelection_ under it.
        if (!hasSelection_) throw std::runtime_error("no selection yet: call select(marks) first");
    }

    // Returns the bitmap by value, so Effect and Cut convert it after both locks are given back.
    imaging::Bitmap EffectPicture(const document::BackgroundEffect& effect) {
        py::gil_scoped_release release;
        const std::lock_guard lock(mutex_);
        RequireSelection();
        return document_.EffectPicture(effect);
    }

    // RgbaArray needs the interpreter lock to allocate, which it holds again once EffectPicture
    // returns.
    py::array_t<uint8_t> Effect(const document::BackgroundEffect& effect) {
        return RgbaArray(EffectPicture(effect));
    }

    // The smallest box holding every pixel that is not fully transparent (empty when none is).
    static PixelBox VisibleBox(const imaging::Bitmap& picture) {
        // The box starts inverted (left and top at the far sides, right and bottom at -1), so the
        // first visible pixel sets all four. Visible pixels at (3, 5) and (7, 2) give left 3, top
        // 2, right 7 and bottom 5, so the box is {3, 2, 5, 4}.
        int left = picture.Width(), top = picture.Height(), right = -1, bottom = -1;
        for (int y = 0; y < picture.Height(); ++y) {
            for (int x = 0; x < picture.Width(); ++x) {
                if (picture.AlphaAt(x, y) == 0) continue;
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
        }
        // No visible pixel leaves right at -1 and gives the empty box.
        if (right < 0) return {};
        return {left, top, right - left + 1, bottom - top + 1};
    }

    // Serialises engine and document work on this cut-out; hasSelection_ is read and written only
    // while it is held.
    std::mutex mutex_;
    document::CutoutDocument document_;
    bool hasSelection_ = false;  // guarded by mutex_
};

}  // namespace quillane_python

// Runs at import: it sets the module's constants, builds the docstrings from the settings rows and
// binds Cutout.
PYBIND11_MODULE(quillane, module) {
    namespace py = pybind11;
    using quillane_python::Cutout;
    using quillane_python::Keyword;
    using quillane_python::SettingsDoc;
    module.doc() = R"(Quillane's cut-out for numpy arrays.

A Cutout holds one image. select(marks) computes the selection that follows the object's edges
from foreground and background marks (refined along the edge when asked); the effects then make
pictures from it. The same image and marks give the same pixels as the window Corvella and the
tool quillane-cut.

Images are (height, width, 3) RGB, (height, width, 4) RGBA or (height, width) grey uint8 arrays,
or objects that expose the array interface (PIL images); pictures come back as (height, width, 4)
uint8 RGBA arrays. Cut-outs may be used in any order and from several threads: the engine's
work is serialised, and the interpreter lock is released while it runs.)";
    module.attr("__version__") = QUILLANE_VERSION;
    // The mark values as plain ints, for building the marks arrays.
    module.attr("FOREGROUND") = int(document::kForegroundMark);
    module.attr("BACKGROUND") = int(document::kBackgroundMark);

    // The settings part of each docstring comes from the same rows that give the keywords and
    // their defaults.
    const std::string selectDoc =
        R"(Computes the selection from the marks and returns it as a (height, width) uint8
mask: 255 selected (the object), 0 not, as quillane-cut --mask writes it.

marks is a (height, width) uint8 array: 1 (FOREGROUND) marks the object, 2 (BACKGROUND) the
background, any other value nothing. The selection becomes the one the effects and matte() use;
refined, every one of them uses the refined selection, its soft alpha and the object's own
colours along the edge, as quillane-cut does with the same settings. Raises ValueError when no
pixel is marked, and warns (RuntimeWarning) when only one kind of mark is given: the engine then
selects every pixel or none.

refine_region (None, or a (height, width) uint8 array, as quillane-cut --refine-region reads its
grey picture) says where the refined edge is soft: 192 and above lets the soft matte decide the
pixel however far from the border (hair, fur), below 64 keeps the refined selection's hard
label, values between leave it to the band around the border; it implies refine.)" +
        SettingsDoc({&settings::kRefine, &settings::kRefineBand, &settings::kForegroundPartsOnly,
                     &settings::kWholeMixedRegions});
    const std::string fillDoc =
        R"(The background filled with colour (red, green, blue, each 0 to 255), as
quillane-cut --fill makes it. Returns a (height, width, 4) RGBA array.)" +
        SettingsDoc({&settings::kOpacity, &settings::kFeather});
    const std::string blurDoc =
        R"(The background blurred by a Gaussian of standard deviation sigma pixels, )" +
        settings::kBlurSigma.Range() +
        R"(. Returns a (height, width, 4) RGBA array, as quillane-cut --blur makes it.)";
    const std::string removeDoc =
        R"(The background removed: transparent and white. Returns a (height, width, 4) RGBA
array; the same picture as cutout(feather).)" +
        SettingsDoc({&settings::kFeather});
    const std::string cutoutDoc =
        R"(The object on transparency: the picture quillane-cut --cutout writes (the
background removed; with a refined selection, soft alpha and the object's own colours), as a
(height, width, 4) RGBA array. With crop=True, only the smallest box holding every pixel that
is not fully transparent (a (0, 0, 4) array when there is none).)" +
        SettingsDoc({&settings::kFeather});
    const std::string compositeDoc =
        R"(The object, cropped to the selection, laid over background (a (height, width, 3
or 4) uint8 RGB or RGBA array) and merged into one picture, as quillane-cut --background makes
it. With nothing selected it is the background alone. Returns an RGBA array of the merged
size.)" +
        SettingsDoc({&settings::kAt, &settings::kScale, &settings::kObjectOpacity});
    // The setting's default is taken as an int and used for both coordinates of the default
    // position.
    const auto atDefault = int(*settings::kAt.defaultValue);

    // Each keyword's name and default is taken from its settings row; boolean defaults are stored
    // as numbers, so nonzero gives True.
    py::class_<Cutout>(module, "Cutout", R"(One image to cut an object out of.

The image is a (height, width, 3) RGB, (height, width, 4) RGBA or (height, width) grey uint8
array (any strides), or an object that exposes one (a PIL image). It is copied: changing the
array afterwards changes nothing here.)")
        .def(py::init<const py::object&>(), py::arg("image"),
             "Opens the image. Raises TypeError for anything but a uint8 array and ValueError "
             "for another shape or an empty image.")
        .def_property_readonly("width", &Cutout::Width, "The image's width in pixels.")
        .def_property_readonly("height", &Cutout::Height, "The image's height in pixels.")
        .def(
            "select", &Cutout::Select, py::arg("marks"),
            Keyword(settings::kRefine) = *settings::kRefine.defaultValue != 0,
            Keyword(settings::kRefineBand) = py::none(), py::arg("refine_region") = py::none(),
            Keyword(settings::kForegroundPartsOnly) =
                *settings::kForegroundPartsOnly.defaultValue != 0,
            Keyword(settings::kWholeMixedRegions) = *settings::kWholeMixedRegions.defaultValue != 0,
            selectDoc.c_str())
        .def("regions", &Cutout::Regions,
             R"(The engine's pre-segmentation: a (height, width) int32 array holding each
pixel's region index, from 0 to the number of regions - 1, as quillane-cut --region-map
writes it. Needs no marks.)")
        .def("matte", &Cutout::Matte,
             R"(The object's 8-bit alpha as a (height, width) uint8 array, as quillane-cut
--matte writes it: soft along the border when the selection is refined, else the same as the
mask select() returned.)")
        .def("fill", &Cutout::Fill, py::arg("colour") = std::tuple<int, int, int>{255, 255, 255},
             Keyword(settings::kOpacity) = int(*settings::kOpacity.defaultValue),
             Keyword(settings::kFeather) = *settings::kFeather.defaultValue, fillDoc.c_str())
        .def("blur", &Cutout::Blur, py::arg("sigma"), blurDoc.c_str())
        .def("remove", &Cutout::Remove,
             Keyword(settings::kFeather) = *settings::kFeather.defaultValue, removeDoc.c_str())
        .def("cutout", &Cutout::Cut, Keyword(settings::kFeather) = *settings::kFeather.defaultValue,
             py::arg("crop") = false, cutoutDoc.c_str())
        .def("composite", &Cutout::Composite, py::arg("background"),
             Keyword(settings::kAt) = std::pair<int, int>{atDefault, atDefault},
             Keyword(settings::kScale) = *settings::kScale.defaultValue,
             Keyword(settings::kObjectOpacity) = py::none(), compositeDoc.c_str())
        .def("__repr__", [](const Cutout& cutout) {
            // Checked first, because Width and Height would raise TypeError on a Cutout made
            // without __init__.
            if (!cutout.Constructed()) return std::string("<quillane.Cutout, not opened>");
            return "<quillane.Cutout " + std::to_string(cutout.Width()) + " x " +
                   std::to_string(cutout.Height()) + ">";
        });
}
