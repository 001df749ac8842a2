// More flow for a large cut graph, found on a smaller graph.
//
// On the cut graphs of photos the flow has to travel far: a region's own costs are at most 1,
// while the edges between regions of one colour carry hundreds, so the augmenting paths of a
// solve are long, and there is about one per region. Here each node joins the neighbour across
// its strongest edge, and the groups so formed (about four nodes each) are the nodes of a coarse
// graph whose edges can carry, each way, what the fine edges between the two groups still can.
// The coarse max flow moves the flow most of the way at a fraction of the cost. It is shared out
// over the fine edges between groups in proportion to what each can still carry, and what a node
// then holds or lacks is passed along its strongest edge towards its group's centre, as far as
// that edge allows.
//
// Any flow within the edges' capacities is a valid one to go on from: what a node holds or lacks
// becomes its terminal residual, which adds the same amount to the cost of every cut and so leaves
// the minimum cuts as they were. The fine max flow finishes from there, and the sides are read
// from its residual graph as after any solve.
#ifndef MIRRASK_COARSE_START_H
#define MIRRASK_COARSE_START_H

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "maxflow/flow_graph.h"

namespace mirrask {

class CoarseStart {
  public:
    // Raised by the constructor when asked to stop.
    struct Stopped {};

    // Groups the nodes of fine (by the weights its residuals tell) and makes the coarse graph.
    // Exhausted memory raises std::bad_alloc. When stop is given and becomes true (on another
    // thread), the making ends soon after by raising Stopped.
    explicit CoarseStart(const FlowGraph& fine, const std::atomic<bool>* stop = nullptr);
    // The same in two steps. Only the first reads the residuals: each node's strongest edge (-1
    // for none). The second reads nothing but which nodes fine's edges join, so it may run while
    // fine is solved on another thread.
    static std::vector<int32_t> StrongestEdges(const FlowGraph& fine,
                                               const std::atomic<bool>* stop = nullptr);
    CoarseStart(const FlowGraph& fine, std::vector<int32_t> strongestEdges,
                const std::atomic<bool>* stop = nullptr);

    // Adds to fine's flow the flow the coarse graph finds for fine's residuals, as described
    // above; fine's search trees are dropped, and its MaxFlow then finishes the cut. fine must
    // have the edges it had when this was made. Exhausted memory raises std::bad_alloc before
    // fine is touched.
    void Augment(FlowGraph& fine);

    int32_t GroupCount() const { return coarse_->NodeCount(); }

  private:
    // Per fine edge: 2 * its coarse edge (+ 1 when it runs the other way), or -1 inside a group.
    std::vector<int32_t> coarseEdgeOf_;
    // Per fine node: its group, and the edge to its strongest neighbour (-1 for a group's centre).
    std::vector<int32_t> groupOf_;
    std::vector<int32_t> towardsCentre_;
    // The nodes with an edge towards the centre, each before the node that edge leads to.
    std::vector<int32_t> routingOrder_;
    std::unique_ptr<FlowGraph> coarse_;
};

}  // namespace mirrask

#endif  // MIRRASK_COARSE_START_H
