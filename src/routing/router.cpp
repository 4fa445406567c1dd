#include "routing/router.hpp"

#include <algorithm>
#include <cmath>

namespace velqor::routing {

namespace {

constexpr int DENSE_LIMIT = 4096;  // largest graph with an adjacency bit table

using Case = RoutingError::Case;

}  // namespace

Placement placement_of(const std::vector<int>& physical) {
    std::vector<Physical> v(physical.size());
    for (std::size_t l = 0; l < physical.size(); ++l) v[l] = Physical(physical[l]);
    return Placement(std::move(v));
}

// ---- coupling graph ----------------------------------------------------------

Coupling::Coupling(const std::vector<std::vector<int>>& adj) : n_(int(adj.size())) {
    off_.reserve(adj.size() + 1);
    for (const auto& row : adj) {
        for (int q : row) {
            if (q < 0 || q >= n_) throw RoutingError(Case::NeighbourRange, -1, q);
            nbr_.push_back(Physical(q));
        }
        off_.push_back(int(nbr_.size()));
    }
    if (n_ <= DENSE_LIMIT) {
        edge_.assign(size_t(n_) * size_t(n_), 0);
        for (int p = 0; p < n_; ++p)
            for (const Physical* q = begin(Physical(p)); q != end(Physical(p)); ++q) {
                edge_[size_t(p) * size_t(n_) + size_t(*q)] = 1;
                edge_[size_t(*q) * size_t(n_) + size_t(p)] = 1;
            }
    }
}

Coupling Coupling::of_rows(const std::vector<std::pair<int, std::vector<int>>>& rows) {
    std::vector<std::vector<int>> adj;
    for (const auto& [p, nbrs] : rows) {
        if (std::size_t(p) >= adj.size()) adj.resize(std::size_t(p) + 1);
        adj[std::size_t(p)].insert(adj[std::size_t(p)].end(), nbrs.begin(), nbrs.end());
    }
    std::size_t n = adj.size();
    for (const auto& row : adj)
        for (int r : row) n = std::max(n, std::size_t(r) + 1);
    adj.resize(n);
    return Coupling(adj);
}

bool Coupling::has_edge(Physical a, Physical b) const {
    if (!contains(a) || !contains(b)) return false;
    if (!edge_.empty()) return edge_[size_t(a) * size_t(n_) + size_t(b)] != 0;
    return std::find(begin(a), end(a), b) != end(a) || std::find(begin(b), end(b), a) != end(b);
}

// Hop counts between all pairs, row-major n x n, `far` between components,
// by one breadth-first search from each qubit.
namespace {
template <class T>
std::vector<T> all_hops(const Coupling& cp, T far) {
    const int n = cp.size();
    std::vector<T> d(size_t(n) * size_t(n), far);
    std::vector<Physical> queue(size_t(n) + 1);
    for (int s = 0; s < n; ++s) {
        T* row = d.data() + size_t(s) * size_t(n);
        row[s] = T(0);
        size_t head = 0, tail = 0;
        queue[tail++] = Physical(s);
        while (head < tail) {
            const Physical p = queue[head++];
            for (const Physical* q = cp.begin(p); q != cp.end(p); ++q)
                if (row[size_t(*q)] == far) {
                    row[size_t(*q)] = T(row[size_t(p)] + 1);
                    queue[tail++] = *q;
                }
        }
    }
    return d;
}
}  // namespace

std::vector<double> Coupling::hop_distances() const { return all_hops<double>(*this, INF); }

std::vector<Physical> Coupling::shortest_path(Physical a, Physical b) const {
    if (!contains(a) || !contains(b)) return {};
    PerQubit<Physical, Physical> parent(size_t(n_), Physical::none);
    std::vector<Physical> queue;
    parent[a] = a;
    queue.push_back(a);
    for (size_t head = 0; head < queue.size() && parent[b] == Physical::none; ++head) {
        const Physical p = queue[head];
        for (const Physical* q = begin(p); q != end(p); ++q)
            if (parent[*q] == Physical::none) {
                parent[*q] = p;
                queue.push_back(*q);
            }
    }
    if (parent[b] == Physical::none) return {};
    std::vector<Physical> path{b};
    while (path.back() != a) path.push_back(parent[path.back()]);
    std::reverse(path.begin(), path.end());
    return path;
}

PerQubit<Physical, int> Coupling::components() const {
    PerQubit<Physical, int> comp(size_t(n_), -1);
    std::vector<Physical> stack;
    int c = 0;
    for (int s = 0; s < n_; ++s) {
        if (comp[Physical(s)] >= 0) continue;
        comp[Physical(s)] = c;
        stack.push_back(Physical(s));
        while (!stack.empty()) {
            const Physical p = stack.back();
            stack.pop_back();
            for (const Physical* q = begin(p); q != end(p); ++q)
                if (comp[*q] < 0) {
                    comp[*q] = c;
                    stack.push_back(*q);
                }
        }
        ++c;
    }
    return comp;
}

// ---- engine --------------------------------------------------------------------

Engine::Engine(const DepGraph& graph, const Coupling& coupling, Placement mapping, std::vector<int> start)
    : g(graph), cp(coupling), l2p(std::move(mapping)), p2l(size_t(coupling.size()), Logical::none),
      front(std::move(start)), remaining_(size_t(graph.size()), 0), admitted_(size_t(graph.size()), 0) {
    for (size_t l = 0; l < l2p.size(); ++l)
        if (cp.contains(l2p[Logical(l)])) p2l[l2p[Logical(l)]] = Logical(l);
    for (int s : g.succ) ++remaining_[size_t(s)];
    for (int v : front) admitted_[size_t(v)] = 1;
}

bool Engine::execute_ready() {
    ready_.clear();
    for (int v : front)
        if (executable(v)) ready_.push_back(v);
    if (ready_.empty()) return false;
    // The executed gates leave the front layer; their admitted successors
    // join it at the end, in execution order.
    size_t w = 0, r = 0;
    for (int v : front) {
        if (r < ready_.size() && ready_[r] == v) { ++r; continue; }
        front[w++] = v;
    }
    front.resize(w);
    for (int v : ready_) {
        events.push_back(Event{v, at0(v), at1(v), g.q0[size_t(v)], g.q1[size_t(v)]});
        for (int i = g.succ_off[size_t(v)]; i < g.succ_off[size_t(v) + 1]; ++i) {
            const int s = g.succ[size_t(i)];
            if (--remaining_[size_t(s)] <= 0 && !admitted_[size_t(s)]) {
                admitted_[size_t(s)] = 1;
                front.push_back(s);
            }
        }
    }
    return true;
}

void Engine::swap_positions(Physical a, Physical b) {
    const Logical la = p2l[a], lb = p2l[b];
    events.push_back(Event{-1, a, b, la, lb});
    p2l[a] = lb;
    p2l[b] = la;
    if (la != Logical::none) l2p[la] = b;
    if (lb != Logical::none) l2p[lb] = a;
}

void Engine::release_valve() {
    const int v = front.front();
    const Physical a = at0(v), b = at1(v);
    const std::vector<Physical> path = cp.shortest_path(a, b);
    if (path.empty()) throw RoutingError(Case::NoPath, v, long(a), long(b));
    for (size_t i = 1; i + 1 < path.size(); ++i) {
        if (need_occupied && p2l[path[i]] == Logical::none) throw RoutingError(Case::EmptyOnPath, v, long(path[i]));
        swap_positions(path[i - 1], path[i]);
    }
}

namespace {

// Refuses a gate whose qubits sit on physical qubits that no sequence of
// SWAPs can bring together.
void check_connected(const DepGraph& g, const Coupling& cp, const Placement& l2p) {
    const PerQubit<Physical, int> comp = cp.components();
    for (int v = 0; v < g.size(); ++v) {
        const Physical a = l2p[g.q0[size_t(v)]], b = l2p[g.q1[size_t(v)]];
        for (Physical p : {a, b})
            if (!cp.contains(p)) throw RoutingError(Case::NotANode, v, long(p));
        if (comp[a] != comp[b]) throw RoutingError(Case::Disconnected, v, long(a), long(b));
    }
}

}  // namespace

// ---- the `sabre` module's router -------------------------------------------

double heuristic_score(const std::vector<double>& f, const std::vector<double>& e, const std::vector<double>& e_swapped,
                  double decay0, double decay1) {
    double max_decay = decay0;
    if (decay1 > max_decay) max_decay = decay1;
    double f_distance = 0.0, e_distance = 0.0, swap_benefit = 0.0;
    for (double x : f) f_distance += x;
    for (size_t k = 0; k < e.size(); ++k) {
        e_distance += e[k];
        swap_benefit += e_distance - e_swapped[k];
    }
    f_distance = f_distance / double(f.size());
    const double normalized_benefit = e.empty() ? 0.0 : swap_benefit / double(e.size());
    e_distance = e.empty() ? 0.0 : 0.5 * (e_distance / double(e.size()));
    return max_decay * (f_distance + e_distance) + swap_benefit * normalized_benefit;
}

namespace {

constexpr double DECAY_STEP = 0.001;

struct ModulePolicy {
    const Distances& dist;
    const PerQubit<Logical, int>& decay_index;
    std::vector<double> decay;
    std::vector<int> extended;
    std::vector<double> fd, ed, es;
    std::vector<std::pair<Logical, Logical>> cands;  // (front gate's qubit, neighbour)

