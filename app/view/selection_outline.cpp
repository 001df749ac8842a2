#include "selection_outline.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace view {

namespace {

constexpr uint64_t kLowBits = 0x0101010101010101ull;
constexpr uint64_t kHighBits = 0x8080808080808080ull;

uint64_t EightBytesAt(const uint8_t* p) {
    uint64_t bytes;
    std::memcpy(&bytes, p, sizeof bytes);
    return bytes;
}

// Whether every one of the eight bytes is non-zero (selected).
bool AllSelected(uint64_t bytes) {
    return ((bytes - kLowBits) & ~bytes & kHighBits) == 0;
}

// The corner columns x (0 .. width) of the row's vertical edges, between pixels x - 1 and x where
// one is selected and the other not (the outside counts as unselected), in ascending order. Eight
// pixels are passed over at once where they all stay on the side the scan is on.
void FindEdgeColumns(const uint8_t* row, int width, std::vector<int>& edges) {
    edges.clear();
    bool inside = false;
    int x = 0;
    while (x < width) {
        if (x + 8 <= width) {
            const uint64_t bytes = EightBytesAt(row + x);
            if (inside ? AllSelected(bytes) : bytes == 0) {
                x += 8;
                continue;
            }
        }
        const int end = std::min(x + 8, width);
        for (; x < end; ++x) {
            const bool selected = row[x] != 0;
            if (selected != inside) {
                edges.push_back(x);
                inside = selected;
            }
        }
    }
    if (inside) edges.push_back(width);
}

// Horizontal edges on the grid line between `above` and `below` (either may be null: outside),
// joined into runs. Eight columns are passed over at once where the two rows hold the same bytes.
void AddHorizontalRuns(const uint8_t* above, const uint8_t* below, int width, int y,
                       std::vector<OutlineSegment>& out) {
    int runStart = -1;
    int x = 0;
    while (x < width) {
        if (x + 8 <= width && runStart < 0) {
            const uint64_t a = above != nullptr ? EightBytesAt(above + x) : 0;
            const uint64_t b = below != nullptr ? EightBytesAt(below + x) : 0;
            if (a == b) {
                x += 8;
                continue;
            }
        }
        const int end = std::min(x + 8, width);
        for (; x < end; ++x) {
            const bool a = above != nullptr && above[x] != 0;
            const bool b = below != nullptr && below[x] != 0;
            if (a != b && runStart < 0) {
                runStart = x;
            } else if (a == b && runStart >= 0) {
                out.push_back({runStart, y, x, y});
                runStart = -1;
            }
        }
    }
    if (runStart >= 0) out.push_back({runStart, y, width, y});
}

}  // namespace

std::vector<OutlineSegment> TraceSelectionOutline(const imaging::SelectionMask& mask) {
    const int width = mask.Width();
    const int height = mask.Height();
    std::vector<OutlineSegment> horizontal;
    std::vector<OutlineSegment> vertical;
    if (width <= 0 || height <= 0) return horizontal;

    // Vertical edges: the run of corner column x that is open started at openSince[x]; runs
    // start and end where a row's edge columns differ from the previous row's.
    std::vector<int> openSince(size_t(width) + 1, -1);
    std::vector<int> edges, previousEdges;
    const uint8_t* previous = nullptr;
    for (int y = 0; y <= height; ++y) {
        const uint8_t* row = y < height ? mask.Row(y) : nullptr;
        const bool sameAsPrevious =
            row != nullptr && previous != nullptr && std::memcmp(row, previous, size_t(width)) == 0;
        if (!sameAsPrevious) {
            AddHorizontalRuns(previous, row, width, y, horizontal);
            if (row != nullptr) {
                FindEdgeColumns(row, width, edges);
            } else {
                edges.clear();
            }
            // Both lists ascend: walk them together.
            size_t i = 0, j = 0;
            while (i < previousEdges.size() || j < edges.size()) {
                const int ended = i < previousEdges.size() ? previousEdges[i] : width + 1;
                const int started = j < edges.size() ? edges[j] : width + 1;
                if (ended == started) {
                    ++i;
                    ++j;
                } else if (ended < started) {
                    vertical.push_back({ended, openSince[size_t(ended)], ended, y});
                    openSince[size_t(ended)] = -1;
                    ++i;
                } else {
                    openSince[size_t(started)] = y;
                    ++j;
                }
            }
            previousEdges.swap(edges);
        }
        previous = row;
    }
    std::sort(vertical.begin(), vertical.end(),
              [](const OutlineSegment& a, const OutlineSegment& b) {
                  return a.x1 != b.x1 ? a.x1 < b.x1 : a.y1 < b.y1;
              });
    horizontal.insert(horizontal.end(), vertical.begin(), vertical.end());
    return horizontal;
}

}  // namespace view
