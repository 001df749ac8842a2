/*
 * Builds the benchmark inputs without data files: a photo-like picture painted from integer hashes
 * and smooth value noise, with fourteen hashed shapes and a fixed central ellipse on top, and
 * marks painted as square-brush polylines, 1 for foreground and 2 for background, around that same
 * ellipse. Hash is the only source of variation, keyed by coordinates and a seed, so every value
 * depends only on the arguments. LoadPhoto turns a file read by Qt into the same tightly packed
 * blue-green-red layout, when built with Qt. GenerateUserSequence reuses the stroke painters and
 * ends with GenerateStrokeMarks.
 */
#include "bench_inputs.h"

#include <algorithm>
#include <cstdlib>

#ifdef QUILLANE_BENCH_WITH_QT
#include <QImage>
#include <QString>
#endif

namespace quillane::bench {

namespace {

// Mixes both coordinates and the seed into one 32-bit value with multiplies, xors and shifts in
// wrapping unsigned arithmetic; callers get separate streams by passing a field number or an
// offset seed as one input.
uint32_t Hash(uint32_t x, uint32_t y, uint32_t seed) {
    uint32_t h = x * 0x8DA6B343u ^ y * 0xD8163841u ^ seed * 0xCB1AB31Fu;
    h ^= h >> 16;
    h *= 0x7FEB352Du;
    h ^= h >> 15;
    h *= 0x846CA68Bu;
    h ^= h >> 16;
    return h;
}

// Keeps the top 24 bits and scales them by 2^-24, a float in [0, 1) held exactly: 0 for any h
// below 256, just under 1 for the largest h.
float Unit(uint32_t h) {
    return float(h >> 8) * (1.0f / 16777216.0f);
}

// Smoothstep: 0 at 0, 1 at 1, flat at both ends so the noise shows no creases on lattice lines;
// 0.5 gives 0.5 * 0.5 * 2 = 0.5.
float Smooth(float t) {
    return t * t * (3.0f - 2.0f * t);
}

// Value noise in [0, 1): hashed values on a lattice of the given cell size, blended smoothly.
float ValueNoise(int32_t x, int32_t y, int32_t cell, uint32_t seed) {
    // Integer division finds the cell; it truncates toward zero, which equals flooring only for
    // the non-negative coordinates passed here. For x = 10 and cell = 4, cx = 2 and the offset 2 /
    // 4 = 0.5 smooths to 0.5, halfway between columns 2 and 3.
    const int32_t cx = x / cell, cy = y / cell;
    const float fx = Smooth(float(x - cx * cell) / float(cell));
    const float fy = Smooth(float(y - cy * cell) / float(cell));
    const float a = Unit(Hash(cx, cy, seed)), b = Unit(Hash(cx + 1, cy, seed));
    const float c = Unit(Hash(cx, cy + 1, seed)), d = Unit(Hash(cx + 1, cy + 1, seed));
    const float top = a + (b - a) * fx, bottom = c + (d - c) * fx;
    return top + (bottom - top) * fy;
}

// Triangle wave of the given period in [0, 1].
float Triangle(int32_t t, int32_t period) {
    // The double modulo keeps m non-negative for negative t. The wave is 1 at m = 0, 0 at m =
    // period / 2: with period 6, t = 0 gives 1, t = 3 gives 0, and t = -1 gives m = 5, so 4 / 6.
    const int32_t m = ((t % period) + period) % period;
    return float(std::abs(2 * m - period)) / float(period);
}

// One object painted over the background: centre and half-axes in pixels, a flat colour in the
// pixel bytes' order (blue, green, red), and stripes or speckle as texture.
struct Shape {
    bool ellipse;
    float cx, cy, rx, ry;
    float colour[3];
    int32_t stripePeriod;  // 0: speckled texture instead of stripes
    uint32_t seed;