    double& decay_of(Logical l) {
        const int i = decay_index[l];
        if (i < 0 || size_t(i) >= decay.size()) throw RoutingError(Case::DecayIndex);
        return decay[size_t(i)];
    }

    void on_execute(Engine&) { std::fill(decay.begin(), decay.end(), DECAY_STEP); }

    bool swap_round(Engine& e) {
        const DepGraph& g = e.g;
        // The extended list: every successor of every front gate, the first
        // ten entries twice.
        extended.clear();
        for (int v : e.front)
            for (int i = g.succ_off[size_t(v)]; i < g.succ_off[size_t(v) + 1]; ++i) {
                extended.push_back(g.succ[size_t(i)]);
                if (extended.size() <= 20) extended.push_back(g.succ[size_t(i)]);
            }
        const std::vector<int> order = e.front;
        for (int v : order) {
            cands.clear();
            for (Logical side : {g.q0[size_t(v)], g.q1[size_t(v)]}) {
                const Physical p = e.l2p[side];
                for (const Physical* n = e.cp.begin(p); n != e.cp.end(p); ++n) {
                    const Logical l = e.p2l[*n];
                    if (l == Logical::none) throw RoutingError(Case::EmptyNeighbour, v, long(*n), long(p));
                    cands.emplace_back(side, l);
                }
            }
            if (cands.empty()) throw RoutingError(Case::NoCandidate, v);
            size_t best = 0;
            double best_h = 0.0;
            for (size_t c = 0; c < cands.size(); ++c) {
                const Logical a = cands[c].first, b = cands[c].second;
                const double d0 = decay_of(a), d1 = decay_of(b);
                // The candidate mapping exchanges a and b; the cost function
                // then exchanges the physical numbers equal to a's and b's
                // qubit indices.
                const Physical pa = e.l2p[a], pb = e.l2p[b];
                const Physical sa = Physical(decay_index[a]), sb = Physical(decay_index[b]);
                auto moved = [&](Logical l) { return l == a ? pb : l == b ? pa : e.l2p[l]; };
                auto sigma = [&](Physical p) { return p == sa ? sb : p == sb ? sa : p; };
                fd.clear();
                for (int u : e.front) fd.push_back(dist.at(moved(g.q0[size_t(u)]), moved(g.q1[size_t(u)])));
                ed.clear();
                es.clear();
                for (int u : extended) {
                    const Physical x = moved(g.q0[size_t(u)]), y = moved(g.q1[size_t(u)]);
                    ed.push_back(dist.at(x, y));
                    es.push_back(dist.at(sigma(x), sigma(y)));
                }
                const double h = heuristic_score(fd, ed, es, d0, d1);
                if (c == 0 || h < best_h) {
                    best = c;
                    best_h = h;
                }
            }
            const Logical a = cands[best].first, b = cands[best].second;
            e.swap_positions(e.l2p[a], e.l2p[b]);
            decay_of(a) += DECAY_STEP;
            decay_of(b) += DECAY_STEP;
        }
        return true;
    }
};

}  // namespace

std::vector<Event> route_module(const DepGraph& g, const Coupling& cp, const Distances& dist, const Placement& l2p,
                              const PerQubit<Logical, int>& decay_index, const std::vector<int>& front,
                              Placement& final_l2p, std::vector<int>* front_on_failure) {
    check_connected(g, cp, l2p);
    Engine e(g, cp, l2p, front);
    e.need_occupied = true;
    ModulePolicy policy{dist, decay_index, std::vector<double>(l2p.size(), DECAY_STEP), {}, {}, {}, {}, {}};
    try {
        e.run(policy, 10L * std::max(cp.size(), 1));
    } catch (...) {
        if (front_on_failure) *front_on_failure = e.front;
        throw;
    }
    final_l2p = e.l2p;
    return std::move(e.events);
}

// ---- the kit's routing step ---------------------------------------------------

namespace {

// Hop counts between all pairs of physical qubits as 16-bit numbers, n x n
// row-major (the table stays in cache), FAR between components.
class HopTable {
public:
    static constexpr std::uint16_t FAR = 0xffff;

