// A circuit read once into flat arrays: gate names interned to small ids and
// the qubits of every gate in one array (qubits of gate g are
// qubits[offset[g] .. offset[g + 1])).  Operands that are not qubits are
// stored as -1.  The passes, the router and the scheduler work on this form;
// the gate objects themselves stay with the caller.
#pragma once

#include <cstddef>
#include <string>
#include <unordered_map>
#include <vector>

namespace velqor {

struct FlatCircuit {
    int num_qubits = 0;
    std::vector<std::string> names;  // distinct gate names, in order of first appearance
    std::vector<int> name_id;        // per gate: index into names
    std::vector<int> offset{0};      // per gate plus one
    std::vector<int> qubits;

    std::size_t size() const { return name_id.size(); }
    int arity(std::size_t g) const { return offset[g + 1] - offset[g]; }
    const int* on(std::size_t g) const { return qubits.data() + offset[g]; }
    const std::string& name(std::size_t g) const { return names[name_id[g]]; }

    // Id of a gate name (-1 if no gate of the circuit has it).
    int find_name(const std::string& n) const {
        auto it = index_.find(n);
        return it == index_.end() ? -1 : it->second;
    }
    int intern(const std::string& n) {
        auto it = index_.find(n);
        if (it != index_.end()) return it->second;
        const int id = static_cast<int>(names.size());
        names.push_back(n);
        index_.emplace(n, id);
        return id;
    }
    void add(int id, const int* q, int count) {
        name_id.push_back(id);
        qubits.insert(qubits.end(), q, q + count);
        offset.push_back(static_cast<int>(qubits.size()));
    }
    void add(const std::string& n, const int* q, int count) { add(intern(n), q, count); }
    void reserve(std::size_t gates, std::size_t operands) {
        name_id.reserve(gates);
        offset.reserve(gates + 1);
        qubits.reserve(operands);
    }

private:
    std::unordered_map<std::string, int> index_;
};

}  // namespace velqor
