#include "schedule/layers.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <stdexcept>
#include <utility>

namespace velqor::schedule {

// ---- phase 1: per-qubit sequences ------------------------------------------

namespace {

struct Walk {
    Sequences seq;
    std::vector<char> open;                 // the qubit has an open run
    std::vector<std::vector<int>> run;      // gates of the open run
    std::vector<Time> run_time;

    explicit Walk(int n) : seq(n), open(n, 0), run(n), run_time(n, Time::real(0.0)) {}

    double next_depth(int q) const { return seq[q].empty() ? 0.0 : seq[q].back().depth + 1.0; }

    // The open run of q written out as one element; the run itself stays.
    void write_run(int q) {
        const double d = next_depth(q);
        seq[q].push_back(Element{run_time[q], d, run[q]});
    }

    void close(int q) {
        open[q] = 0;
        run[q].clear();
        run_time[q] = Time::real(0.0);
    }

    void one_qubit(int g, int q, const Time& d) {
        if (!open[q]) {
            open[q] = 1;
            run[q].assign(1, g);
            run_time[q] = add(run_time[q], d);
        } else if (d.v == 0.0) {
            run[q].push_back(g);
        } else if (run_time[q].v > 0.0) {
            write_run(q);
            run[q].assign(1, g);
            run_time[q] = d;
        } else {
            run[q].push_back(g);
            run_time[q] = add(run_time[q], d);
        }
    }

    void two_qubit_half(int g, int q, const Time& d) {
        if (open[q] && run_time[q].v > 0.0) {
            write_run(q);
            seq[q].push_back(Element{d, seq[q].back().depth + 1.0, {g}});
            close(q);
        } else if (open[q]) {
            run[q].push_back(g);
            run_time[q] = add(run_time[q], d);
            write_run(q);
            close(q);
        } else {
            const double depth = next_depth(q);
            seq[q].push_back(Element{d, depth, {g}});
        }
    }

    void align(int q0, int q1) {
        const double m = std::max(seq[q0].back().depth, seq[q1].back().depth);
        seq[q0].back().depth = m;
        seq[q1].back().depth = m;
    }

    // Runs still open at the end: one with time is written out, a run of time
    // zero joins the qubit's last element (or becomes the element [0.0, 0, ...]).
    void finish() {
        for (std::size_t q = 0; q < seq.size(); ++q) {
            if (!open[q]) continue;
            if (run_time[q].v > 0.0) {
                write_run(int(q));
            } else if (!seq[q].empty()) {
                auto& last = seq[q].back().gates;
                last.insert(last.end(), run[q].begin(), run[q].end());
            } else {
                seq[q].push_back(Element{Time::real(0.0), 0.0, run[q]});
            }
        }
    }
};

}  // namespace

Sequences build_sequences(int num_qubits, const std::vector<WalkGate>& gates,
                          const std::vector<Time>& durations) {
    Walk w(std::max(num_qubits, 0));
    for (std::size_t i = 0; i < gates.size(); ++i) {
        const WalkGate& g = gates[i];
        const int id = int(i);
        if (g.kind == 1) {
            w.one_qubit(id, g.q0, durations[g.duration]);
        } else if (g.kind == 2) {
            const Time& d = durations[g.duration];
            w.two_qubit_half(id, g.q0, d);
            w.two_qubit_half(id, g.q1, d);
            w.align(g.q0, g.q1);
        }
    }
    w.finish();
    return std::move(w.seq);
}

// ---- phase 2: layers ------------------------------------------------------------

namespace {

using Ref = std::pair<int, std::size_t>;  // (qubit, element position)
constexpr int kNone = -1;

// Depths must be whole numbers, from 0 up and increasing along each qubit:
// anything else would leave an element that no layer ever reaches.
void check_depths(const Sequences& seq) {
    constexpr double limit = 9007199254740992.0;  // 2^53
    for (const auto& s : seq) {
        double prev = -1.0;
        for (const Element& e : s) {
            if (!(e.depth > prev) || e.depth >= limit || std::floor(e.depth) != e.depth)
                throw std::invalid_argument(
                    "element depths must be non-negative integers, increasing along each qubit");
            prev = e.depth;
        }
    }
}

// Partner of every element: the element of another qubit holding the same
// gate (the first such pairing found), or (kNone, 0).
std::vector<std::vector<Ref>> link_partners(const Sequences& seq) {
    const int n = int(seq.size());
    std::vector<std::vector<Ref>> link(n);
    int max_id = -1;
    for (int i = 0; i < n; ++i) {
        link[i].assign(seq[i].size(), Ref{kNone, 0});
        for (const Element& e : seq[i])
            for (int g : e.gates) max_id = std::max(max_id, g);
    }
    std::vector<Ref> first(std::size_t(max_id + 1), Ref{kNone, 0});
    for (int i = 0; i < n; ++i) {
        for (std::size_t p = 0; p < seq[i].size(); ++p) {
            for (int g : seq[i][p].gates) {
                if (g < 0) continue;
                Ref& f = first[std::size_t(g)];
                if (f.first == kNone) {
                    f = Ref{i, p};
                } else if (f.first != i && link[i][p].first == kNone && link[f.first][f.second].first == kNone) {
                    link[i][p] = f;
                    link[f.first][f.second] = Ref{i, p};
                }
            }
        }
    }
    return link;
}

class Planner {
public:
    Planner(const Sequences& seq, double min_nonzero)
        : seq_(seq), n_(int(seq.size())), twice_min_(2.0 * min_nonzero), link_(link_partners(seq)),
          ptr_(n_, 0), comp_(n_, 0), wait_(n_, 0), due_(n_, 0), deferred_(n_, 0), count_(n_, 0), limit_(n_, 0) {
        plan_.layer_of.resize(n_);
        for (int i = 0; i < n_; ++i) {
            plan_.layer_of[i].assign(seq[i].size(), -1);
            if (!seq[i].empty()) ++active_;
        }
    }