    explicit HopTable(const Coupling& cp) : n_(cp.size()), h_(all_hops<std::uint16_t>(cp, FAR)) {}

    std::uint16_t operator()(Physical a, Physical b) const { return h_[size_t(a) * size_t(n_) + size_t(b)]; }
    const std::uint16_t* data() const { return h_.data(); }

private:
    int n_;
    std::vector<std::uint16_t> h_;
};

// Front-layer and look-ahead distances with a decay on recently swapped
// physical qubits.  A candidate is scored from the change it makes to the
// summed distances, which only the gates on its two qubits feel; that change
// is kept per coupling edge and recomputed only when a SWAP moved one of the
// qubits it reads.  Between two executions a round therefore costs a pass
// over the candidates plus a few recomputations.
//
// The look-ahead gates are weighted by their dependency level beyond the
// front (the next gate on a qubit counts most), and the look-ahead as a whole
// is scaled so that no look-ahead gate outweighs a front gate.  Otherwise, on
// a long region where most gates sit in the front layer and few remain to
// look ahead at, one look-ahead hop outweighs several front hops: the front
// qubits gather in blocks that no SWAP can leave without a look-ahead loss,
// and the router wanders inside them until the release valve.  Should the
// front distances still stop falling, the look-ahead is set aside until the
// next gate executes.
//
// Coupling edges are named by their adjacency slot (Coupling::slot): the
// slot of q in p's neighbour list is the edge p -> q.
class SabrePolicy {
public:
    SabrePolicy(const DepGraph& g, const Coupling& cp, const HopTable& hops, const RouteOptions& opt, std::uint64_t seed)
        : g_(g), cp_(cp), n_(cp.size()), opt_(opt), hops_(hops.data()), decay_(size_t(n_), 1.0),
          front_partner_(size_t(n_), Physical::none), ahead_first_(size_t(n_), -1), seen_(size_t(g.size()), 0),
          stale_at_(size_t(n_), 0), rng_(seed | 1) {
        const size_t slots = cp.slots();
        edge_front_change_.assign(slots, 0);
        edge_ahead_change_.assign(slots, 0);
        edge_stamp_.assign(slots, -1);
        edge_share_.assign(slots, 0.0);
        edge_from_.assign(slots, Physical::none);
        for (int p = 0; p < n_; ++p)
            for (const Physical* q = cp.begin(Physical(p)); q != cp.end(Physical(p)); ++q)
                edge_from_[cp.slot(q)] = Physical(p);
        kept_.assign(size_t(n_), Kept{});
        const int levels = std::max(opt_.extended_size, 0) + 1;
        for (int d = 0; d < levels; ++d)
            level_weight_.push_back(std::max(1L, std::lround(double(WEIGHT_ONE) * std::pow(opt_.extended_fade, d))));
    }

