#include "routing/router.hpp"

#include <algorithm>
#include <cmath>
#include <string>

namespace velqor::routing {

namespace {

constexpr int DENSE_LIMIT = 4096;  // largest graph with an adjacency bit table

[[noreturn]] void invalid(const std::string& what) { throw std::invalid_argument(what); }

}  // namespace

// ---- coupling graph ----------------------------------------------------------

Coupling::Coupling(const std::vector<std::vector<int>>& adj) : n_(int(adj.size())) {
    off_.reserve(adj.size() + 1);
    for (const auto& row : adj) {
        for (int q : row) {
            if (q < 0 || q >= n_) invalid("coupling neighbour " + std::to_string(q) + " is not a qubit of the graph");
            nbr_.push_back(q);
        }
        off_.push_back(int(nbr_.size()));
    }
    if (n_ <= DENSE_LIMIT) {
        edge_.assign(size_t(n_) * size_t(n_), 0);
        for (int p = 0; p < n_; ++p)
            for (const int* q = begin(p); q != end(p); ++q) {
                edge_[size_t(p) * size_t(n_) + size_t(*q)] = 1;
                edge_[size_t(*q) * size_t(n_) + size_t(p)] = 1;
            }
    }
}

bool Coupling::has_edge(int a, int b) const {
    if (a < 0 || b < 0 || a >= n_ || b >= n_) return false;
    if (!edge_.empty()) return edge_[size_t(a) * size_t(n_) + size_t(b)] != 0;
    return std::find(begin(a), end(a), b) != end(a) || std::find(begin(b), end(b), a) != end(b);
}

std::vector<double> Coupling::hop_distances() const {
    std::vector<double> d(size_t(n_) * size_t(n_), INF);
    std::vector<int> queue(size_t(n_) + 1);
    for (int s = 0; s < n_; ++s) {
        double* row = d.data() + size_t(s) * size_t(n_);
        row[s] = 0.0;
        size_t head = 0, tail = 0;
        queue[tail++] = s;
        while (head < tail) {
            const int p = queue[head++];
            for (const int* q = begin(p); q != end(p); ++q)
                if (row[*q] == INF) {
                    row[*q] = row[p] + 1.0;
                    queue[tail++] = *q;
                }
        }
    }
    return d;
}

std::vector<int> Coupling::shortest_path(int a, int b) const {
    if (a < 0 || b < 0 || a >= n_ || b >= n_) return {};
    std::vector<int> parent(size_t(n_), -1), queue;
    parent[size_t(a)] = a;
    queue.push_back(a);
    for (size_t head = 0; head < queue.size() && parent[size_t(b)] < 0; ++head) {
        const int p = queue[head];
        for (const int* q = begin(p); q != end(p); ++q)
            if (parent[size_t(*q)] < 0) {
                parent[size_t(*q)] = p;
                queue.push_back(*q);
            }
    }
    if (parent[size_t(b)] < 0) return {};
    std::vector<int> path{b};
    while (path.back() != a) path.push_back(parent[size_t(path.back())]);
    std::reverse(path.begin(), path.end());
    return path;
}

std::vector<int> Coupling::components() const {
    std::vector<int> comp(size_t(n_), -1), stack;
    int c = 0;
    for (int s = 0; s < n_; ++s) {
        if (comp[size_t(s)] >= 0) continue;
        comp[size_t(s)] = c;
        stack.push_back(s);
        while (!stack.empty()) {
            const int p = stack.back();
            stack.pop_back();
            for (const int* q = begin(p); q != end(p); ++q)
                if (comp[size_t(*q)] < 0) {
                    comp[size_t(*q)] = c;
                    stack.push_back(*q);
                }
        }
        ++c;
    }
    return comp;
}

// ---- engine --------------------------------------------------------------------

Engine::Engine(const DepGraph& graph, const Coupling& coupling, std::vector<int> mapping, std::vector<int> start)
    : g(graph), cp(coupling), l2p(std::move(mapping)), p2l(size_t(coupling.size()), -1), front(std::move(start)),
      remaining_(size_t(graph.size()), 0), admitted_(size_t(graph.size()), 0) {
    for (size_t l = 0; l < l2p.size(); ++l)
        if (l2p[l] >= 0 && l2p[l] < cp.size()) p2l[size_t(l2p[l])] = int(l);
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
        const int a = g.q0[size_t(v)], b = g.q1[size_t(v)];
        events.push_back(Event{v, l2p[size_t(a)], l2p[size_t(b)], a, b});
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

void Engine::swap_positions(int a, int b) {
    const int la = p2l[size_t(a)], lb = p2l[size_t(b)];
    events.push_back(Event{-1, a, b, la, lb});
    p2l[size_t(a)] = lb;
    p2l[size_t(b)] = la;
    if (la >= 0) l2p[size_t(la)] = b;
    if (lb >= 0) l2p[size_t(lb)] = a;
}

void Engine::release_valve() {
    const int v = front.front();
    const int a = l2p[size_t(g.q0[size_t(v)])], b = l2p[size_t(g.q1[size_t(v)])];
    const std::vector<int> path = cp.shortest_path(a, b);
    if (path.empty())
        invalid("no path joins the physical qubits " + std::to_string(a) + " and " + std::to_string(b) +
                " in the coupling graph");
    for (size_t i = 1; i + 1 < path.size(); ++i) {
        if (need_occupied && p2l[size_t(path[i])] < 0)
            invalid("physical qubit " + std::to_string(path[i]) + " holds no logical qubit to exchange with");
        swap_positions(path[i - 1], path[i]);
    }
}

namespace {

// Refuses a gate whose qubits sit on physical qubits that no sequence of
// SWAPs can bring together.
void check_connected(const DepGraph& g, const Coupling& cp, const std::vector<int>& l2p) {
    const std::vector<int> comp = cp.components();
    for (int v = 0; v < g.size(); ++v) {
        const int a = l2p[size_t(g.q0[size_t(v)])], b = l2p[size_t(g.q1[size_t(v)])];
        for (int p : {a, b})
            if (p < 0 || p >= cp.size())
                invalid("physical qubit " + std::to_string(p) + " is not a node of the coupling graph");
        if (comp[size_t(a)] != comp[size_t(b)])
            invalid("the coupling graph does not connect the physical qubits " + std::to_string(a) + " and " +
                    std::to_string(b) + " of a two-qubit gate");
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
    const std::vector<int>& decay_index;
    std::vector<double> decay;
    std::vector<int> extended;
    std::vector<double> fd, ed, es;
    std::vector<std::pair<int, int>> cands;  // (front gate's qubit, neighbour), logical

    double& decay_of(int l) {
        const int i = decay_index[size_t(l)];
        if (i < 0 || size_t(i) >= decay.size()) throw std::out_of_range("list index out of range");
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
            for (int side : {g.q0[size_t(v)], g.q1[size_t(v)]}) {
                const int p = e.l2p[size_t(side)];
                for (const int* n = e.cp.begin(p); n != e.cp.end(p); ++n) {
                    const int l = e.p2l[size_t(*n)];
                    if (l < 0)
                        invalid("physical qubit " + std::to_string(*n) + ", a coupling neighbour of physical qubit " +
                                std::to_string(p) + ", holds no logical qubit");
                    cands.emplace_back(side, l);
                }
            }
            if (cands.empty()) invalid("min() arg is an empty sequence");
            size_t best = 0;
            double best_h = 0.0;
            for (size_t c = 0; c < cands.size(); ++c) {
                const int a = cands[c].first, b = cands[c].second;
                const double d0 = decay_of(a), d1 = decay_of(b);
                // The candidate mapping exchanges a and b; the cost function
                // then exchanges the physical numbers equal to a's and b's
                // qubit indices.
                const int pa = e.l2p[size_t(a)], pb = e.l2p[size_t(b)];
                const int sa = decay_index[size_t(a)], sb = decay_index[size_t(b)];
                auto moved = [&](int l) { return l == a ? pb : l == b ? pa : e.l2p[size_t(l)]; };
                auto sigma = [&](int p) { return p == sa ? sb : p == sb ? sa : p; };
                fd.clear();
                for (int u : e.front) fd.push_back(dist.at(moved(g.q0[size_t(u)]), moved(g.q1[size_t(u)])));
                ed.clear();
                es.clear();
                for (int u : extended) {
                    const int x = moved(g.q0[size_t(u)]), y = moved(g.q1[size_t(u)]);
                    ed.push_back(dist.at(x, y));
                    es.push_back(dist.at(sigma(x), sigma(y)));
                }
                const double h = heuristic_score(fd, ed, es, d0, d1);
                if (c == 0 || h < best_h) {
                    best = c;
                    best_h = h;
                }
            }
            const int a = cands[best].first, b = cands[best].second;
            e.swap_positions(e.l2p[size_t(a)], e.l2p[size_t(b)]);
            decay_of(a) += DECAY_STEP;
            decay_of(b) += DECAY_STEP;
        }
        return true;
    }
};

}  // namespace

std::vector<Event> route_module(const DepGraph& g, const Coupling& cp, const Distances& dist,
                              const std::vector<int>& l2p, const std::vector<int>& decay_index,
                              const std::vector<int>& front, std::vector<int>& final_l2p,
                              std::vector<int>* front_on_failure) {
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
class SabrePolicy {
public:
    SabrePolicy(const DepGraph& g, const Coupling& cp, const RouteOptions& opt, std::uint64_t seed)
        : g_(g), cp_(cp), n_(cp.size()), opt_(opt), decay_(size_t(n_), 1.0), fpart_(size_t(n_), -1),
          ehead_(size_t(n_), -1), ver_(size_t(n_), 0), mark_(size_t(g.size()), 0), rng_(seed | 1) {
        // hop counts as small integers (the table stays in cache)
        const std::vector<double> hops = cp.hop_distances();
        dist_.resize(hops.size());
        for (size_t i = 0; i < hops.size(); ++i) dist_[i] = hops[i] == INF ? FAR : std::uint16_t(hops[i]);
        const size_t slots = n_ > 0 ? size_t(cp.end(n_ - 1) - cp.begin(0)) : 0;
        cdf_.assign(slots, 0);
        cde_.assign(slots, 0);
        cstamp_.assign(slots, -1);
        cpart_.assign(slots, 0.0);
        slot_from_.assign(slots, 0);
        for (int p = 0; p < n_; ++p)
            for (const int* q = cp.begin(p); q != cp.end(p); ++q) slot_from_[size_t(q - cp.begin(0))] = p;
        pos_.assign(size_t(n_), Kept{});
        const int levels = std::max(opt_.extended_size, 0) + 1;
        for (int d = 0; d < levels; ++d)
            level_weight_.push_back(std::max(1L, std::lround(double(WEIGHT_ONE) * std::pow(opt_.extended_fade, d))));
    }

    // The front layer changed: rebuild the look-ahead set and the partner
    // tables, forget every kept change.
    void on_execute(Engine& e) {
        reset_decay();
        ++stamp_;
        queue_.assign(e.front.begin(), e.front.end());
        level_.assign(queue_.size(), 0);
        for (int v : e.front) mark_[size_t(v)] = stamp_;
        extended_.clear();
        const size_t limit = size_t(std::max(opt_.extended_size, 0));
        for (size_t head = 0; head < queue_.size() && extended_.size() < limit; ++head) {
            const int v = queue_[head];
            for (int i = g_.succ_off[size_t(v)]; i < g_.succ_off[size_t(v) + 1] && extended_.size() < limit; ++i) {
                const int s = g_.succ[size_t(i)];
                if (mark_[size_t(s)] == stamp_) continue;
                mark_[size_t(s)] = stamp_;
                extended_.push_back(s);
                queue_.push_back(s);
                level_.push_back(level_[head] + 1);
            }
        }
        // Partners by physical qubit: fpart_[p] is the position of the other
        // qubit of the front gate on p; the ehead_ lists hold one entry per
        // look-ahead gate on p, entries 2j and 2j+1 being gate j's two ends,
        // each with the position of the other end and the gate's weight.
        for (int p : touched_) {
            fpart_[size_t(p)] = -1;
            ehead_[size_t(p)] = -1;
        }
        touched_.clear();
        epart_.clear();
        enext_.clear();
        eweight_.clear();
        const std::uint16_t* D = dist_.data();
        const std::vector<int>& l2p = e.l2p;
        sf_ = 0;
        se_ = 0;
        ext_total_weight_ = 0;
        for (int v : e.front) {
            const int a = l2p[size_t(g_.q0[size_t(v)])], b = l2p[size_t(g_.q1[size_t(v)])];
            fpart_[size_t(a)] = b;
            fpart_[size_t(b)] = a;
            touched_.push_back(a);
            touched_.push_back(b);
            sf_ += D[size_t(a) * size_t(n_) + size_t(b)];
        }
        for (size_t j = 0; j < extended_.size(); ++j) {
            const int v = extended_[j];
            const int a = l2p[size_t(g_.q0[size_t(v)])], b = l2p[size_t(g_.q1[size_t(v)])];
            const int w = level_weight_[size_t(level_[e.front.size() + j] - 1)];
            se_ += long(w) * D[size_t(a) * size_t(n_) + size_t(b)];
            ext_total_weight_ += w;
            for (int k = 0; k < 2; ++k) {
                const int at = k ? b : a;
                epart_.push_back(k ? a : b);
                eweight_.push_back(w);
                enext_.push_back(ehead_[size_t(at)]);
                ehead_[size_t(at)] = int(epart_.size()) - 1;
                touched_.push_back(at);
            }
        }
        front_only_ = false;
        front_low_ = sf_;
        since_low_ = 0;
        phase_start_ = ++clock_;
    }

    bool swap_round(Engine& e) {
        const std::uint16_t* D = dist_.data();
        const size_t n = size_t(n_);
        const int* base_slot = cp_.begin(0);
        const double inv_f = 1.0 / double(e.front.size());
        // weight of one look-ahead weight unit: the look-ahead total scaled
        // to at most the front layer's size, so that no look-ahead gate
        // weighs more than a front gate
        const double we = extended_.empty() || front_only_
                              ? 0.0
                              : opt_.extended_weight /
                                    double(std::max(ext_total_weight_, long(WEIGHT_ONE) * long(e.front.size())));

        // Change of the summed look-ahead distances when the qubit on
        // `from` moves to `to` (a gate joining `from` and `to` keeps its own).
        auto ext_change = [&](int from, int to) {
            long c = 0;
            for (int k = ehead_[size_t(from)]; k >= 0; k = enext_[size_t(k)]) {
                const int a = epart_[size_t(k)];
                if (a == to) continue;
                const std::uint16_t* row = D + size_t(a) * n;
                c += long(eweight_[size_t(k)]) * (long(row[to]) - long(row[from]));
            }
            return c;
        };

        // Brings the kept share of the edge in `slot` (p -> q) up to date.
        auto refresh = [&](int p, int q, size_t slot) {
            if (cstamp_[slot] >= std::max(std::max(ver_[size_t(p)], phase_start_), ver_[size_t(q)])) return;
            const int a = fpart_[size_t(p)], b = fpart_[size_t(q)];
            long df = long(D[size_t(a) * n + size_t(q)]) - long(D[size_t(a) * n + size_t(p)]);
            if (b >= 0) df += long(D[size_t(b) * n + size_t(p)]) - long(D[size_t(b) * n + size_t(q)]);
            const long de = ext_change(p, q) + ext_change(q, p);
            cdf_[slot] = int(df);
            cde_[slot] = int(de);
            cpart_[slot] = double(df) * inv_f + we * double(de);
            cstamp_[slot] = clock_;
        };
        // An edge between two front qubits is scored once, from its larger end.
        auto scored = [&](int p, int q) { return fpart_[size_t(q)] < 0 || q > p; };

        // h = decay * (mean front distance + weighted look-ahead distance)
        // after the candidate.  Where no decay near p is raised, h is
        // base + share, so p's lowest share is kept between rounds; ties are
        // drawn uniformly (a kept best stands for `count` tied edges).
        const double base = double(sf_) * inv_f + we * double(se_);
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
                const int p = e.l2p[size_t(side ? g_.q1[size_t(v)] : g_.q0[size_t(v)])];
                Kept& kept = pos_[size_t(p)];
                if (kept.hot == 0) {
                    if (kept.stamp < std::max(phase_start_, kept.ver)) {
                        double low = INF;
                        long count = 0;
                        size_t pick = 0;
                        for (const int* it = cp_.begin(p); it != cp_.end(p); ++it) {
                            if (!scored(p, *it)) continue;
                            const size_t slot = size_t(it - base_slot);
                            refresh(p, *it, slot);
                            const double c = cpart_[slot];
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
                const double dp = decay_[size_t(p)];
                for (const int* it = cp_.begin(p); it != cp_.end(p); ++it) {
                    if (!scored(p, *it)) continue;
                    const size_t slot = size_t(it - base_slot);
                    refresh(p, *it, slot);
                    offer(std::max(dp, decay_[size_t(*it)]) * (base + cpart_[slot]), 1, slot);
                }
            }
        }
        const int best_a = ties > 0 ? slot_from_[best_slot] : -1;
        const int best_b = ties > 0 ? cp_.begin(0)[best_slot] : -1;
        const long best_df = best_a < 0 ? 0 : cdf_[best_slot], best_de = best_a < 0 ? 0 : cde_[best_slot];
        if (best_a < 0) {  // no candidate: only the valve can help
            e.release_valve();
            on_execute(e);
            return true;
        }
        e.swap_positions(best_a, best_b);
        moved(best_a, best_b);
        sf_ += best_df;
        se_ += best_de;
        // Rounds that bring the front no closer than it already came point to
        // a block the look-ahead holds together: score the front alone (kept
        // changes are recomputed) until a gate executes.
        if (sf_ < front_low_) {
            front_low_ = sf_;
            since_low_ = 0;
        } else if (++since_low_ >= opt_.stall_rounds && !front_only_) {
            front_only_ = true;
            phase_start_ = ++clock_;
        }
        raise_decay(best_a);
        raise_decay(best_b);
        if (++since_reset_ >= opt_.decay_reset) reset_decay();
        // only a front gate on the two moved qubits can have become executable
        for (int p : {best_a, best_b}) {
            const int f = fpart_[size_t(p)];
            if (f >= 0 && cp_.has_edge(p, f)) return true;
        }
        return false;
    }

private:
    static constexpr std::uint16_t FAR = 0xffff;
    static constexpr int WEIGHT_ONE = 256;  // weight of a look-ahead gate one level beyond the front

    // The occupants of x and y were exchanged: their partner entries follow
    // them, the entries pointing at them are redirected, and every position
    // whose kept changes read x or y is marked stale.
    void moved(int x, int y) {
        std::swap(fpart_[size_t(x)], fpart_[size_t(y)]);
        std::swap(ehead_[size_t(x)], ehead_[size_t(y)]);
        touched_.push_back(x);
        touched_.push_back(y);
        ++clock_;
        for (int at : {x, y}) {
            stale(at);
            const int f = fpart_[size_t(at)];
            if (f >= 0) {
                fpart_[size_t(f)] = at;
                stale(f);
            }
            for (int k = ehead_[size_t(at)]; k >= 0; k = enext_[size_t(k)]) {
                epart_[size_t(k ^ 1)] = at;
                stale(epart_[size_t(k)]);
            }
        }
    }

    // The kept shares of p's edges are out of date, and so are the kept
    // bests of p and its neighbours.
    void stale(int p) {
        ver_[size_t(p)] = clock_;
        pos_[size_t(p)].ver = clock_;
        for (const int* q = cp_.begin(p); q != cp_.end(p); ++q) pos_[size_t(*q)].ver = clock_;
    }

    // `hot` counts the raised decays among p and its neighbours.
    void heat(int p, int by) {
        pos_[size_t(p)].hot += by;
        for (const int* q = cp_.begin(p); q != cp_.end(p); ++q) pos_[size_t(*q)].hot += by;
    }
    void raise_decay(int p) {
        if (decay_[size_t(p)] == 1.0) {
            raised_.push_back(p);
            heat(p, 1);
        }
        decay_[size_t(p)] += opt_.decay_step;
    }
    void reset_decay() {
        for (int p : raised_) {
            decay_[size_t(p)] = 1.0;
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
    std::vector<std::uint16_t> dist_;
    std::vector<double> decay_;
    int since_reset_ = 0;
    long sf_ = 0, se_ = 0;  // summed front distances; weighted summed look-ahead distances
    long ext_total_weight_ = 0;
    long front_low_ = 0, since_low_ = 0;  // lowest sf_ since the last execution; rounds since
    bool front_only_ = false;             // look-ahead set aside until the next execution
    std::vector<int> fpart_, ehead_, epart_, enext_, eweight_, extended_, touched_, queue_, ver_, mark_;
    std::vector<int> level_, level_weight_;  // dependency level per queue_ entry; weight per level - 1
    std::vector<int> cdf_, cde_, cstamp_;
    std::vector<double> cpart_;  // the candidate's own part of the score
    // Per front position: its lowest edge share, how many edges tie for it
    // and the one drawn among them, kept while no raised decay is near.
    struct Kept {
        double best = 0.0;
        long count = 0;
        size_t slot = 0;
        int stamp = -1;  // when computed
        int ver = 0;     // when an edge of p last went stale
        int hot = 0;     // raised decays among p and its neighbours
    };
    std::vector<Kept> pos_;
    std::vector<int> raised_, slot_from_;
    int stamp_ = 0, clock_ = 0, phase_start_ = 0;
    std::uint64_t rng_;
};

}  // namespace

RouteResult route_circuit(const FlatCircuit& fc, const Coupling& cp, const std::vector<int>& l2p,
                          const RouteOptions& opt) {
    const int logical = int(l2p.size());
    const int n = cp.size();
    if (n > 0xfffe) invalid("routing takes regions of at most 65534 qubits");  // hop counts are 16-bit
    {
        std::vector<std::uint8_t> used(size_t(n), 0);
        for (int p : l2p) {
            if (p < 0 || p >= n) invalid("physical qubit " + std::to_string(p) + " is not a qubit of the coupling graph");
            if (used[size_t(p)]) invalid("two logical qubits share the physical qubit " + std::to_string(p));
            used[size_t(p)] = 1;
        }
    }
    const int gates = int(fc.size());
    // Two-qubit gates become nodes; each one-qubit gate joins the run that
    // follows the latest two-qubit gate on its qubit (or the qubit's leading
    // run).  Slots: 0 .. logical-1 leading runs, logical + 2*node + side the
    // runs after a node.
    DepGraph g;
    std::vector<int> node_gate;
    std::vector<int> last_node(size_t(logical), -1), last_side(size_t(logical), 0);
    std::vector<int> pred;  // two per node, -1 for none
    std::vector<int> head(size_t(logical) + 2 * size_t(gates), -1), tail(head), next1(size_t(gates), -1);
    std::uint64_t seed = 0x9E3779B97F4A7C15ULL ^ std::uint64_t(gates) ^ (std::uint64_t(logical) << 32);
    for (int i = 0; i < gates; ++i) {
        const int ar = fc.arity(size_t(i));
        const int* on = fc.on(size_t(i));
        if (ar != 1 && ar != 2)
            invalid("gate " + std::to_string(i) + " (" + fc.name(size_t(i)) + ") acts on " + std::to_string(ar) +
                    " qubits; routing takes one- and two-qubit gates only");
        for (int k = 0; k < ar; ++k) {
            if (on[k] < 0 || on[k] >= logical)
                invalid("gate " + std::to_string(i) + " (" + fc.name(size_t(i)) + ") acts on a qubit outside 0.." +
                        std::to_string(logical - 1));
            seed = (seed ^ std::uint64_t(on[k] + 1)) * 0x100000001B3ULL;
        }
        if (ar == 1) {
            const int q = on[0];
            const int slot = last_node[size_t(q)] < 0 ? q : logical + 2 * last_node[size_t(q)] + last_side[size_t(q)];
            if (tail[size_t(slot)] < 0) head[size_t(slot)] = i;
            else next1[size_t(tail[size_t(slot)])] = i;
            tail[size_t(slot)] = i;
            continue;
        }
        if (on[0] == on[1])
            invalid("gate " + std::to_string(i) + " (" + fc.name(size_t(i)) + ") names the qubit " +
                    std::to_string(on[0]) + " twice");
        const int v = g.size();
        g.add_node(on[0], on[1]);
        node_gate.push_back(i);
        const int pa = last_node[size_t(on[0])], pb = last_node[size_t(on[1])];
        pred.push_back(pa);
        pred.push_back(pb == pa ? -1 : pb);
        last_node[size_t(on[0])] = v;
        last_side[size_t(on[0])] = 0;
        last_node[size_t(on[1])] = v;
        last_side[size_t(on[1])] = 1;
    }
    // successors in node order (CSR)
    {
        std::vector<int> count(size_t(g.size()) + 1, 0);
        for (int p : pred)
            if (p >= 0) ++count[size_t(p) + 1];
        for (size_t i = 1; i < count.size(); ++i) count[i] += count[i - 1];
        g.succ_off = count;
        g.succ.assign(size_t(count.back()), 0);
        std::vector<int> fill(count.begin(), count.end() - 1);
        for (int v = 0; v < g.size(); ++v)
            for (int k = 0; k < 2; ++k) {
                const int p = pred[size_t(2 * v + k)];
                if (p >= 0) g.succ[size_t(fill[size_t(p)]++)] = v;
            }
    }
    check_connected(g, cp, l2p);
    std::vector<int> front;
    for (int v = 0; v < g.size(); ++v)
        if (pred[size_t(2 * v)] < 0 && pred[size_t(2 * v + 1)] < 0) front.push_back(v);

    Engine e(g, cp, l2p, std::move(front));
    RouteOptions used = opt;
    if (used.extended_size <= 0) used.extended_size = std::clamp(2 * n / 5, 40, 80);
    SabrePolicy policy(g, cp, used, seed);
    policy.on_execute(e);
    e.run(policy, opt.valve_factor * std::max(n, 1));

    RouteResult res;
    res.out.reserve(size_t(gates) + e.events.size());
    auto run_from = [&](int slot, int p) {
        for (int i = head[size_t(slot)]; i >= 0; i = next1[size_t(i)]) res.out.push_back(Placed{i, p, -1});
    };
    for (int q = 0; q < logical; ++q) run_from(q, l2p[size_t(q)]);
    for (const Event& ev : e.events) {
        if (ev.node < 0) {
            res.out.push_back(Placed{-1, ev.p0, ev.p1});
            ++res.swaps;
            continue;
        }
        res.out.push_back(Placed{node_gate[size_t(ev.node)], ev.p0, ev.p1});
        run_from(logical + 2 * ev.node, ev.p0);
        run_from(logical + 2 * ev.node + 1, ev.p1);
    }
    res.final_l2p = e.l2p;
    return res;
}

}  // namespace velqor::routing
