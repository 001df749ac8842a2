// What the document makes of the region cut's selection: regions holding both kinds of marks
// decided by their pixels (checked against an independent minimum cut of the same energy), every
// other pixel exactly the engine's, and the option that keeps only the parts a foreground mark
// reaches.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <queue>
#include <random>
#include <set>
#include <vector>

#include "document/cutout_document.h"
#include "document/selection_rules.h"
#include "document_test_images.h"
#include "presegmentation.h"
#include "refine/pixel_cut.h"

namespace document {
namespace {

using document_testing::AskEngineDirectly;

// ---- Small pictures ----

// Flat patches (rectangles and discs of random colours on a random background) with a little
// noise: the watershed makes a few large regions of them, so random strokes often put both kinds
// of marks into one.
imaging::Bitmap PatchPicture(int width, int height, std::mt19937& random) {
    // Colours are drawn per channel from 0 to 255; the noise adds -2 to 2 to each byte after all
    // painting.
    std::uniform_int_distribution<int> colour(0, 255), noise(-2, 2);
    std::vector<uint8_t> base(size_t(width) * size_t(height) * 3);
    // Paints one random colour, stored blue, green, red, on every pixel the predicate accepts;
    // later shapes overwrite earlier ones.
    const auto paint = [&](auto inside) {
        const int b = colour(random), g = colour(random), r = colour(random);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                if (inside(x, y)) {
                    uint8_t* pixel = base.data() + 3 * (size_t(y) * size_t(width) + size_t(x));
                    pixel[0] = uint8_t(b), pixel[1] = uint8_t(g), pixel[2] = uint8_t(r);
                }
    };
    // The background fills the whole picture first.
    paint([](int, int) { return true; });
    std::uniform_int_distribution<int> shapes(2, 5);
    for (int s = shapes(random); s > 0; --s) {
        // Half-sizes run from 3 to a third of the width, with 4 as the floor of the upper end:
        // width 24 gives 3 to 8.
        std::uniform_int_distribution<int> px(0, width - 1), py(0, height - 1),
            size(3, std::max(4, width / 3));
        const int cx = px(random), cy = py(random), rx = size(random), ry = size(random);
        // A coin flip chooses an axis-aligned rectangle with half-sizes rx and ry or an ellipse
        // with those radii; rx and ry are at least 3, so the division below is never by zero.
        if (random() % 2 == 0) {
            paint([&](int x, int y) { return std::abs(x - cx) <= rx && std::abs(y - cy) <= ry; });
        } else {
            paint([&](int x, int y) {
                const double dx = double(x - cx) / rx, dy = double(y - cy) / ry;
                return dx * dx + dy * dy <= 1.0;
            });
        }
    }
    imaging::Bitmap bitmap(width, height);
    // Clamping keeps bytes near 0 or 255 in range after the noise.
    for (size_t i = 0; i < base.size(); ++i)
        bitmap.Data()[i] = uint8_t(std::clamp(int(base[i]) + noise(random), 0, 255));
    return bitmap;
}

// A few random strokes (straight, 1 to 3 pixels wide), 1 to maxStrokes of each kind.
std::vector<uint8_t> RandomStrokes(int width, int height, std::mt19937& random,
                                   int maxStrokes = 4) {
    std::vector<uint8_t> marks(size_t(width) * size_t(height), kNoMark);
    // half picks a square brush of side 2h+1, that is 1 or 3; count gives the number of strokes of
    // each kind.
    std::uniform_int_distribution<int> px(0, width - 1), py(0, height - 1), half(0, 1),
        count(1, maxStrokes);
    // Background strokes are drawn after foreground ones and overwrite them where they cross.
    for (const uint8_t mark : {kForegroundMark, kBackgroundMark}) {
        for (int s = count(random); s > 0; --s) {
            const int x0 = px(random), y0 = py(random), x1 = px(random), y1 = py(random);
            const int h = half(random);
            // One sample per pixel of the longer span; positions come from integer division, so
            // they are truncated toward the start point.
            const int steps = std::max(std::abs(x1 - x0), std::abs(y1 - y0)) + 1;
            for (int k = 0; k < steps; ++k) {
                const int x = x0 + (x1 - x0) * k / steps, y = y0 + (y1 - y0) * k / steps;
                for (int dy = -h; dy <= h; ++dy)
                    for (int dx = -h; dx <= h; ++dx) {
                        const int mx = x + dx, my = y + dy;
                        // Brush pixels outside the picture are dropped.
                        if (mx >= 0 && my >= 0 && mx < width && my < height)
                            marks[size_t(my) * size_t(width) + size_t(mx)] = mark;
                    }
            }
        }
    }
    return marks;
}

// ---- An independent minimum cut (Dinic's algorithm, in double) ----

class ReferenceMinCut {
  public:
    // Nodes 0 to nodes-1 are the problem's, followed by the source and the sink; first_ holds each
    // node's newest arc, -1 for none.
    explicit ReferenceMinCut(int nodes)
        : first_(size_t(nodes) + 2, -1), source_(nodes), sink_(nodes + 1) {}
    // Arcs are stored in pairs, the forward one at an even index and its reverse right after, so a
    // ^ 1 finds the partner; each arc is pushed to the front of its tail's list.
    void AddEdge(int a, int b, double forward, double backward) {
        arcs_.push_back({b, first_[size_t(a)], forward});
        first_[size_t(a)] = int(arcs_.size()) - 1;
        arcs_.push_back({a, first_[size_t(b)], backward});
        first_[size_t(b)] = int(arcs_.size()) - 1;
    }
    // Cost `selected` for label 1, `unselected` for label 0: the sink side is label 1.
    void AddCosts(int node, double selected, double unselected) {
        // A node left on the source side pays unselected through its sink arc, and one on the sink
        // side pays selected through its source arc, matching label 1 for the sink side.
        AddEdge(source_, node, selected, 0.0);
        AddEdge(node, sink_, unselected, 0.0);
    }
    // Labels after the max flow: 1 for the nodes the source cannot reach.
    std::vector<uint8_t> Solve() {
        // Dinic phases: Levels builds the level graph by breadth-first search, and pushes along it
        // repeat until none gets through; next_ restarts each node's arc pointer every phase.
        while (Levels()) {
            next_ = first_;
            while (Push(source_, std::numeric_limits<double>::infinity()) > 0.0) {
            }
        }
        // The last Levels call failed to reach the sink, so level_ then marks the source side of a
        // minimum cut.
        std::vector<uint8_t> labels(static_cast<size_t>(source_));
        for (int node = 0; node < source_; ++node)
            labels[size_t(node)] = level_[size_t(node)] < 0 ? 1 : 0;
        return labels;
    }