    // The front layer changed: rebuild the look-ahead set and the partner
    // tables, forget every kept change.
    void on_execute(Engine& e) {
        reset_decay();
        collect_look_ahead(e.front);
        // Partners by physical qubit: front_partner_[p] is the other qubit
        // of the front gate on p; the look-ahead lists (ahead_first_ and
        // ahead_next_) hold one entry per look-ahead gate on p, entries 2j
        // and 2j+1 being gate j's two ends, each with the other end and the
        // gate's weight.
        for (Physical p : touched_) {
            front_partner_[p] = Physical::none;
            ahead_first_[p] = -1;
        }
        touched_.clear();
        ahead_partner_.clear();
        ahead_next_.clear();
        ahead_weight_.clear();
        front_sum_ = 0;
        ahead_sum_ = 0;
        ahead_weight_total_ = 0;
        for (int v : e.front) {
            const Physical a = e.at0(v), b = e.at1(v);
            front_partner_[a] = b;
            front_partner_[b] = a;
            touched_.push_back(a);
            touched_.push_back(b);
            front_sum_ += hops(a, b);
        }
        for (size_t j = 0; j < ahead_.size(); ++j) {
            const int v = ahead_[j];
            const Physical a = e.at0(v), b = e.at1(v);
            const int w = level_weight_[size_t(bfs_level_[e.front.size() + j] - 1)];
            ahead_sum_ += long(w) * hops(a, b);
            ahead_weight_total_ += w;
            for (int k = 0; k < 2; ++k) {
                const Physical at = k ? b : a;
                ahead_partner_.push_back(k ? a : b);
                ahead_weight_.push_back(w);
                ahead_next_.push_back(ahead_first_[at]);
                ahead_first_[at] = int(ahead_partner_.size()) - 1;
                touched_.push_back(at);
            }
        }
        front_only_ = false;
        front_low_ = front_sum_;
        since_low_ = 0;
        phase_start_ = ++clock_;
    }

