// Block finders of the gate-block reduction passes.  They work on a circuit
// read once into flat form and return blocks of gate positions; choosing
// which blocks to resynthesise by gate name is left to the caller, which
// knows the names.
#pragma once

#include "../core/flat_circuit.hpp"

#include <cstdint>
#include <utility>
#include <vector>

namespace velqor::passes {

// How a gate takes part in the passes, read from its `num_qubits` and its
// operands.  Operand keys in the flat circuit identify qubits (equal keys,
// same qubit); an operand that is no qubit at all has a key of its own.
enum class Width : std::uint8_t {
    One,    // num_qubits == 1
    Two,    // num_qubits == 2
    Many,   // num_qubits > 2
    Other,  // anything else
};

struct PassCircuit {
    FlatCircuit flat;                 // name ids and operand keys
    std::vector<Width> width;         // per gate
    std::vector<std::uint8_t> plain;  // per gate: every operand is a qubit object
};

using Block = std::vector<int>;  // ascending gate positions

// ---- the splice ---------------------------------------------------------------

// What becomes of each of `gate_count` gates when every block gives way to
// its replacement: kept, dropped, or (a number >= 0) the block whose
// replacement goes where the gate stood, its first position.
constexpr int kKeepGate = -1, kDropGate = -2;
struct SpliceRoles {
    std::vector<int> role;
    std::size_t dropped = 0;  // the blocks' gates, summed over blocks
};
SpliceRoles splice_roles(std::size_t gate_count, const std::vector<Block>& blocks);

// ---- two-qubit blocks -------------------------------------------------------

// The two operand keys of a block of one- and two-qubit gates, the lower
// first.  Refuses (std::invalid_argument) a wider gate and a block not on
// exactly two qubits, at the first gate that shows it.
std::pair<int, int> block_qubit_pair(const FlatCircuit& f, const Block& block);

// A block on one qubit pair: its positions in ascending order; `last` indexes
// the position of its latest two-qubit gate, `count` counts its two-qubit
// gates.  One-qubit gates behind `last` belong to no resynthesised block.
struct PairRecord {
    int count = 1;
    int last = 0;
    Block pos;
};

// Records in the order they were finished, then the ones still open at the
// end in the order they were opened.  A two-qubit gate (plain operands, two
// different qubits) continues the open block of its pair or finishes every
// open block on its qubits and opens its own; a one-qubit gate joins the
// open block of its qubit; any other gate finishes every open block it
// touches.  So no gate outside a block acts on the block's qubits between
// its first and its latest two-qubit gate.
std::vector<PairRecord> find_pair_blocks(const PassCircuit& c);

// ---- one-qubit runs ------------------------------------------------------------

// Position of the first gate that is neither a one- nor a two-qubit gate, or
// -1.
long first_wide_gate(const PassCircuit& c);

// Blocks of one-qubit gates.  level -1: each gate whose name id is flagged
// in `non_basis`, alone.  level 1: every run of one-qubit gates on one qubit
// (ended by a two-qubit gate on that qubit).  level 0: the runs holding a
// flagged gate.  Runs ended by a two-qubit gate come in the order they were
// ended (its operands in order), then the open ones in the order they were
// opened.  Requires first_wide_gate(c) == -1.
std::vector<Block> find_single_blocks(const PassCircuit& c, int level, const std::vector<std::uint8_t>& non_basis);

// ---- gates on more than two qubits -----------------------------------------------

std::vector<Block> find_wide_gates(const PassCircuit& c);

}  // namespace velqor::passes
