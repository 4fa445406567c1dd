// The router's refusals (routing::RoutingError) as the host's exceptions,
// worded here: index errors for decay and distance positions outside their
// tables, value errors for everything else.
#pragma once

#include "args.hpp"

#include "core/flat_circuit.hpp"
#include "routing/router.hpp"

#include <string>

namespace velqor::py {

// The message of a refusal; fc, when given, names the refused gate.
inline std::string routing_error_text(const routing::RoutingError& e, const FlatCircuit* fc) {
    using Case = routing::RoutingError::Case;
    // Both numbers become text up front, since each case chooses which, if either, to show; e.g. a
    // = 3 gives "3".
    const std::string a = std::to_string(e.a), b = std::to_string(e.b);
    // The gate is labelled by its index, and the circuit's name for it is added only when fc is
    // given and the index is not negative; e.g. "gate 7" or "gate 7 (cx)".
    const std::string gate = "gate " + std::to_string(e.gate) +
                             (fc && e.gate >= 0 ? " (" + fc->name(std::size_t(e.gate)) + ")" : std::string());
    switch (e.what_case) {
        case Case::GateArity:
            return gate + " acts on " + a + " qubits; routing takes one- and two-qubit gates only";
        // The bound shown is e.a - 1, so with e.a = 5 the message reads "outside 0..4".
        case Case::GateQubitRange: return gate + " acts on a qubit outside 0.." + std::to_string(e.a - 1);
        case Case::GateRepeatsQubit: return gate + " names the qubit " + a + " twice";
        case Case::RegionTooLarge:
            return "routing takes regions of at most " + std::to_string(routing::MAX_REGION) + " qubits";
        case Case::NeighbourRange: return "coupling neighbour " + a + " is not a qubit of the graph";
        case Case::NotAQubit: return "physical qubit " + a + " is not a qubit of the coupling graph";
        case Case::SharedPhysical: return "two logical qubits share the physical qubit " + a;
        case Case::NotANode: return "physical qubit " + a + " is not a node of the coupling graph";
        case Case::Disconnected:
            return "the coupling graph does not connect the physical qubits " + a + " and " + b + " of a two-qubit gate";
        case Case::NoPath: return "no path joins the physical qubits " + a + " and " + b + " in the coupling graph";
        case Case::EmptyOnPath: return "physical qubit " + a + " holds no logical qubit to exchange with";
        case Case::EmptyNeighbour:
            return "physical qubit " + a + ", a coupling neighbour of physical qubit " + b + ", holds no logical qubit";
        // These three cases reuse the host's stock wording for min() of an empty sequence and for
        // a list index out of range.
        case Case::NoCandidate: return "min() arg is an empty sequence";
        case Case::DecayIndex: return "list index out of range";
        case Case::DistanceIndex: return "index out of bounds for the distance matrix";
    }
    // Reached only when what_case holds a value that the switch does not list.
    return "routing input refused";
}

// f() with a refusal raised as the host's exception.
template <class F>
auto routing_call(F&& f, const FlatCircuit* fc = nullptr) -> decltype(f()) {
    // Only RoutingError is translated; any other exception passes through unchanged.
    try {
        return f();
    } catch (const routing::RoutingError& e) {
        using Case = routing::RoutingError::Case;
        const std::string what = routing_error_text(e, fc);
        // The two index cases become IndexError; every other case becomes ValueError, both
        // carrying the same text.
        if (e.what_case == Case::DecayIndex || e.what_case == Case::DistanceIndex) throw nb::index_error(what.c_str());
        throw nb::value_error(what.c_str());
    }
}

}  // namespace velqor::py