    bool swap_round(Engine& e) {
        const double inv_f = 1.0 / double(e.front.size());
        // weight of one look-ahead weight unit: the look-ahead total scaled
        // to at most the front layer's size, so that no look-ahead gate
        // weighs more than a front gate
        const double we = ahead_.empty() || front_only_
                              ? 0.0
                              : opt_.extended_weight /
                                    double(std::max(ahead_weight_total_, long(WEIGHT_ONE) * long(e.front.size())));

        // Change of the weighted look-ahead distances when the qubit on
        // `from` moves to `to` (a gate joining `from` and `to` keeps its own).
        auto ahead_change = [&](Physical from, Physical to) {
            long c = 0;
            for (int k = ahead_first_[from]; k >= 0; k = ahead_next_[size_t(k)]) {
                const Physical a = ahead_partner_[size_t(k)];
                if (a == to) continue;
                c += long(ahead_weight_[size_t(k)]) * (long(hops(a, to)) - long(hops(a, from)));
            }
            return c;
        };

        // Brings the kept share of the edge in `slot` (p -> q) up to date.
        auto refresh = [&](Physical p, Physical q, size_t slot) {
            if (edge_stamp_[slot] >= std::max(std::max(stale_at_[p], phase_start_), stale_at_[q])) return;
            const Physical a = front_partner_[p], b = front_partner_[q];
            long df = long(hops(a, q)) - long(hops(a, p));
            if (b != Physical::none) df += long(hops(b, p)) - long(hops(b, q));
            const long de = ahead_change(p, q) + ahead_change(q, p);
            edge_front_change_[slot] = int(df);
            edge_ahead_change_[slot] = int(de);
            edge_share_[slot] = double(df) * inv_f + we * double(de);
            edge_stamp_[slot] = clock_;
        };
        // An edge between two front qubits is scored once, from its larger end.
        auto scored = [&](Physical p, Physical q) { return front_partner_[q] == Physical::none || q > p; };

        // h = decay * (mean front distance + weighted look-ahead distance)
        // after the candidate.  Where no decay near p is raised, h is
        // base + share, so p's lowest share is kept between rounds; ties are
        // drawn uniformly (a kept best stands for `count` tied edges).
        const double base = double(front_sum_) * inv_f + we * double(ahead_sum_);
        double best = INF;
        long ties = 0;
        size_t best_slot = 0;
        auto offer = [&](double h, long count, size_t slot) {
            if (h < best - 1e-10) {
                best = h;
                ties = count;
                best_slot = slot;
            } else if (h <= best + 1e-10) {
                ties += count;
                if (draw(ties) < count) best_slot = slot;
            }
        };
        for (int v : e.front) {
            for (int side = 0; side < 2; ++side) {
                const Physical p = side ? e.at1(v) : e.at0(v);
                Kept& kept = kept_[p];
                if (kept.hot == 0) {
                    if (kept.stamp < std::max(phase_start_, kept.stale_at)) {
                        double low = INF;
                        long count = 0;
                        size_t pick = 0;
                        for (const Physical* it = cp_.begin(p); it != cp_.end(p); ++it) {
                            if (!scored(p, *it)) continue;
                            const size_t slot = cp_.slot(it);
                            refresh(p, *it, slot);
                            const double c = edge_share_[slot];
                            if (c < low - 1e-10) {
                                low = c;
                                count = 1;
                                pick = slot;
                            } else if (c <= low + 1e-10 && draw(++count) == 0) {
                                pick = slot;
                            }
                        }
                        kept.best = low;
                        kept.count = count;
                        kept.slot = pick;
                        kept.stamp = clock_;
                    }
                    if (kept.count > 0) offer(base + kept.best, kept.count, kept.slot);
                    continue;
                }
                const double dp = decay_[p];
                for (const Physical* it = cp_.begin(p); it != cp_.end(p); ++it) {
                    if (!scored(p, *it)) continue;
                    const size_t slot = cp_.slot(it);
                    refresh(p, *it, slot);
                    offer(std::max(dp, decay_[*it]) * (base + edge_share_[slot]), 1, slot);
                }
            }
        }
        if (ties == 0) {  // no candidate: only the valve can help
            e.release_valve();
            on_execute(e);
            return true;
        }
        const Physical best_a = edge_from_[best_slot], best_b = cp_.slot_target(best_slot);
        e.swap_positions(best_a, best_b);
        moved(best_a, best_b);
        front_sum_ += edge_front_change_[best_slot];
        ahead_sum_ += edge_ahead_change_[best_slot];
        // Rounds that bring the front no closer than it already came point to
        // a block the look-ahead holds together: score the front alone (kept
        // changes are recomputed) until a gate executes.
        if (front_sum_ < front_low_) {
            front_low_ = front_sum_;
            since_low_ = 0;
        } else if (++since_low_ >= opt_.stall_rounds && !front_only_) {
            front_only_ = true;
            phase_start_ = ++clock_;
        }
        raise_decay(best_a);
        raise_decay(best_b);
        if (++since_reset_ >= opt_.decay_reset) reset_decay();
        // only a front gate on the two moved qubits can have become executable
        for (Physical p : {best_a, best_b}) {
            const Physical f = front_partner_[p];
            if (f != Physical::none && cp_.has_edge(p, f)) return true;
        }
        return false;
    }

private:
    static constexpr int WEIGHT_ONE = 256;  // weight of a look-ahead gate one level beyond the front

    std::uint16_t hops(Physical a, Physical b) const { return hops_[size_t(a) * size_t(n_) + size_t(b)]; }

    // The look-ahead set: up to extended_size gates reached from the front
    // layer through successors, breadth first, with their levels.
    void collect_look_ahead(const std::vector<int>& front) {
        ++bfs_stamp_;
        bfs_queue_.assign(front.begin(), front.end());
        bfs_level_.assign(bfs_queue_.size(), 0);
        for (int v : front) seen_[size_t(v)] = bfs_stamp_;
        ahead_.clear();
        const size_t limit = size_t(std::max(opt_.extended_size, 0));
        for (size_t head = 0; head < bfs_queue_.size() && ahead_.size() < limit; ++head) {
            const int v = bfs_queue_[head];
            for (int i = g_.succ_off[size_t(v)]; i < g_.succ_off[size_t(v) + 1] && ahead_.size() < limit; ++i) {
                const int s = g_.succ[size_t(i)];
                if (seen_[size_t(s)] == bfs_stamp_) continue;
                seen_[size_t(s)] = bfs_stamp_;
                ahead_.push_back(s);
                bfs_queue_.push_back(s);
                bfs_level_.push_back(bfs_level_[head] + 1);
            }
        }
    }