  private:
    // head is the node the arc enters, next the following arc out of the same node, and residual
    // the capacity left.
    struct Arc {
        int head, next;
        double residual;
    };
    bool Levels() {
        level_.assign(first_.size(), -1);
        std::queue<int> queue;
        level_[size_t(source_)] = 0;
        queue.push(source_);
        while (!queue.empty()) {
            const int node = queue.front();
            queue.pop();
            for (int a = first_[size_t(node)]; a >= 0; a = arcs_[size_t(a)].next) {
                const Arc& arc = arcs_[size_t(a)];
                // Residuals at or below 1e-12 count as saturated, so rounding leftovers of double
                // subtraction do not keep paths open.
                if (arc.residual > 1e-12 && level_[size_t(arc.head)] < 0) {
                    level_[size_t(arc.head)] = level_[size_t(node)] + 1;
                    queue.push(arc.head);
                }
            }
        }
        return level_[size_t(sink_)] >= 0;
    }
    double Push(int node, double limit) {
        if (node == sink_) return limit;
        // a is a reference into next_, so an arc that yields no flow is skipped for the rest of
        // the phase; each call returns after one augmenting path.
        for (int& a = next_[size_t(node)]; a >= 0; a = arcs_[size_t(a)].next) {
            Arc& arc = arcs_[size_t(a)];
            if (arc.residual <= 1e-12 || level_[size_t(arc.head)] != level_[size_t(node)] + 1)
                continue;
            const double pushed = Push(arc.head, std::min(limit, arc.residual));
            if (pushed > 0.0) {
                arc.residual -= pushed;
                arcs_[size_t(a ^ 1)].residual += pushed;
                return pushed;
            }
        }
        return 0.0;
    }
    std::vector<Arc> arcs_;
    std::vector<int> first_, next_, level_;
    int source_, sink_;
};

// ---- The energy the split minimises, written out from its description ----

struct SplitProblem {
    // The unmarked pixels of mixed regions, the only pixels the split may change; costs has one
    // entry per node in the same order, and beta is the contrast over the regions' boxes.
    std::vector<uint32_t> nodes;  // increasing
    std::vector<refine::ColourCosts> costs;
    float beta = 0.0f;
};

// The regions holding both kinds of marks, by definition.
std::vector<uint8_t> MixedRegionsByDefinition(const std::vector<uint8_t>& marks,
                                              const mirrask::RegionPartition& regions) {
    // Bit 1 records a foreground mark in the region and bit 2 a background mark; only regions with
    // both, value 3, become 1.
    std::vector<uint8_t> kinds(size_t(regions.regionCount), 0);
    for (size_t p = 0; p < marks.size(); ++p) {
        if (marks[p] == kForegroundMark) kinds[size_t(regions.regionMap[p])] |= 1;
        if (marks[p] == kBackgroundMark) kinds[size_t(regions.regionMap[p])] |= 2;
    }
    for (uint8_t& kind : kinds)
        kind = kind == 3 ? 1 : 0;
    return kinds;
}

// For each mixed region, colour histograms are taken from its bounding box grown by
// kMixedRegionMargin; its unmarked pixels then get the costs of those two histograms.
SplitProblem ProblemOf(const imaging::Bitmap& image, const std::vector<uint8_t>& marks,
                       const mirrask::RegionPartition& regions,
                       const std::vector<uint8_t>& engineSelection,
                       const std::vector<uint8_t>& mixed) {
    const int width = image.Width(), height = image.Height();
    const refine::Picture picture{image.Bytes(), width, height};
    SplitProblem problem;
    std::vector<refine::ColourCosts> costOf(marks.size());
    std::vector<uint32_t> boxes;
    for (int32_t region = 0; region < regions.regionCount; ++region) {
        if (mixed[size_t(region)] == 0) continue;
        // The region's bounding box; a mixed region holds marked pixels, so right and bottom are
        // always set.
        int left = width, right = -1, top = height, bottom = -1;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                if (regions.regionMap[size_t(y) * size_t(width) + size_t(x)] == region) {
                    left = std::min(left, x), right = std::max(right, x);
                    top = std::min(top, y), bottom = std::max(bottom, y);
                }
        refine::ColourHistogram object, background;
        for (int y = std::max(0, top - kMixedRegionMargin);
             y <= std::min(height - 1, bottom + kMixedRegionMargin); ++y) {
            for (int x = std::max(0, left - kMixedRegionMargin);
                 x <= std::min(width - 1, right + kMixedRegionMargin); ++x) {
                const size_t p = size_t(y) * size_t(width) + size_t(x);
                // Every box pixel is collected for the contrast, and overlapping boxes add a pixel
                // more than once.
                boxes.push_back(uint32_t(p));
                // Marked pixels count by their mark and pixels of unmixed regions by the engine's
                // label; unmarked pixels of mixed regions keep a negative side and feed neither
                // histogram.
                int side = refine::MarkedLabel(marks[p]);
                if (mixed[size_t(regions.regionMap[p])] == 0) side = engineSelection[p];
                if (side == 1) object.Add(picture.At(p));
                if (side == 0) background.Add(picture.At(p));
            }
        }
        for (size_t p = 0; p < marks.size(); ++p) {
            if (regions.regionMap[p] != region || refine::MarkedLabel(marks[p]) >= 0) continue;
            problem.nodes.push_back(uint32_t(p));
            costOf[p] = {object.Cost(picture.At(p)), background.Cost(picture.At(p))};
        }
    }
    // Nodes come region by region, so they are sorted into pixel order and the costs reordered to
    // match.
    std::sort(problem.nodes.begin(), problem.nodes.end());
    for (const uint32_t p : problem.nodes)
        problem.costs.push_back(costOf[p]);
    problem.beta = refine::ContrastOf(picture, boxes);
    return problem;
}

// The energy of `labels` (1 or 0 per pixel), up to the pairs of fixed pixels, which never change.
double Energy(const imaging::Bitmap& image, const SplitProblem& problem,
              const std::vector<uint8_t>& labels) {
    const int width = image.Width(), height = image.Height();
    // isNode tells nodes from fixed pixels, whose labels count only where they differ from a
    // node's.
    std::vector<uint8_t> isNode(labels.size(), 0);
    for (const uint32_t p : problem.nodes)
        isNode[p] = 1;
    double energy = 0.0;
    for (size_t i = 0; i < problem.nodes.size(); ++i) {
        const uint32_t p = problem.nodes[i];
        // Each node pays its cost for the label it has, plus the pair weight to every neighbour in
        // kNeighbourSteps, inside the picture, whose label differs.
        energy += labels[p] == 1 ? problem.costs[i].selected : problem.costs[i].unselected;
        const int x = int(p % uint32_t(width)), y = int(p / uint32_t(width));
        for (const refine::NeighbourStep& step : refine::kNeighbourSteps) {
            const int nx = x + step.dx, ny = y + step.dy;
            if (nx < 0 || ny < 0 || nx >= width || ny >= height) continue;
            const size_t q = size_t(ny) * size_t(width) + size_t(nx);
            if (isNode[q] != 0 && q < p) continue;  // each pair of nodes once
            if (labels[p] != labels[q])
                energy += refine::PairWeight(problem.beta, image.Bytes().data() + 3 * p,
                                             image.Bytes().data() + 3 * q, step.inverseLength);
        }
    }
    return energy;
}

// The labels minimising the energy, by the reference cut.
std::vector<uint8_t> ReferenceLabels(const imaging::Bitmap& image, const SplitProblem& problem,
                                     std::vector<uint8_t> labels) {
    const int width = image.Width(), height = image.Height();
    // nodeOf maps a pixel to its node number, -1 for fixed pixels.
    std::vector<int> nodeOf(labels.size(), -1);
    for (size_t i = 0; i < problem.nodes.size(); ++i)
        nodeOf[problem.nodes[i]] = int(i);
    ReferenceMinCut cut(int(problem.nodes.size()));
    for (size_t i = 0; i < problem.nodes.size(); ++i) {
        const uint32_t p = problem.nodes[i];
        double selected = problem.costs[i].selected, unselected = problem.costs[i].unselected;
        const int x = int(p % uint32_t(width)), y = int(p / uint32_t(width));
        for (const refine::NeighbourStep& step : refine::kNeighbourSteps) {
            const int nx = x + step.dx, ny = y + step.dy;
            if (nx < 0 || ny < 0 || nx >= width || ny >= height) continue;
            const size_t q = size_t(ny) * size_t(width) + size_t(nx);
            const double weight =
                refine::PairWeight(problem.beta, image.Bytes().data() + 3 * p,
                                   image.Bytes().data() + 3 * q, step.inverseLength);
            // Between two nodes the weight becomes an edge both ways, added once from the lower
            // pixel index. A fixed neighbour turns the weight into a cost for the label that
            // differs from it: if the neighbour is labelled 1 the weight goes to unselected,
            // otherwise to selected.
            if (nodeOf[q] >= 0) {
                if (q > p) cut.AddEdge(int(i), nodeOf[q], weight, weight);
            } else if (labels[q] == 1) {
                unselected += weight;
            } else {
                selected += weight;
            }
        }
        cut.AddCosts(int(i), selected, unselected);
    }
    // Only nodes take the solved labels; every fixed pixel keeps its label from the labels passed
    // in.
    const std::vector<uint8_t> solved = cut.Solve();
    for (size_t i = 0; i < problem.nodes.size(); ++i)
        labels[problem.nodes[i]] = solved[i];
    return labels;
}

// ---- The randomised check ----

TEST(MixedRegions, UnmarkedPixelsOfEveryMixedRegionFollowThePixelCut) {
    // A fixed seed, so every run draws the same 160 pictures and strokes.
    std::mt19937 random(30);
    int casesWithMixedRegions = 0, splitsChangingTheSelection = 0;
    for (int trial = 0; trial < 160; ++trial) {
        std::uniform_int_distribution<int> sideLength(24, 56);
        const int width = sideLength(random), height = sideLength(random);
        const imaging::Bitmap image = PatchPicture(width, height, random);
        const std::vector<uint8_t> marks = RandomStrokes(width, height, random);
        SCOPED_TRACE(testing::Message() << "trial " << trial << ", " << width << " x " << height);

        // The engine's selection and an independent pre-segmentation of the same image; the
        // split's count of mixed regions is compared with the definition's.
        const std::vector<uint8_t> engine = AskEngineDirectly(image, marks, false).selection;
        const std::optional<mirrask::RegionPartition> regions =
            mirrask::PreSegment(image.Data(), width, height);
        ASSERT_TRUE(regions);
        const std::vector<uint8_t> mixed = MixedRegionsByDefinition(marks, *regions);
        const int mixedCount = int(std::count(mixed.begin(), mixed.end(), 1));

        // The split changes a copy of the engine's selection in place and returns how many mixed
        // regions it found.
        std::vector<uint8_t> split = engine;
        const int found = SplitMixedRegions({image.Bytes(), width, height}, marks,
                                            regions->regionMap, regions->regionCount, split);
        EXPECT_EQ(found, mixedCount);
        // MayHoldMixedRegion, which sees no regions, must never be false when a mixed region
        // exists.
        EXPECT_EQ(MayHoldMixedRegion(marks, engine, width, height) || mixedCount == 0, true);
        if (mixedCount > 0) {
            EXPECT_TRUE(MayHoldMixedRegion(marks, engine, width, height));
            ++casesWithMixedRegions;
        }
        // Marks always win, and pixels outside mixed regions stay the engine's; only unmarked
        // pixels of mixed regions may change.
        for (size_t p = 0; p < marks.size(); ++p) {
            const int mark = refine::MarkedLabel(marks[p]);
            if (mark >= 0) {
                ASSERT_EQ(split[p], mark) << "marked pixel " << p;
            } else if (mixed[size_t(regions->regionMap[p])] == 0) {
                ASSERT_EQ(split[p], engine[p]) << "pixel " << p << " outside mixed regions";
            }
        }
        if (split != engine) ++splitsChangingTheSelection;

        // Optimal for the energy: no labelling of the same nodes costs less.
        const SplitProblem problem = ProblemOf(image, marks, *regions, engine, mixed);
        // The reference starts from the engine's labels, which supply the fixed neighbours around
        // the nodes.
        const std::vector<uint8_t> best = ReferenceLabels(image, problem, engine);
        const double found_energy = Energy(image, problem, split);
        const double best_energy = Energy(image, problem, best);
        // The split may not cost more than the reference minimum beyond a relative tolerance of
        // 1e-4, which allows for rounding.
        EXPECT_LE(found_energy, best_energy + 1e-4 * (1.0 + std::abs(best_energy)));

        // The document gives the same, by default, and the engine's own with the split off.
        CutoutDocument cutout;
        cutout.Open(image);
        ASSERT_TRUE(cutout.PreSegmentNow());
        cutout.SetMarks(marks);
        ASSERT_EQ(cutout.ComputeNow(EngineTask::Select), Accepted::Selection);
        EXPECT_EQ(cutout.Selection(), split);
        // With the split off, the marks are flagged changed before computing again, and the
        // selection must be the engine's.
        cutout.SetSplitMixedRegions(false);
        cutout.SetMarksChanged(true);
        ASSERT_EQ(cutout.ComputeNow(EngineTask::Select), Accepted::Selection);
        EXPECT_EQ(cutout.Selection(), engine);
    }
    // The cases must exercise what they check.
    EXPECT_GE(casesWithMixedRegions, 40);
    EXPECT_GE(splitsChangingTheSelection, 20);
}

// ---- The fault the split mends ----

// A flat grey field, crossed by a sliver of the object one pixel thin that leaves its dark body:
// too thin for a region of its own, the sliver shares one with field pixels beside it. A short
// background stroke on those field pixels and a foreground dot on the sliver put both kinds of
// marks into that region.
TEST(MixedRegions, ForegroundDotBesideBackgroundStrokeDoesNotTakeTheRegion) {
    const int width = 120, height = 80;
    imaging::Bitmap image(width, height);
    std::vector<uint8_t> object(size_t(width) * size_t(height), 0);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // A dark body right of x 80, a one-pixel dark sliver on row 39 from x 40 to 79, and a
            // grey field of 170 elsewhere.
            const bool body = x >= 80;
            const bool sliver = y == 39 && x >= 40 && x < 80;
            object[size_t(y) * size_t(width) + size_t(x)] = body || sliver;
            uint8_t* pixel = image.Data() + 3 * (size_t(y) * size_t(width) + size_t(x));
            std::fill_n(pixel, 3, uint8_t(body || sliver ? 40 : 170));
        }
    }
    const std::optional<mirrask::RegionPartition> regions =
        mirrask::PreSegment(image.Data(), width, height);
    ASSERT_TRUE(regions);
    // The dot lies on the sliver at x 45; the region holding it is the shared one.
    const size_t dot = 39 * size_t(width) + 45;
    const int32_t shared = regions->regionMap[dot];
    std::vector<uint8_t> marks(object.size(), kNoMark);
    const auto mark = [&](int x0, int y0, int x1, int y1, uint8_t value) {
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x)
                marks[size_t(y) * size_t(width) + size_t(x)] = value;
    };
    mark(90, 10, 110, 70, kForegroundMark);  // the body
    mark(5, 5, 30, 75, kBackgroundMark);     // the field
    marks[dot] = kForegroundMark;
    // Field pixels of the shared region are counted, and those between x 55 and 64 are marked
    // background, putting both kinds of marks into the region.
    int fieldInShared = 0;
    for (size_t p = 0; p < object.size(); ++p) {
        if (regions->regionMap[p] != shared || object[p] != 0) continue;
        ++fieldInShared;
        if (const int x = int(p % size_t(width)); x >= 55 && x < 65) marks[p] = kBackgroundMark;
    }
    ASSERT_GE(fieldInShared, 30) << "the sliver no longer shares a region with the field";

    CutoutDocument cutout;
    cutout.Open(image);
    ASSERT_TRUE(cutout.PreSegmentNow());
    cutout.SetMarks(marks);
    // The split is off first, to show the engine's own cut on this region.
    cutout.SetSplitMixedRegions(false);
    ASSERT_EQ(cutout.ComputeNow(EngineTask::Select), Accepted::Selection);
    const std::vector<uint8_t> whole = cutout.Selection();
    const auto wrongIn = [&](const std::vector<uint8_t>& selection) {
        int wrong = 0;
        for (size_t p = 0; p < object.size(); ++p)
            wrong += regions->regionMap[p] == shared && selection[p] != object[p];
        return wrong;
    };
    // The engine hands the field pixels of the region, but its marks, to the object.
    ASSERT_GE(wrongIn(whole), fieldInShared - 12);

    // With the split back on and the same marks flagged changed, no pixel of the shared region may
    // be wrong, and every other pixel must equal the unsplit selection.
    cutout.SetSplitMixedRegions(true);
    cutout.SetMarksChanged(true);
    ASSERT_EQ(cutout.ComputeNow(EngineTask::Select), Accepted::Selection);
    const std::vector<uint8_t>& split = cutout.Selection();
    EXPECT_EQ(wrongIn(split), 0);
    for (size_t p = 0; p < object.size(); ++p) {
        if (regions->regionMap[p] != shared) {
            ASSERT_EQ(split[p], whole[p]) << p;
        }
    }
}

