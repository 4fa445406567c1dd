// SQGdecomposition: a run of one-qubit gates on one qubit rewritten in the
// basis gates rz and sx.
#include "support/pass_support.hpp"

using namespace velqor;
using namespace velqor::py;

namespace {

// An rz angle that is a whole number of turns is a global phase.
bool whole_turns(double angle) {
    const double r = std::remainder(angle, 2 * PI);
    return std::abs(r) <= 1e-12;
}

// Refuses a gate whose matrix is not finite or not unitary (to the tolerance
// of the matrix-class tests, as the two-qubit synthesis refuses its input):
// such a run has no rz/sx form, and its ZYZ angles would be garbage.
void require_unitary_gate(nb::handle gate, nb::handle qubit, const Mat2& G) {
    const char* problem = !G.allFinite()                    ? "has inf or nan entries"
                          : !is_class2(G, MatClass::Unitary) ? "is not unitary"
                                                             : nullptr;
    if (!problem) return;
    const std::string what = "SQG decomposition: the matrix of gate '" + text(get_attr(gate, VELQOR_NAME(name))) +
                             "' on " + text(qubit) + " " + problem;
    throw nb::value_error(what.c_str());
}

nb::tuple SQG_decomposition(nb::handle gates, nb::handle basis) {
    static const nb::handle needed[] = {nb::str("rz").release(), nb::str("sx").release()};
    for (nb::handle name : needed) {
        const int r = PySequence_Contains(basis.ptr(), name.ptr());
        if (r < 0) throw nb::python_error();
        if (!r) throw nb::value_error("SQG decomposition needs the basis gates 'rz' and 'sx'");
    }
    nb::object qubit;
    Mat2 M = Mat2::Identity();
    for (nb::handle g : gates) {
        nb::object on = get_attr(g, VELQOR_NAME(on_qubits));
        if (py_len(on) != 1) throw nb::value_error("SQG decomposition takes one-qubit gates only");
        nb::object q = PyList_CheckExact(on.ptr()) ? nb::borrow(PyList_GET_ITEM(on.ptr(), 0)) : nb::object(on[nb::int_(0)]);
        if (!qubit.is_valid()) qubit = q;
        else if (!q.is(qubit) && !q.equal(qubit)) throw nb::value_error("SQG decomposition takes gates on one qubit only");
        Mat2 G;
        gate_matrix2(g, G);
        require_unitary_gate(g, q, G);
        M = G * M;
    }
    nb::list out;
    if (!qubit.is_valid()) return nb::make_tuple(out, 0);

    GateSeq seq;
    const double off = std::abs(M(0, 1)) + std::abs(M(1, 0));
    if (off <= 1e-14 * (std::abs(M(0, 0)) + std::abs(M(1, 1)))) {
        // Diagonal: one rz, or nothing for a phase.
        const double angle = std::arg(M(1, 1)) - std::arg(M(0, 0));
        if (!whole_turns(angle)) seq.push_back(GateOp{Op::RZ, 0, -1, angle});
    } else {
        const ZyzAngles a = reporting([&](Diagnostics* d) { return zyz_decompose(M, d); });
        GateSeq full;
        if (whole_turns(a.gamma - PI / 2)) {
            // Ry(pi/2) = Rz(pi/2) Rx(pi/2) Rz(-pi/2), and sx is Rx(pi/2) up to a phase.
            full.push_back(GateOp{Op::RZ, 0, -1, a.sigma - PI / 2});
            full.push_back(GateOp{Op::SX, 0});
            full.push_back(GateOp{Op::RZ, 0, -1, a.delta + PI / 2});
        } else {
            emit_zyz(full, 0, a.delta, a.gamma, a.sigma);
        }
        for (const GateOp& g : full)
            if (g.op != Op::RZ || !whole_turns(g.theta)) seq.push_back(g);
    }
    for (const GateOp& g : seq) out.append(make_gate(g, qubit));
    return nb::make_tuple(out, long(seq.size()));
}

}  // namespace

NB_MODULE(SQGdecomposition, m) {
    register_core_errors();
    m.def("SQG_decomposition", &SQG_decomposition, nb::arg("gates").none(), nb::arg("basis").none(),
          nb::sig("def SQG_decomposition(gates: typing.List[Gate], basis: typing.List[str]) -> "
                  "typing.Tuple[typing.List[Gate], int]"),
          "Rewrite one-qubit gates on one qubit (in circuit order) in the basis gates rz and sx.\n\n"
          "Returns (the new gates on that qubit, their number); a run that is a global phase gives no gate.\n"
          "A gate whose matrix is not finite or not unitary is refused with a ValueError.");
}
