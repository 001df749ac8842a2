// Every setting of the cut-out's outputs, declared once: its name, type, range, default, help
// text and the outputs it changes. quillane-cut's parser, its --help (and so its manual page) and
// the Python module's keyword arguments, defaults, range checks and docstrings are all made from
// these rows, so adding a setting means adding a row here and using it where it acts.
//
// A row's name is the tool's option without its dashes ("opacity" is --opacity) and, with '_' for
// '-', the module's keyword ("object-opacity" is object_opacity). No Qt.
#ifndef QUILLANE_SETTINGS_SETTINGS_H
#define QUILLANE_SETTINGS_SETTINGS_H

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "document/background_effect.h"
#include "refine/refine_edge.h"

namespace settings {

// The outputs a setting changes, one bit each.
enum Output : unsigned {
    kMask = 1u << 0,
    kMatte = 1u << 1,
    kCutout = 1u << 2,  // also the module's remove(), the same picture
    kFill = 1u << 3,
    kBlur = 1u << 4,
    kBackground = 1u << 5,
    kFiles = 1u << 6,  // how files are written: the tool alone
    kSelectionOutputs = kMask | kMatte | kCutout | kFill | kBlur | kBackground,
};

enum class Type {
    Whole,     // an integer in [low, high]
    Real,      // a finite number in [low, high], or (low, high] when lowExcluded
    Flag,      // on when given
    Position,  // two integers X,Y, each in [low, high]
};

struct Setting {
    std::string_view name;
    Type type;
    std::string_view valueName;  // how --help names the value: "--opacity A"
    double low = 0.0;
    double high = 0.0;
    bool lowExcluded = false;
    // The value when the setting is not given; nullopt where the absence means something of its
    // own (said by defaultText).
    std::optional<double> defaultValue;
    std::string_view defaultText;  // shown as "(default ...)"
    std::string_view kind;         // what a value is, for messages: "a feather radius"
    std::string_view unit;         // after the range in messages: " pixels"
    std::string_view help;
    unsigned outputs = 0;

    std::string Option() const { return "--" + std::string(name); }
    std::string Keyword() const;
    bool Accepts(double value) const;
    // "from 0 to 100 pixels", "above 0 and at most 100": the range, for messages.
    std::string Range() const;
    // "a feather radius from 0 to 100 pixels": what a valid value is, for messages.
    std::string Expected() const;
    // The help text with its default, as one paragraph.
    std::string Description() const;
};

inline constexpr double kMaxCoordinate = 1'000'000'000;

// clang-format off
inline constexpr Setting kOpacity{
    "opacity", Type::Whole, "A", 0, 255, false, 255, "255", "a whole number", "",
    "alpha of the filled background, 0 to 255", kFill};
inline constexpr Setting kFeather{
    "feather", Type::Real, "R", 0, 100, false, 2, "2", "a feather radius", " pixels",
    "feather radius in pixels of the filled background's border and of the cut-out's edge; "
    "not used when the edge is refined", kFill | kCutout};
inline constexpr Setting kAt{
    "at", Type::Position, "X,Y", -kMaxCoordinate, kMaxCoordinate, false, 0, "0,0",
    "a position X,Y (whole numbers)", "",
    "top-left corner of the object on the background", kBackground};
inline constexpr Setting kScale{
    "scale", Type::Real, "F", 0, 100, true, 1, "1", "a scale", "",
    "object size on the background, aspect kept", kBackground};
inline constexpr Setting kObjectOpacity{
    "object-opacity", Type::Whole, "A", 0, 255, false, std::nullopt, "opaque", "a whole number",
    "", "alpha of the object on the background, 0 to 255", kBackground};
inline constexpr Setting kQuality{
    "quality", Type::Whole, "Q", 0, 100, false, std::nullopt, "75", "a whole number", "",
    "quality of JPEG and WebP outputs, 0 (smallest file) to 100", kFiles};
inline constexpr Setting kRefine{
    "refine", Type::Flag, "", 0, 0, false, 0, "off", "", "",
    "refine the selection's edge: its border decided again pixel by pixel near the picture's "
    "edges, a soft alpha along it and the object's own colours there; every output then uses "
    "them (the cut-out with soft alpha, the fill, blur and background blended by it, the mask "
    "the refined selection; feather is not used)", kSelectionOutputs};
inline constexpr Setting kRefineBand{
    "refine-band", Type::Whole, "N", refine::kMinBandWidth, refine::kMaxBandWidth, false,
    std::nullopt, "one pixel per 400 of the picture's longer side, 4 to 32", "a band width",
    " pixels", "refine within N pixels of the border, 1 to 64; implies refine",
    kSelectionOutputs};
inline constexpr Setting kForegroundPartsOnly{
    "foreground-parts-only", Type::Flag, "", 0, 0, false, 0, "off", "", "",
    "keep only the parts of the selection that hold a foreground mark (parts of 4-connected "
    "pixels): parts that no foreground mark reaches, chosen by their colour alone, are dropped",
    kSelectionOutputs};
inline constexpr Setting kWholeMixedRegions{
    "whole-mixed-regions", Type::Flag, "", 0, 0, false, 0, "off", "", "",
    "take a pre-segmentation region that holds both foreground and background marks whole, as "
    "the engine's region cut labels it (every unmarked pixel of it selected), instead of "
    "deciding its unmarked pixels one by one by a pixel-level cut",
    kSelectionOutputs};
// clang-format on

// The settings in the order --help lists them.
inline constexpr std::array<const Setting*, 10> kSettings{&kOpacity,
                                                          &kFeather,
                                                          &kAt,
                                                          &kScale,
                                                          &kObjectOpacity,
                                                          &kQuality,
                                                          &kRefine,
                                                          &kRefineBand,
                                                          &kForegroundPartsOnly,
                                                          &kWholeMixedRegions};

// The strength of a blur, a value of the blur output itself rather than a setting of its own.
inline constexpr Setting kBlurSigma{
    "sigma",
    Type::Real,
    "SIGMA",
    0,
    100,
    true,
    std::nullopt,
    "",
    "a blur strength",
    "",
    "standard deviation in pixels of the Gaussian that blurs the background",
    kBlur};

// How quillane-cut and the Python module run the effects: where the window's effects would turn
// on the object itself (every pixel selected, so no background) they leave the picture alone,
// and with nothing selected the composite is the background alone.
inline constexpr document::EffectPolicy kToolEffectPolicy{.leaveImageWhenAllSelected = true,
                                                          .bareBackgroundWithoutObject = true};

// The words of `text` in lines that end by column `width` (a longer word alone on its line): the
// first line goes on from column `indent`, every further one starts with `indent` spaces.
std::string Wrap(std::string_view text, size_t width, size_t indent);

}  // namespace settings

#endif  // QUILLANE_SETTINGS_SETTINGS_H