    // The occupants of x and y were exchanged: their partner entries follow
    // them, the entries pointing at them are redirected, and every position
    // whose kept changes read x or y is marked stale.
    void moved(Physical x, Physical y) {
        std::swap(front_partner_[x], front_partner_[y]);
        std::swap(ahead_first_[x], ahead_first_[y]);
        touched_.push_back(x);
        touched_.push_back(y);
        ++clock_;
        for (Physical at : {x, y}) {
            stale(at);
            const Physical f = front_partner_[at];
            if (f != Physical::none) {
                front_partner_[f] = at;
                stale(f);
            }
            for (int k = ahead_first_[at]; k >= 0; k = ahead_next_[size_t(k)]) {
                ahead_partner_[size_t(k ^ 1)] = at;
                stale(ahead_partner_[size_t(k)]);
            }
        }
    }

    // The kept shares of p's edges are out of date, and so are the kept
    // bests of p and its neighbours.
    void stale(Physical p) {
        stale_at_[p] = clock_;
        kept_[p].stale_at = clock_;
        for (const Physical* q = cp_.begin(p); q != cp_.end(p); ++q) kept_[*q].stale_at = clock_;
    }

    // `hot` counts the raised decays among p and its neighbours.
    void heat(Physical p, int by) {
        kept_[p].hot += by;
        for (const Physical* q = cp_.begin(p); q != cp_.end(p); ++q) kept_[*q].hot += by;
    }
    void raise_decay(Physical p) {
        if (decay_[p] == 1.0) {
            raised_.push_back(p);
            heat(p, 1);
        }
        decay_[p] += opt_.decay_step;
    }
    void reset_decay() {
        for (Physical p : raised_) {
            decay_[p] = 1.0;
            heat(p, -1);
        }
        raised_.clear();
        since_reset_ = 0;
    }

    std::uint64_t next() {
        rng_ ^= rng_ >> 12;
        rng_ ^= rng_ << 25;
        rng_ ^= rng_ >> 27;
        return rng_ * 0x2545F4914F6CDD1DULL;
    }
    // A draw from 0 .. k-1 (k < 2^32), by multiplication instead of division.
    long draw(long k) { return long(((next() >> 32) * std::uint64_t(k)) >> 32); }

    const DepGraph& g_;
    const Coupling& cp_;
    int n_;
    RouteOptions opt_;
    const std::uint16_t* hops_;  // the HopTable's entries
    std::vector<int> level_weight_;    // look-ahead weight by dependency level - 1

    // decay
    PerQubit<Physical, double> decay_;  // 1 + decay_step per SWAP on p since the last reset
    std::vector<Physical> raised_;      // qubits whose decay is above 1
    int since_reset_ = 0;               // SWAPs since the last decay reset

    // the front layer and the look-ahead set, by physical qubit
    PerQubit<Physical, Physical> front_partner_;  // other qubit of the front gate on p, or none
    PerQubit<Physical, int> ahead_first_;         // first look-ahead entry on p, -1: none
    std::vector<Physical> ahead_partner_;         // per look-ahead entry: the gate's other end
    std::vector<int> ahead_next_;                 // per look-ahead entry: next entry on the same qubit
    std::vector<int> ahead_weight_;               // per look-ahead entry: the gate's weight
    std::vector<Physical> touched_;               // qubits whose partner entries may be set
    long front_sum_ = 0;                          // summed front distances
    long ahead_sum_ = 0;                          // weighted summed look-ahead distances
    long ahead_weight_total_ = 0;                 // summed look-ahead weights
    long front_low_ = 0;                          // lowest front_sum_ since the last execution
    long since_low_ = 0;                          // SWAP rounds since front_low_ was reached
    bool front_only_ = false;                     // look-ahead set aside until the next execution

    // the look-ahead search
    std::vector<int> ahead_;      // look-ahead gates, breadth first from the front
    std::vector<int> bfs_queue_;  // front gates, then look-ahead gates
    std::vector<int> bfs_level_;  // per bfs_queue_ entry: levels beyond the front
    std::vector<int> seen_;       // per node: bfs_stamp_ of the search that reached it
    int bfs_stamp_ = 0;

    // kept changes per coupling edge (slot); a change is valid while its
    // stamp is not older than phase_start_ and the stale_at_ of both ends
    std::vector<int> edge_front_change_;  // change of front_sum_ by the SWAP
    std::vector<int> edge_ahead_change_;  // change of ahead_sum_ by the SWAP
    std::vector<int> edge_stamp_;         // clock_ when computed
    std::vector<double> edge_share_;      // the candidate's own part of the score
    std::vector<Physical> edge_from_;     // the edge's first qubit (the neighbour list it is in)
    PerQubit<Physical, int> stale_at_;    // clock_ when p's occupant or partners last moved
    int clock_ = 0;                       // counts partner-table changes
    int phase_start_ = 0;                 // clock_ when the scores' terms last changed