// ---- No mixed region: exactly the engine's selection ----

TEST(MixedRegions, SelectionsWithoutMixedRegionsAreTheEngines) {
    std::mt19937 random(31);
    int cases = 0;
    // Up to 400 trials with a single stroke of each kind, stopping after 40 without a mixed
    // region; at least 20 are required at the end.
    for (int trial = 0; trial < 400 && cases < 40; ++trial) {
        const int width = 48, height = 40;
        const imaging::Bitmap image = PatchPicture(width, height, random);
        const std::vector<uint8_t> marks = RandomStrokes(width, height, random, 1);
        const std::optional<mirrask::RegionPartition> regions =
            mirrask::PreSegment(image.Data(), width, height);
        ASSERT_TRUE(regions);
        const std::vector<uint8_t> mixed = MixedRegionsByDefinition(marks, *regions);
        // Trials with a mixed region are skipped, since only those without one must match the
        // engine exactly.
        if (std::count(mixed.begin(), mixed.end(), 1) != 0) continue;
        ++cases;
        const std::vector<uint8_t> engine = AskEngineDirectly(image, marks, false).selection;
        CutoutDocument cutout;
        cutout.Open(image);
        ASSERT_TRUE(cutout.PreSegmentNow());
        cutout.SetMarks(marks);
        ASSERT_EQ(cutout.ComputeNow(EngineTask::Select), Accepted::Selection);
        EXPECT_EQ(cutout.Selection(), engine) << "trial " << trial;
    }
    EXPECT_GE(cases, 20);
}

