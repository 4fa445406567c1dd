#include "block_finders.hpp"

#include <algorithm>
#include <unordered_map>

namespace velqor::passes {

std::vector<PairRecord> find_pair_blocks(const PassCircuit& c) {
    const FlatCircuit& f = c.flat;
    std::vector<PairRecord> recs;           // in opening order
    std::vector<std::uint8_t> open;          // per record
    std::vector<int> finished;               // record ids in finishing order
    std::unordered_map<int, int> block_of;   // qubit -> open record
    std::vector<std::pair<int, int>> pair;   // per record: its two qubits

    auto finish = [&](int q) {
        auto it = block_of.find(q);
        if (it == block_of.end()) return;
        const int r = it->second;
        block_of.erase(pair[size_t(r)].first);
        block_of.erase(pair[size_t(r)].second);
        open[size_t(r)] = 0;
        finished.push_back(r);
    };

    for (std::size_t g = 0; g < f.size(); ++g) {
        const int i = static_cast<int>(g);
        const int* on = f.on(g);
        const int n = f.arity(g);
        const bool plain = c.plain[g] != 0;
        if (c.width[g] == Width::Two && plain && n == 2 && on[0] != on[1]) {
            const int lo = std::min(on[0], on[1]), hi = std::max(on[0], on[1]);
            auto a = block_of.find(lo), b = block_of.find(hi);
            if (a != block_of.end() && b != block_of.end() && a->second == b->second) {
                PairRecord& r = recs[size_t(a->second)];
                ++r.count;
                r.last = static_cast<int>(r.pos.size());
                r.pos.push_back(i);
                continue;
            }
            finish(lo);
            finish(hi);
            const int id = static_cast<int>(recs.size());
            recs.push_back(PairRecord{1, 0, {i}});
            open.push_back(1);
            pair.emplace_back(lo, hi);
            block_of[lo] = id;
            block_of[hi] = id;
        } else if (c.width[g] == Width::One && plain && n >= 1) {
            auto a = block_of.find(on[0]);
            if (a != block_of.end()) recs[size_t(a->second)].pos.push_back(i);
        } else {
            for (int k = 0; k < n; ++k) finish(on[k]);
        }
    }
    std::vector<PairRecord> out;
    out.reserve(recs.size());
    for (int r : finished) out.push_back(std::move(recs[size_t(r)]));
    for (std::size_t r = 0; r < recs.size(); ++r)
        if (open[r]) out.push_back(std::move(recs[r]));
    return out;
}

long first_wide_gate(const PassCircuit& c) {
    for (std::size_t g = 0; g < c.width.size(); ++g)
        if (c.width[g] != Width::One && c.width[g] != Width::Two) return static_cast<long>(g);
    return -1;
}

std::vector<Block> find_single_blocks(const PassCircuit& c, int level, const std::vector<std::uint8_t>& non_basis) {
    const FlatCircuit& f = c.flat;
    std::vector<Block> out;
    if (level == -1) {
        for (std::size_t g = 0; g < f.size(); ++g)
            if (c.width[g] == Width::One && non_basis[size_t(f.name_id[g])]) out.push_back({static_cast<int>(g)});
        return out;
    }
    struct Run {
        Block pos;
        bool flagged = false;
        bool open = true;
    };
    std::vector<Run> runs;                  // in opening order
    std::unordered_map<int, int> run_of;   // qubit -> open run
    auto close = [&](int r) {
        runs[size_t(r)].open = false;
        if (level == 1 || runs[size_t(r)].flagged) out.push_back(std::move(runs[size_t(r)].pos));
    };
    for (std::size_t g = 0; g < f.size(); ++g) {
        const int* on = f.on(g);
        if (c.width[g] == Width::One) {
            auto it = run_of.find(on[0]);
            int r;
            if (it == run_of.end()) {
                r = static_cast<int>(runs.size());
                runs.push_back(Run{});
                run_of.emplace(on[0], r);
            } else {
                r = it->second;
            }
            runs[size_t(r)].pos.push_back(static_cast<int>(g));
            if (non_basis[size_t(f.name_id[g])]) runs[size_t(r)].flagged = true;
        } else {
            for (int k = 0; k < f.arity(g); ++k) {
                auto it = run_of.find(on[k]);
                if (it == run_of.end()) continue;
                const int r = it->second;
                run_of.erase(it);
                close(r);
            }
        }
    }
    for (std::size_t r = 0; r < runs.size(); ++r)
        if (runs[r].open) close(static_cast<int>(r));
    return out;
}

std::vector<Block> find_wide_gates(const PassCircuit& c) {
    std::vector<Block> out;
    for (std::size_t g = 0; g < c.width.size(); ++g)
        if (c.width[g] == Width::Many) out.push_back({static_cast<int>(g)});
    return out;
}

}  // namespace velqor::passes