    LayerPlan run() {
        while (active_ > 0) {
            skip_idle_layers();
            bool placed = build_layer(true);
            if (!placed && !can_pair()) placed = build_layer(false);
            commit(placed);
            ++k_;
        }
        return std::move(plan_);
    }

private:
    bool active(int i) const { return ptr_[i] < seq_[i].size(); }
    double value(int i, std::size_t p) const { return seq_[i][p].depth - double(comp_[i]); }
    bool in_layer(const Ref& r) const {
        return r.second >= ptr_[r.first] && r.second < ptr_[r.first] + count_[r.first];
    }

    // Layers before the earliest element due are empty; jump to the one just
    // before it (that one may still take the element in).
    void skip_idle_layers() {
        double lowest = std::numeric_limits<double>::infinity();
        for (int i = 0; i < n_; ++i)
            if (active(i)) lowest = std::min(lowest, value(i, ptr_[i]));
        if (lowest - 1.0 > double(k_)) k_ = std::int64_t(lowest) - 1;
    }

    // The elements of layer k_: per qubit, the element due now, then the
    // following ones a wide layer takes in.  With `pairs`, an element whose
    // partner is not in the layer too is dropped (with everything after it on
    // its qubit), until the layer is consistent.
    bool build_layer(bool pairs) {
        for (int i = 0; i < n_; ++i) {
            due_[i] = active(i) && value(i, ptr_[i]) == double(k_);
            deferred_[i] = 0;
            limit_[i] = std::numeric_limits<std::size_t>::max();
        }
        for (;;) {
            fill_layer();
            if (!pairs || !drop_unpaired()) break;
        }
        for (int i = 0; i < n_; ++i)
            if (count_[i]) return true;
        return false;
    }

    void fill_layer() {
        double width = 0.0;
        for (int i = 0; i < n_; ++i)
            if (due_[i] && seq_[i][ptr_[i]].time.v > width) width = seq_[i][ptr_[i]].time.v;
        const bool wide = !(width < twice_min_);
        for (int i = 0; i < n_; ++i) {
            std::size_t c = due_[i] ? 1 : 0;
            if (wide && active(i) && !deferred_[i]) {
                double used = due_[i] ? seq_[i][ptr_[i]].time.v : 0.0;
                std::int64_t comp = comp_[i];
                std::size_t p = ptr_[i] + c, extra = 0;
                while (p < seq_[i].size() && extra < limit_[i]) {
                    const Element& e = seq_[i][p];
                    if (!(e.depth - double(comp) == double(k_ + 1) && e.time.v + used <= width)) break;
                    used += e.time.v;
                    ++comp;
                    ++p;
                    ++extra;
                }
                c += extra;
            }
            count_[i] = c;
        }
    }

    // Drops, on every qubit, the first element whose partner is outside the
    // layer; true if anything was dropped.
    bool drop_unpaired() {
        bool dropped = false;
        for (int i = 0; i < n_; ++i) {
            for (std::size_t p = ptr_[i]; p < ptr_[i] + count_[i]; ++p) {
                const Ref& r = link_[i][p];
                if (r.first == kNone || in_layer(r)) continue;
                if (due_[i] && p == ptr_[i]) {
                    due_[i] = 0;
                    deferred_[i] = 1;
                    limit_[i] = 0;
                } else {
                    limit_[i] = p - ptr_[i] - (due_[i] ? 1 : 0);
                }
                dropped = true;
                break;
            }
        }
        return dropped;
    }

    // False when no qubit's next element can ever be placed with its partner
    // (partners crossed in a hand-made table): that layer is built without
    // the pairing rule.
    bool can_pair() const {
        for (int i = 0; i < n_; ++i) {
            if (!active(i)) continue;
            const Ref& r = link_[i][ptr_[i]];
            if (r.first == kNone || ptr_[r.first] == r.second) return true;
        }
        return false;
    }

    void commit(bool placed) {
        // Wait for the partner: up to the layer before its element is due (a
        // wide layer may take both in there), at least one layer.
        for (int i = 0; i < n_; ++i) {
            wait_[i] = 0;
            if (!deferred_[i]) continue;
            const Ref& r = link_[i][ptr_[i]];
            double later = 1.0;
            if (ptr_[r.first] == r.second) later = std::max(1.0, value(r.first, r.second) - double(k_) - 1.0);
            wait_[i] = std::int64_t(later);
        }
        for (int i = 0; i < n_; ++i) {
            if (count_[i]) {
                for (std::size_t p = ptr_[i]; p < ptr_[i] + count_[i]; ++p) plan_.layer_of[i][p] = plan_.layers;
                comp_[i] += std::int64_t(count_[i]) - (due_[i] ? 1 : 0);
                ptr_[i] += count_[i];
                if (!active(i)) --active_;
            }
            comp_[i] -= wait_[i];
        }
        if (placed) ++plan_.layers;
    }

    const Sequences& seq_;
    const int n_;
    const double twice_min_;
    std::vector<std::vector<Ref>> link_;
    std::vector<std::size_t> ptr_;
    std::vector<std::int64_t> comp_, wait_;
    std::vector<char> due_, deferred_;
    std::vector<std::size_t> count_, limit_;
    std::int64_t k_ = 0;
    int active_ = 0;
    LayerPlan plan_;
};

}  // namespace

LayerPlan plan_layers(const Sequences& seq, double min_nonzero_duration) {
    check_depths(seq);
    return Planner(seq, min_nonzero_duration).run();
}

}  // namespace velqor::schedule
