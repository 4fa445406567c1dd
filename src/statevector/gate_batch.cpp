/*
 * Collects every gate's matrix elements and qubit lists into two shared arrays and records where
 * each gate's parts lie as spans of offsets. check validates the lists, and fill then turns the
 * spans into pointers inside the C records. Appending after fill can reallocate the arrays and
 * leave those record pointers dangling.
 */
#include "gate_batch.hpp"

#include <algorithm>

namespace velqor::sv {

GateBatch::Span GateBatch::add_elements(const Double2* first, std::size_t count) {
    // The span holds an offset, not a pointer, so it stays valid when later appends reallocate the
    // vector.
    Span s{elements.size(), count};
    elements.insert(elements.end(), first, first + count);
    return s;
}

GateBatch::Span GateBatch::add_indices(const std::vector<std::int32_t>& v) {
    Span s{indices.size(), v.size()};
    indices.insert(indices.end(), v.begin(), v.end());
    return s;
}

void GateBatch::check(int n) const {
    using Case = QubitListError::Case;
    for (std::size_t i = 0; i < gates.size(); ++i) {
        for (const Span* s : {&gates[i].on, &gates[i].ctrl}) {
            const std::int32_t* first = indices.data() + s->at;
            const std::int32_t* last = first + s->size;
            for (const std::int32_t* p = first; p != last; ++p) {
                if (*p < 0 || *p >= n) throw QubitListError(Case::OutOfRange, i, *p);
                // Searching only the entries before p finds repeats. For example, in {2,5,2} the
                // third entry finds the first 2 and throws Twice for qubit 2.
                if (std::find(first, p, *p) != p) throw QubitListError(Case::Twice, i, *p);
            }
        }
        const Span& on = gates[i].on;
        const Span& ctrl = gates[i].ctrl;
        const std::int32_t* on_first = indices.data() + on.at;
        for (std::size_t k = ctrl.at; k < ctrl.at + ctrl.size; ++k)
            if (std::find(on_first, on_first + on.size, indices[k]) == on_first + on.size)
                throw QubitListError(Case::ControlNotOn, i, indices[k]);
    }
}

void GateBatch::fill(GateInfo* records) {
    // Span sizes are narrowed to int32 to fit the record layout.
    auto qubits = [&](Span s) { return Qubits{indices.data() + s.at, std::int32_t(s.size)}; };
    for (std::size_t i = 0; i < gates.size(); ++i) {
        const Gate& g = gates[i];
        GateInfo& r = records[i];
        r.mat = {elements.data() + g.mat.at, std::int32_t(g.mat.size)};
        r.on_qubits = qubits(g.on);
        r.ctrl_qubits = qubits(g.ctrl);
        r.real_qubits = qubits(g.real);
        r.not_need_norm = g.unitary;
    }
}

std::vector<std::int32_t> target_qubits(const std::vector<std::int32_t>& on, const std::vector<std::int32_t>& ctrl) {
    // Example: on {3,1,3,0} with ctrl {1} sorts to {0,1,3,3}, dedupes to {0,1,3}, and drops the
    // control to leave {0,3}.
    std::vector<std::int32_t> real = on;
    std::sort(real.begin(), real.end());
    real.erase(std::unique(real.begin(), real.end()), real.end());
    real.erase(std::remove_if(real.begin(), real.end(),
                              [&](std::int32_t q) { return std::find(ctrl.begin(), ctrl.end(), q) != ctrl.end(); }),
               real.end());
    return real;
}

}  // namespace velqor::sv
