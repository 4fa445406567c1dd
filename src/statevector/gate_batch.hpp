// A circuit's gates gathered for one run of execute_circuit: every matrix
// and qubit list end to end, checked, and then the records that point into
// them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <vector>

#include "records.hpp"

namespace velqor::sv {

// A gate's qubit list the library would refuse without a word (handing
// back the state untouched): a qubit outside the circuit, one listed twice,
// or a control that is not among the gate's qubits.
struct QubitListError : std::invalid_argument {
    enum class Case { OutOfRange, Twice, ControlNotOn };
    QubitListError(Case c, std::size_t gate, std::int32_t qubit)
        : std::invalid_argument("bad qubit list"), kind(c), gate(gate), qubit(qubit) {}
    Case kind;
    std::size_t gate;
    std::int32_t qubit;
};

struct GateBatch {
    struct Span {
        std::size_t at = 0, size = 0;
    };
    struct Gate {
        Span mat, on, ctrl, real;
        bool unitary = false;
    };
    std::vector<Double2> elements;
    std::vector<std::int32_t> indices;
    std::vector<Gate> gates;

    Span add_elements(const Double2* first, std::size_t count);
    Span add_indices(const std::vector<std::int32_t>& v);

    // Every qubit of every gate in [0, n), none twice in one list, every
    // control among the gate's qubits; throws QubitListError at the first
    // fault, gate by gate, the on-qubits before the controls.
    void check(int n) const;

    // records[i] points into this batch for gate i (records holds
    // gates.size() entries); the batch must outlive their use.
    void fill(GateInfo* records);
};

// The on-qubits that are no control, ascending, each once.
std::vector<std::int32_t> target_qubits(const std::vector<std::int32_t>& on, const std::vector<std::int32_t>& ctrl);

// Whether `elements` matrix entries are those of a matrix on `qubits`
// qubits (at most 15).
inline bool matrix_fits(std::size_t elements, std::size_t qubits) {
    return qubits <= 15 && elements == (std::size_t(1) << (2 * qubits));
}

}  // namespace velqor::sv
