/*
 * Finds blocks of gate positions in a flat circuit for the reduction passes. find_pair_blocks
 * walks the gates once and keeps, for each dense qubit number, the id of the pair record open on
 * it: plain two-qubit gates extend or replace records, one-qubit gates join them and any other
 * gate closes them. find_single_blocks does the same for runs of one-qubit gates, with a hash map
 * from qubit key to open run. block_qubit_pair and splice_roles then read a chosen block's qubit
 * pair and mark, for each gate, whether it is kept, dropped or replaced by a block.
 */
#include "block_finders.hpp"

#include "../core/messages.hpp"

#include <algorithm>
#include <stdexcept>
#include <unordered_map>

namespace velqor::passes {

namespace {

// Small dense numbers for the qubit keys of a circuit, in order of first
// appearance (keys are mostly small non-negative ints).
class DenseKeys {
public:
    // Keys in [0, 65536) index a growable vector directly, where -1 means not yet seen. Other
    // keys, negative or large, go through a hash map. Either way a new key gets the current count,
    // so the numbers run 0..count-1 in order of first appearance. For example, keys 7, 3, 7 give
    // 0, 1, 0.
    int operator()(int key) {
        if (key >= 0 && key < kDirect) {
            if (std::size_t(key) >= direct_.size()) direct_.resize(std::size_t(key) + 1, -1);
            int& d = direct_[std::size_t(key)];
            if (d < 0) d = count_++;
            return d;
        }
        // emplace leaves an existing entry alone, so a repeated key returns its first number, and
        // count_ rises only on a real insertion.
        auto it = others_.emplace(key, count_);
        if (it.second) ++count_;
        return it.first->second;
    }
    int count() const { return count_; }

private:
    static constexpr int kDirect = 1 << 16;
    std::vector<int> direct_;
    std::unordered_map<int, int> others_;
    int count_ = 0;
};

}  // namespace

std::vector<PairRecord> find_pair_blocks(const PassCircuit& c) {
    const FlatCircuit& f = c.flat;
    std::vector<PairRecord> recs;           // in opening order
    std::vector<std::uint8_t> open;          // per record
    std::vector<int> finished;               // record ids in finishing order
    std::vector<int> block_of;               // dense qubit -> open record, or -1
    std::vector<std::pair<int, int>> pair;   // per record: its two dense qubits
    DenseKeys dense;
    // Dense number of a key, with block_of grown so that every dense qubit has an entry; a new
    // entry is -1, meaning no open record.
    auto slot = [&](int key) {
        const int d = dense(key);
        if (std::size_t(d) >= block_of.size()) block_of.resize(std::size_t(d) + 1, -1);
        return d;
    };

    // Closes the record open on dense qubit q, if there is one. It frees both of that record's
    // qubits, so a record is finished and listed in `finished` at most once.
    auto finish = [&](int q) {
        const int r = block_of[size_t(q)];
        if (r < 0) return;
        block_of[size_t(pair[size_t(r)].first)] = -1;
        block_of[size_t(pair[size_t(r)].second)] = -1;
        open[size_t(r)] = 0;
        finished.push_back(r);
    };

    for (std::size_t g = 0; g < f.size(); ++g) {
        const int i = static_cast<int>(g);
        const int* on = f.on(g);
        const int n = f.arity(g);
        const bool plain = c.plain[g] != 0;
        if (c.width[g] == Width::Two && plain && n == 2 && on[0] != on[1]) {
            const int lo = slot(std::min(on[0], on[1])), hi = slot(std::max(on[0], on[1]));
            const int a = block_of[size_t(lo)], b = block_of[size_t(hi)];
            // Both qubits already belong to the same open record, so the gate extends it and its
            // count goes up.
            if (a >= 0 && a == b) {
                PairRecord& r = recs[size_t(a)];
                ++r.count;
                // last is set before push_back, so it is the index the new position gets. For
                // example, pos {4, 6} and gate 9 give last 2 and pos {4, 6, 9}.
                r.last = static_cast<int>(r.pos.size());
                r.pos.push_back(i);
                continue;
            }
            // Otherwise any record open on either qubit is finished first, which also frees that
            // record's other qubit. Then a new record with count 1, last 0 and pos {i} takes both
            // qubits.
            finish(lo);
            finish(hi);
            const int id = static_cast<int>(recs.size());
            recs.push_back(PairRecord{1, 0, {i}});
            open.push_back(1);
            pair.emplace_back(lo, hi);
            block_of[size_t(lo)] = id;
            block_of[size_t(hi)] = id;
        } else if (c.width[g] == Width::One && plain && n >= 1) {
            // A plain one-qubit gate only joins a record open on its qubit. With no record open,
            // the gate belongs to no block and closes nothing.
            const int a = block_of[size_t(slot(on[0]))];
            if (a >= 0) recs[size_t(a)].pos.push_back(i);
        } else {
            // Any other gate finishes every record open on its operands. This covers wider gates,
            // non-plain operands and two equal operands.
            for (int k = 0; k < n; ++k) finish(slot(on[k]));
        }
    }
    std::vector<PairRecord> out;
    out.reserve(recs.size());
    // Finished records come first, in finishing order, then the still-open ones in opening order.
    // Finished records have open set to 0, so each record is moved exactly once.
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
    // At level -1 no runs are formed: each flagged one-qubit gate is a block of its own, in
    // circuit order.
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
    // Marks the run closed and emits it at level 1, or at level 0 only when it holds a flagged
    // gate; unflagged level-0 runs are dropped. The caller erases the run_of entry itself.
    auto close = [&](int r) {
        runs[size_t(r)].open = false;
        if (level == 1 || runs[size_t(r)].flagged) out.push_back(std::move(runs[size_t(r)].pos));
    };
    for (std::size_t g = 0; g < f.size(); ++g) {
        const int* on = f.on(g);
        if (c.width[g] == Width::One) {
            // A one-qubit gate continues the open run on its qubit or opens a new one. Closed runs
            // are erased from run_of, so a later gate on that qubit starts a fresh run.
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
            // A gate on several qubits closes the open run of each operand, in operand order. A
            // repeated operand finds nothing the second time because its entry is already erased.
            for (int k = 0; k < f.arity(g); ++k) {
                auto it = run_of.find(on[k]);
                if (it == run_of.end()) continue;
                const int r = it->second;
                run_of.erase(it);
                close(r);
            }
        }
    }
    // Runs still open at the end are emitted in opening order.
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

// Collects distinct operand keys in first-seen order and throws at the first gate wider than two
// qubits or carrying a third key. For example, gates on (5) and then (5, 2) give {2, 5}, and a
// block on key 5 alone throws after the loop.
std::pair<int, int> block_qubit_pair(const FlatCircuit& f, const Block& block) {
    int keys[2];
    int distinct = 0;
    for (int g : block) {
        const int n = f.arity(std::size_t(g));
        if (n != 1 && n != 2) throw std::invalid_argument(msg::kBlockWide);
        for (int k = 0; k < n; ++k) {
            const int q = f.on(std::size_t(g))[k];
            // A key already held is skipped; the distinct guards ensure an unset slot of keys is
            // never read.
            if ((distinct > 0 && keys[0] == q) || (distinct > 1 && keys[1] == q)) continue;
            if (distinct == 2) throw std::invalid_argument(msg::kBlockQubits);
            keys[distinct++] = q;
        }
    }
    if (distinct != 2) throw std::invalid_argument(msg::kBlockQubits);
    return {std::min(keys[0], keys[1]), std::max(keys[0], keys[1])};
}

// Every block gate is marked dropped, then the block's first position is overwritten with the
// block index, and dropped counts every block gate. For example, 5 gates and blocks {{1, 3}} give
// roles -1, 0, -1, -2, -1 and dropped 2.
SpliceRoles splice_roles(std::size_t gate_count, const std::vector<Block>& blocks) {
    SpliceRoles r;
    r.role.assign(gate_count, kKeepGate);
    for (std::size_t b = 0; b < blocks.size(); ++b) {
        for (int p : blocks[b]) r.role[std::size_t(p)] = kDropGate;
        r.role[std::size_t(blocks[b][0])] = int(b);
        r.dropped += blocks[b].size();
    }
    return r;
}

}  // namespace velqor::passes