    bool Contains(int32_t x, int32_t y) const {
        // Tests the pixel centre (x + 0.5, y + 0.5) in coordinates scaled by the half-axes: within
        // the unit circle for an ellipse, the unit square otherwise.
        const float dx = (float(x) + 0.5f - cx) / rx, dy = (float(y) + 0.5f - cy) / ry;
        return ellipse ? dx * dx + dy * dy <= 1.0f : std::abs(dx) <= 1.0f && std::abs(dy) <= 1.0f;
    }
    // Texture and shading in [-1, 1] at a point inside the shape.
    float Pattern(int32_t x, int32_t y) const {
        // Shading runs from about -0.5 at the top edge to +0.5 at the bottom; the texture, stripes
        // along the diagonals x + y / 2 or value noise on a 4-pixel lattice, is mapped to [-1, 1]
        // and added at half strength before clamping.
        const float shade = (float(y) - cy) / ry * 0.5f;
        const float texture = stripePeriod > 0 ? Triangle(x + y / 2, stripePeriod) * 2.0f - 1.0f
                                               : ValueNoise(x, y, 4, seed) * 2.0f - 1.0f;
        return std::clamp(shade + 0.5f * texture, -1.0f, 1.0f);
    }
};

}  // namespace

BenchImage GeneratePhotoLike(std::string name, int32_t width, int32_t height, uint32_t seed) {
    BenchImage image{std::move(name), width, height, {}};
    image.pixels.resize(size_t(image.PixelCount()) * 3);
    const float w = float(width), h = float(height), scale = float(std::min(width, height));

    std::vector<Shape> shapes;
    // Each property reads its own hash stream: the shape index is the first coordinate and a field
    // number the second.
    for (uint32_t k = 0; k < 14; ++k) {
        Shape s{};
        s.ellipse = Hash(k, 1, seed) % 2 == 0;
        s.cx = Unit(Hash(k, 2, seed)) * w;
        s.cy = Unit(Hash(k, 3, seed)) * h;
        // Half-axes of 4 % to 16 % of the shorter side: 34.56 to 138.24 pixels on 1152 x 864.
        s.rx = (0.04f + 0.12f * Unit(Hash(k, 4, seed))) * scale;
        s.ry = (0.04f + 0.12f * Unit(Hash(k, 5, seed))) * scale;
        for (int c = 0; c < 3; ++c)
            s.colour[c] = 30.0f + 200.0f * Unit(Hash(k, 6 + c, seed));
        // One shape in three (hash divisible by 3) is speckled, period 0; the rest get stripes
        // with a period of 6 to 25 pixels.
        s.stripePeriod = Hash(k, 9, seed) % 3 == 0 ? 0 : 6 + int32_t(Hash(k, 10, seed) % 20);
        s.seed = Hash(k, 11, seed);
        shapes.push_back(s);
    }
    // The object the stroke marks are painted on, drawn last, in the middle.
    shapes.push_back({true, w / 2, h / 2, 0.22f * w, 0.28f * h, {60, 70, 190}, 0, seed ^ 0x5151u});

    // Blotch lattice of a sixth of the shorter side, never below 8: 144 pixels for 1152 x 864.
    const int32_t coarseCell = std::max(8, int32_t(scale / 6));
    for (int32_t y = 0; y < height; ++y) {
        const float t = float(y) / h;
        for (int32_t x = 0; x < width; ++x) {
            // Sky to ground, with large soft blotches and a grassy texture.
            const float blotch = ValueNoise(x, y, coarseCell, seed) - 0.5f;
            const float grass = ValueNoise(x, y, 8, seed + 1) - 0.5f;
            float colour[3] = {200.0f - 120.0f * t, 170.0f - 60.0f * t, 120.0f - 30.0f * t};
            for (int c = 0; c < 3; ++c)
                colour[c] += 60.0f * blotch + (18.0f + 8.0f * c) * grass * t;
            // Every containing shape overwrites the colour in list order, so the last wins where
            // shapes overlap and the central object, pushed last, is on top.
            for (const Shape& s : shapes) {
                if (!s.Contains(x, y)) continue;
                const float pattern = s.Pattern(x, y);
                for (int c = 0; c < 3; ++c)
                    colour[c] = s.colour[c] + 35.0f * pattern;
            }
            uint8_t* out = image.pixels.data() + 3 * (size_t(y) * width + x);
            // One hash gives all three jitters: channel c takes the hash shifted by 8c bits, mod
            // 5, minus 2, so -2 .. 2.
            const uint32_t noise = Hash(x, y, seed + 2);
            for (int c = 0; c < 3; ++c) {
                const int32_t jitter = int32_t((noise >> (8 * c)) % 5) - 2;
                // The cast truncates toward zero before the jitter is added; the clamp keeps
                // colours pushed outside 0 .. 255 by the terms above in range.
                out[c] = uint8_t(std::clamp(int32_t(colour[c]) + jitter, 0, 255));
            }
        }
    }
    return image;
}

std::optional<BenchImage> LoadPhoto(const std::string& name, const std::string& path) {
#ifdef QUILLANE_BENCH_WITH_QT
    QImage image(QString::fromStdString(path));
    if (image.isNull()) return std::nullopt;
    // Three bytes per pixel in blue, green, red order; QImage pads each row to a multiple of 4
    // bytes, so rows are copied one by one without the padding.
    image = image.convertToFormat(QImage::Format_BGR888);
    BenchImage result{name, image.width(), image.height(), {}};
    result.pixels.resize(size_t(result.PixelCount()) * 3);
    const size_t rowBytes = size_t(result.width) * 3;
    for (int32_t y = 0; y < result.height; ++y)
        std::copy_n(image.constScanLine(y), rowBytes, result.pixels.data() + y * rowBytes);
    return result;
#else
    (void)name;
    (void)path;
    return std::nullopt;
#endif
}

namespace {

struct Point {
    float x, y;
};

// A straight segment painted with a square brush centred on every step.
void PaintSegment(std::vector<uint8_t>& marks, int32_t width, int32_t height, Point a, Point b,
                  int32_t brush, uint8_t mark) {
    const float dx = b.x - a.x, dy = b.y - a.y;
    // One step per pixel along the longer axis, at least 1, so brush centres are at most a pixel
    // apart and a zero-length segment still paints once.
    const int32_t steps = std::max(1, int32_t(std::max(std::abs(dx), std::abs(dy))));
    // The square covers x - half .. x - half + brush - 1: x - 2 .. x + 1 for brush 4, x - 1 .. x +
    // 1 for brush 3; it is clipped to the picture and overwrites earlier marks.
    const int32_t half = brush / 2;
    for (int32_t s = 0; s <= steps; ++s) {
        const int32_t x = int32_t(a.x + dx * float(s) / float(steps));
        const int32_t y = int32_t(a.y + dy * float(s) / float(steps));
        for (int32_t yy = std::max(0, y - half); yy < std::min(height, y - half + brush); ++yy) {
            for (int32_t xx = std::max(0, x - half); xx < std::min(width, x - half + brush); ++xx)
                marks[size_t(yy) * width + xx] = mark;
        }
    }
}

void PaintPolyline(std::vector<uint8_t>& marks, int32_t width, int32_t height,
                   const std::vector<Point>& points, int32_t brush, uint8_t mark) {
    // Joins consecutive points; fewer than two points paint nothing.
    for (size_t k = 1; k < points.size(); ++k)
        PaintSegment(marks, width, height, points[k - 1], points[k], brush, mark);
}

}  // namespace

std::vector<uint8_t> GenerateStrokeMarks(int32_t width, int32_t height) {
    std::vector<uint8_t> marks(size_t(width) * height, 0);
    const float w = float(width), h = float(height);
    const float cx = w / 2, cy = h / 2, rx = 0.22f * w, ry = 0.28f * h;
    // The shorter side / 250, at least 2: 3 pixels on 1152 x 864, 16 on 6000 x 4000.
    const int32_t brush = std::max(2, std::min(width, height) / 250);

    // Background first, so that foreground strokes win where they would meet.
    const float left = std::max(0.04f * w, cx - 1.5f * rx),
                right = std::min(0.96f * w, cx + 1.5f * rx);
    const float top = std::max(0.04f * h, cy - 1.35f * ry),
                bottom = std::min(0.96f * h, cy + 1.35f * ry);
    // The background loop: a slightly skewed quadrilateral reaching 1.5 half-axes sideways and
    // 1.35 vertically from the centre, kept 4 % inside each border, closed by returning to its
    // first point.
    PaintPolyline(marks, width, height,
                  {{left, top},
                   {right, top + 0.02f * h},
                   {right, bottom},
                   {left + 0.03f * w, bottom},
                   {left, top}},
                  brush, 2);
    PaintPolyline(marks, width, height, {{0.02f * w, 0.9f * h}, {0.15f * w, 0.97f * h}}, brush, 2);
    PaintPolyline(marks, width, height, {{0.85f * w, 0.03f * h}, {0.98f * w, 0.12f * h}}, brush, 2);

    // Three foreground zig-zags, at the centre row and 0.35 ry above and below it; five points 0.3
    // rx apart span ±0.6 rx, alternating 0.08 ry up and down, inside the central ellipse.
    for (int k = -1; k <= 1; ++k) {
        const float y = cy + float(k) * 0.35f * ry;
        std::vector<Point> zigzag;
        for (int s = 0; s <= 4; ++s) {
            zigzag.push_back(
                {cx - 0.6f * rx + float(s) * 0.3f * rx, y + (s % 2 == 0 ? -0.08f : 0.08f) * ry});
        }
        PaintPolyline(marks, width, height, zigzag, brush, 1);
    }
    return marks;
}

// Each step is a whole mark bitmap: later steps copy an earlier one and paint more, and the undo
// steps reuse earlier bitmaps, so undo equals extend and undo_again equals first byte for byte.
// Centre, half-axes and brush match GenerateStrokeMarks.
std::vector<MarkSequenceStep> GenerateUserSequence(int32_t width, int32_t height) {
    const float w = float(width), h = float(height);
    const float cx = w / 2, cy = h / 2, rx = 0.22f * w, ry = 0.28f * h;
    const int32_t brush = std::max(2, std::min(width, height) / 250);
    std::vector<uint8_t> first(size_t(width) * height, 0);
    // A background stroke just above the ellipse, from 1.4 half-axes left of the centre to 1.4
    // right, at 1.3 and 1.25 ry above it.
    PaintPolyline(first, width, height,
                  {{cx - 1.4f * rx, cy - 1.3f * ry}, {cx + 1.4f * rx, cy - 1.25f * ry}}, brush, 2);
    // A short foreground stroke from left of the centre to just below it; the extension below
    // starts at its end point.
    PaintPolyline(first, width, height, {{cx - 0.5f * rx, cy}, {cx, cy + 0.1f * ry}}, brush, 1);
    std::vector<uint8_t> extended = first;
    PaintPolyline(
        extended, width, height,
        {{cx, cy + 0.1f * ry}, {cx + 0.5f * rx, cy - 0.1f * ry}, {cx + 0.3f * rx, cy + 0.4f * ry}},
        brush, 1);
    std::vector<uint8_t> added = extended;
    PaintPolyline(added, width, height, {{0.9f * w, 0.92f * h}, {0.97f * w, 0.95f * h}}, brush, 2);
    return {{"first", first},      {"extend", extended},
            {"add", added},        {"undo", extended},
            {"undo_again", first}, {"dense", GenerateStrokeMarks(width, height)}};
}

}  // namespace quillane::bench