    // Per front position: its lowest edge share, how many edges tie for it
    // and the one drawn among them, kept while no raised decay is near.
    struct Kept {
        double best = 0.0;
        long count = 0;
        size_t slot = 0;
        int stamp = -1;     // when computed
        int stale_at = 0;   // when an edge of p last went stale
        int hot = 0;        // raised decays among p and its neighbours
    };
    PerQubit<Physical, Kept> kept_;
    std::uint64_t rng_;
};

// The circuit as the router sees it: two-qubit gates as nodes of a
// dependency graph; each one-qubit gate joins the run that follows the
// latest two-qubit gate on its qubit (or the qubit's leading run).
struct CircuitGraph {
    DepGraph g;
    std::vector<int> node_gate;  // input gate position of every node
    std::vector<int> front;      // nodes without predecessors
    // Runs of one-qubit gates: slot l < k is logical qubit l's leading run,
    // slot k + 2 * node + side the run after that node on its side's qubit.
    // run_head[slot] is its first gate, next_in_run[gate] the following one
    // (-1 ends a run).
    std::vector<int> run_head, next_in_run;
    int logical = 0;         // the circuit's qubits
    std::uint64_t seed = 0;  // a hash of the gates' qubits, seeding the tie draws

    int run_after(int node, int side) const { return logical + 2 * node + side; }
};

// Reads the circuit's gates on the logical qubits 0 .. logical-1.
CircuitGraph build_dependency_graph(const FlatCircuit& fc, int logical) {
    const int gates = int(fc.size());
    CircuitGraph c;
    std::vector<int> last_node(size_t(logical), -1), last_side(size_t(logical), 0);
    std::vector<int> pred;  // two per node, -1 for none
    std::vector<int> head(size_t(logical) + 2 * size_t(gates), -1), tail(head);
    c.next_in_run.assign(size_t(gates), -1);
    std::uint64_t seed = 0x9E3779B97F4A7C15ULL ^ std::uint64_t(gates) ^ (std::uint64_t(logical) << 32);
    for (int i = 0; i < gates; ++i) {
        const int ar = fc.arity(size_t(i));
        const int* on = fc.on(size_t(i));
        if (ar != 1 && ar != 2) throw RoutingError(Case::GateArity, i, ar);
        for (int k = 0; k < ar; ++k) {
            if (on[k] < 0 || on[k] >= logical) throw RoutingError(Case::GateQubitRange, i, logical);
            seed = (seed ^ std::uint64_t(on[k] + 1)) * 0x100000001B3ULL;
        }
        if (ar == 1) {
            const int q = on[0];
            const int slot = last_node[size_t(q)] < 0 ? q : logical + 2 * last_node[size_t(q)] + last_side[size_t(q)];
            if (tail[size_t(slot)] < 0) head[size_t(slot)] = i;
            else c.next_in_run[size_t(tail[size_t(slot)])] = i;
            tail[size_t(slot)] = i;
            continue;
        }
        if (on[0] == on[1]) throw RoutingError(Case::GateRepeatsQubit, i, on[0]);
        const int v = c.g.size();
        c.g.add_node(Logical(on[0]), Logical(on[1]));
        c.node_gate.push_back(i);
        const int pa = last_node[size_t(on[0])], pb = last_node[size_t(on[1])];
        pred.push_back(pa);
        pred.push_back(pb == pa ? -1 : pb);
        last_node[size_t(on[0])] = v;
        last_side[size_t(on[0])] = 0;
        last_node[size_t(on[1])] = v;
        last_side[size_t(on[1])] = 1;
    }
    head.resize(size_t(logical) + 2 * size_t(c.g.size()));
    c.run_head = std::move(head);
    c.logical = logical;
    c.seed = seed;
    // successors in node order (CSR)
    std::vector<int> count(size_t(c.g.size()) + 1, 0);
    for (int p : pred)
        if (p >= 0) ++count[size_t(p) + 1];
    for (size_t i = 1; i < count.size(); ++i) count[i] += count[i - 1];
    c.g.succ_off = count;
    c.g.succ.assign(size_t(count.back()), 0);
    std::vector<int> fill(count.begin(), count.end() - 1);
    for (int v = 0; v < c.g.size(); ++v)
        for (int k = 0; k < 2; ++k) {
            const int p = pred[size_t(2 * v + k)];
            if (p >= 0) c.g.succ[size_t(fill[size_t(p)]++)] = v;
        }
    for (int v = 0; v < c.g.size(); ++v)
        if (pred[size_t(2 * v)] < 0 && pred[size_t(2 * v + 1)] < 0) c.front.push_back(v);
    return c;
}

// Refuses a first mapping that is not a one-to-one placement on the
// coupling graph's qubits.
void check_mapping(const Placement& l2p, const Coupling& cp) {
    if (cp.size() > MAX_REGION) throw RoutingError(Case::RegionTooLarge);
    PerQubit<Physical, std::uint8_t> used(size_t(cp.size()), 0);
    for (Physical p : l2p) {
        if (!cp.contains(p)) throw RoutingError(Case::NotAQubit, -1, long(p));
        if (used[p]) throw RoutingError(Case::SharedPhysical, -1, long(p));
        used[p] = 1;
    }
}

// The routed order: each executed gate followed by the one-qubit runs after
// it, the SWAPs between, the qubits' leading runs first.
RouteResult emit_routed(const CircuitGraph& c, const Placement& first_l2p, const std::vector<Event>& events,
                        const Placement& final_l2p) {
    RouteResult res;
    res.out.reserve(c.next_in_run.size() + events.size());
    auto run_from = [&](int slot, Physical p) {
        for (int i = c.run_head[size_t(slot)]; i >= 0; i = c.next_in_run[size_t(i)])
            res.out.push_back(Placed{i, p, Physical::none});
    };
    for (int l = 0; l < c.logical; ++l) run_from(l, first_l2p[Logical(l)]);
    for (const Event& ev : events) {
        if (ev.node < 0) {
            res.out.push_back(Placed{-1, ev.p0, ev.p1});
            ++res.swaps;
            continue;
        }
        res.out.push_back(Placed{c.node_gate[size_t(ev.node)], ev.p0, ev.p1});
        run_from(c.run_after(ev.node, 0), ev.p0);
        run_from(c.run_after(ev.node, 1), ev.p1);
    }
    res.final_l2p = final_l2p;
    return res;
}

// The simple route: the two-qubit gates in circuit order, each one's first
// qubit moved along a shortest path until it sits next to the second (each
// step to the lowest-numbered neighbour one hop closer, or with `high` to the
// highest-numbered one).  Returns its SWAP
// count, or -1 as soon as it would need more than `limit` SWAPs.  With
// `events` set, its steps are recorded there and l2p is left at its end.
long simple_route(const DepGraph& g, const Coupling& cp, const HopTable& hops, Placement& l2p, long limit,
                  std::vector<Event>* events, bool high = false) {
    Occupancy p2l(size_t(cp.size()), Logical::none);
    for (size_t l = 0; l < l2p.size(); ++l) p2l[l2p[Logical(l)]] = Logical(l);
    long swaps = 0;
    for (int v = 0; v < g.size(); ++v) {
        const Logical la = g.q0[size_t(v)], lb = g.q1[size_t(v)];
        const Physical t = l2p[lb];
        Physical x = l2p[la];
        for (int d = hops(x, t); d > 1; --d) {
            Physical y = Physical::none;
            for (const Physical* q = cp.begin(x); q != cp.end(x); ++q)
                if (hops(*q, t) == d - 1 && (y == Physical::none || (high ? *q > y : *q < y))) y = *q;
            if (++swaps > limit) return -1;
            const Logical ly = p2l[y];
            if (events) events->push_back(Event{-1, x, y, la, ly});
            p2l[x] = ly;
            p2l[y] = la;
            if (ly != Logical::none) l2p[ly] = x;
            l2p[la] = y;
            x = y;
        }
        if (events) events->push_back(Event{v, x, t, la, lb});
    }
    return swaps;
}

}  // namespace

RouteResult route_circuit(const FlatCircuit& fc, const Coupling& cp, const Placement& l2p, const RouteOptions& opt) {
    check_mapping(l2p, cp);
    const CircuitGraph c = build_dependency_graph(fc, int(l2p.size()));
    check_connected(c.g, cp, l2p);

    const int n = cp.size();
    const HopTable hops(cp);
    Engine e(c.g, cp, l2p, c.front);
    RouteOptions used = opt;
    if (used.extended_size <= 0) used.extended_size = std::clamp(4 * n / 5, 40, 160);
    SabrePolicy policy(c.g, cp, hops, used, c.seed);
    policy.on_execute(e);
    e.run(policy, opt.valve_factor * std::max(n, 1));

    // The search never returns more SWAPs than the simple route: where one of
    // its two forms takes fewer, the fewest is the route.  Counting stops as
    // soon as a form is no better than the best so far, so on most inputs it
    // costs a fraction of the search.
    long best = long(std::count_if(e.events.begin(), e.events.end(), [](const Event& ev) { return ev.node < 0; }));
    int pick = -1;  // the simple route's form to return, -1: the search's route
    Placement simple_l2p;
    for (int high = 0; high < 2 && best > 0; ++high) {
        simple_l2p = l2p;
        const long swaps = simple_route(c.g, cp, hops, simple_l2p, best - 1, nullptr, high != 0);
        if (swaps >= 0) {
            best = swaps;
            pick = high;
        }
    }
    if (pick < 0) return emit_routed(c, l2p, e.events, e.l2p);
    std::vector<Event> events;
    simple_l2p = l2p;
    simple_route(c.g, cp, hops, simple_l2p, best, &events, pick != 0);
    return emit_routed(c, l2p, events, simple_l2p);
}

}  // namespace velqor::routing