// ---- Mixed-region detection without regions ----

TEST(MixedRegions, OnlyABackgroundMarkTouchingTheSelectionCanMeanAMixedRegion) {
    // Each grid is 4 wide and 3 high in row-major order, with 2 standing for a background mark.
    struct Case {
        const char* name;
        std::vector<uint8_t> marks, selection;  // 4 x 3
        bool may;
    };
    // The cases expect true exactly where a pixel marked 2 has a selected pixel to its left,
    // right, above or below; a diagonal one does not count.
    const std::vector<Case> cases = {
        {"no background mark",
         {0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
         {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1},
         false},
        {"background mark beside unselected only",
         {2, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0},
         {0, 0, 1, 1, 0, 0, 1, 1, 0, 0, 0, 0},
         false},
        {"diagonal only",
         {2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
         {0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0},
         false},
        {"right neighbour",
         {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0},
         {0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0},
         true},
        {"neighbour below",
         {0, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0},
         {0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0},
         true},
        {"left neighbour in the last column",
         {0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0},
         {0, 0, 0, 0, 0, 0, 1, 0, 1, 0, 0, 0},
         true},
        {"neighbour above",
         {0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0},
         {0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0},
         true},
    };
    // In the last-column case, index 8 follows the mark at index 7 in memory but starts the next
    // row; index 6 is its real left neighbour.
    for (const Case& c : cases)
        EXPECT_EQ(MayHoldMixedRegion(c.marks, c.selection, 4, 3), c.may) << c.name;
}

// ---- Only the parts a foreground mark reaches ----

std::vector<uint8_t> Grid(const std::vector<const char*>& rows) {
    std::vector<uint8_t> values;
    for (const char* row : rows)
        for (const char* c = row; *c != '\0'; ++c)
            values.push_back(*c == '#' ? 1 : *c == 'f' ? kForegroundMark : *c == 'b' ? 2 : 0);
    return values;
}

TEST(ForegroundParts, PartsWithoutAForegroundMarkAreCleared) {
    struct Case {
        const char* name;
        std::vector<const char*> selection, marks, kept;
    };
    // 12 x 4 grids: '#' selected; 'f' a foreground mark, 'b' a background mark.
    const std::vector<Case> cases = {
        {"two parts, one marked",
         {"###.....###.", "###.....###.", "............", "..........##"},
         {".f..........", "............", "............", "............"},
         {"###.........", "###.........", "............", "............"}},
        {"touching by a corner is apart",
         {"##..........", "##..........", "..##........", "..##........"},
         {"............", "............", "...f........", "............"},
         {"............", "............", "..##........", "..##........"}},
        {"joined under a gap in the row above",
         {"#.#.........", "###.........", "............", "...........#"},
         {"f...........", "............", "............", "...........f"},
         {"#.#.........", "###.........", "............", "...........#"}},
        {"a part spanning whole rows of eight",
         {"############", "............", "############", "############"},
         {"............", "............", "............", ".........f.."},
         {"............", "............", "############", "############"}},
        {"no foreground mark at all",
         {"###.........", "............", "............", "............"},
         {"bbb.........", "............", "............", "............"},
         {"............", "............", "............", "............"}},
    };
    // Each case keeps only the selected parts that hold a foreground mark, parts being joined
    // through left, right, up and down neighbours only. Restoring the cleared runs must give back
    // the original, so they record exactly what was removed, and the returned flag must say
    // whether anything changed.
    for (const Case& c : cases) {
        std::vector<uint8_t> selection = Grid(c.selection);
        const std::vector<uint8_t> original = selection;
        std::vector<PixelRun> cleared;
        const bool any = KeepForegroundParts(Grid(c.marks), 12, 4, selection, &cleared);
        EXPECT_EQ(selection, Grid(c.kept)) << c.name;
        EXPECT_EQ(any, selection != original) << c.name;
        RestoreRuns(cleared, selection);
        EXPECT_EQ(selection, original) << c.name;
    }
}

class ForegroundPartsDocument : public ::testing::Test {
  protected:
    // Two black squares on white, of the colour the left one's mark gives the object; only the
    // left one is marked.
    void SetUp() override {
        // A white picture; each square is 10 x 10 at x 12 and x 52, rows 15 to 24, with its
        // columns alternating bytes 0 and 1.
        std::fill(image_.Data(), image_.Data() + 3 * image_.PixelCount(), uint8_t{255});
        for (int y = 15; y < 25; ++y)
            for (int x : {12, 52})
                for (int dx = 0; dx < 10; ++dx)
                    std::fill_n(image_.Data() + 3 * (size_t(y) * 80 + size_t(x + dx)), 3,
                                uint8_t(dx % 2));
        marks_.assign(80 * 40, kNoMark);
        // The foreground mark runs along row 20 from x 14 to 19, inside the left square; the
        // background mark covers all of row 2.
        for (int x = 14; x < 20; ++x)
            marks_[20 * 80 + x] = kForegroundMark;
        for (int x = 0; x < 80; ++x)
            marks_[2 * 80 + x] = kBackgroundMark;
        cutout_.Open(image_);
        ASSERT_TRUE(cutout_.PreSegmentNow());
        cutout_.SetMarks(marks_);
    }
    // Reads the document's selection at (x, y) in the 80-pixel-wide picture.
    bool Selected(int x, int y) const { return cutout_.Selection()[size_t(y) * 80 + x] == 1; }

    imaging::Bitmap image_{80, 40};
    std::vector<uint8_t> marks_;
    CutoutDocument cutout_;
};

TEST_F(ForegroundPartsDocument, OffByDefaultItKeepsWhatTheColoursSay) {
    EXPECT_FALSE(cutout_.Rules().foregroundPartsOnly);
    ASSERT_EQ(cutout_.ComputeNow(EngineTask::Select), Accepted::Selection);
    EXPECT_TRUE(Selected(15, 18));
    EXPECT_TRUE(Selected(55, 18)) << "the unmarked square has the object's colour";
}

TEST_F(ForegroundPartsDocument, OnItDropsTheUnmarkedPartAndOffBringsItBack) {
    ASSERT_EQ(cutout_.ComputeNow(EngineTask::Select), Accepted::Selection);
    const std::vector<uint8_t> all = cutout_.Selection();
    cutout_.SetForegroundPartsOnly(true);
    EXPECT_TRUE(Selected(15, 18));
    EXPECT_FALSE(Selected(55, 18));
    const std::vector<uint8_t> kept = cutout_.Selection();
    // The same as computing with the rule on.
    cutout_.SetMarksChanged(true);
    ASSERT_EQ(cutout_.ComputeNow(EngineTask::Select), Accepted::Selection);
    EXPECT_EQ(cutout_.Selection(), kept);
    cutout_.SetForegroundPartsOnly(false);
    // Turning the rule off restores the whole earlier selection without computing again.
    EXPECT_EQ(cutout_.Selection(), all);
}

TEST_F(ForegroundPartsDocument, ARuleChangedWhileTheJobRunsIsTheOneUsed) {
    // The job is made with the rule off, and the rule is turned on before its outcome is accepted;
    // the rule in force when accepting decides.
    const EngineJob job = cutout_.SelectionJob(EngineTask::Select);
    cutout_.SetForegroundPartsOnly(true);
    ASSERT_EQ(cutout_.Accept(RunEngineJob(job)), Accepted::Selection);
    EXPECT_FALSE(Selected(55, 18));
    const EngineJob second = cutout_.SelectionJob(EngineTask::Select);
    cutout_.SetForegroundPartsOnly(false);
    cutout_.SetMarksChanged(true);
    ASSERT_EQ(cutout_.Accept(RunEngineJob(second)), Accepted::Selection);
    EXPECT_TRUE(Selected(55, 18));
}

TEST_F(ForegroundPartsDocument, TheRefinedSelectionFollowsTheRule) {
    // Band width 0 asks for the default width, as the refinement tests show.
    cutout_.SetEdgeRefinement(0);
    cutout_.SetForegroundPartsOnly(true);
    ASSERT_EQ(cutout_.ComputeNow(EngineTask::Select), Accepted::Selection);
    ASSERT_NE(cutout_.Refinement(), nullptr);
    // (55, 20) lies inside the unmarked right square, so both the refined selection and its alpha
    // must drop it.
    EXPECT_EQ(cutout_.UsedSelection()[20 * 80 + 55], 0);
    EXPECT_EQ(cutout_.Alpha()[20 * 80 + 55], 0);
    cutout_.SetForegroundPartsOnly(false);
    // Turning the rule off refines again at once, so the refinement exists and holds the right
    // square.
    ASSERT_NE(cutout_.Refinement(), nullptr);
    EXPECT_EQ(cutout_.UsedSelection()[20 * 80 + 55], 1);
}

}  // namespace
}  // namespace document
