// cartan_synth: two-qubit synthesis.  The KAK core, the CNOT, CZ and iSWAP
// circuit families, the circuits for real orthogonal inputs and the entry
// to_circuit_in_KAK.  The module also carries every public name of
// matrix_toolkit and euler_synth.
#include "support/common.hpp"
#include "support/pair_entry.hpp"

#include "cartan/cnot.hpp"
#include "cartan/cz_iswap.hpp"
#include "cartan/family.hpp"
#include "cartan/kak.hpp"
#include "cartan/orthogonal.hpp"
#include "core/matrix_tools.hpp"
#include "core/messages.hpp"
#include "core/tolerances.hpp"

using namespace velqor;
using namespace velqor::py;

namespace {

// The module itself, for names that functions look up at call time.
nb::handle module_handle;

// Reads a 4x4 array and requires it to be unitary to the class test's tolerance, refusing it with
// the kNotU4 message.
Mat4 read_unitary4(nb::handle U) { return read_class4(U, MatClass::Unitary, msg::kNotU4); }

// A single-qubit factor handed to a template: a NumPy array, or anything
// NumPy turns into one; it must be 2x2.
Mat2 read_factor(nb::handle u) {
    // A non-array is first turned into one by numpy.asarray, so nested lists work. Any shape other
    // than 2x2 is refused with the array's text plus kMustBe2x2.
    nb::object arr = nb::borrow(u);
    if (!is_ndarray(u)) arr = np_module().attr("asarray")(u);
    MatrixArg a(arr, "u");
    if (a.rows != 2 || a.cols != 2) throw nb::value_error((text(arr) + msg::kMustBe2x2).c_str());
    Mat2 m;
    a.into(m);
    return m;
}

// Every circuit from this module is built on a fresh two-qubit register.
nb::object circuit_of(const GateSeq& seq) { return build_circuit(seq, 2); }

// Shapes a synthesis result as (error, circuit).
nb::object result_pair(const SynthResult& r) { return nb::make_tuple(r.error, circuit_of(r.gates)); }

// ---- KAK core -------------------------------------------------------------

nb::object SO4toSU2(nb::handle O) {
    // Requires special orthogonal input before splitting it into the two factors.
    const Mat4 m = read_class4(O, MatClass::SpecialOrthogonal, msg::kNotSO4);
    const auto [a, b] = so4_to_su2(m);
    return nb::make_tuple(to_numpy(a), to_numpy(b));
}

nb::object matrix_decomposition(nb::handle U) {
    // alpha, beta and gamma come back as NumPy float64 scalars, beside the four factor arrays.
    const KakParams k = kak_decompose(read_unitary4(U));
    return nb::make_tuple(to_numpy(k.u1), to_numpy(k.u2), to_numpy(k.u3), to_numpy(k.u4), np_float64(k.alpha),
                          np_float64(k.beta), np_float64(k.gamma));
}

// Four random 2x2 unitaries A1, B1, A2, B2, drawn in that order through the
// module's generator (NumPy's global one).
struct FourFactors {
    // A1, B1, A2, B2 in draw order.
    Mat2 f[4];
};
FourFactors draw_four_factors() {
    FourFactors out;
    for (Mat2& x : out.f) {
        // The generator is looked up on the module on each draw, so rebinding
        // generate_arbitrary_unitary_mat changes what is drawn. Each draw must be a NumPy array.
        nb::object draw = module_handle.attr("generate_arbitrary_unitary_mat")(2);
        MatrixArg a(draw, "generate_arbitrary_unitary_mat(2)");
        a.into(x);
    }
    return out;
}

nb::object alpha_beta_gamma_all_same_matrix(nb::handle value) {
    // The value is converted before any draw, so a bad value raises without consuming random
    // numbers.
    const double v = real_arg(value);
    const FourFactors d = draw_four_factors();
    // Passes the factors in draw order A1, B1, A2, B2.
    return to_numpy(diagonal_phase_matrix(v, d.f[0], d.f[1], d.f[2], d.f[3]));
}

// ---- the CNOT, CZ and iSWAP layouts -----------------------------------------------

using LayoutOf = GateSeq (*)(const KakParams&, Diagnostics*);
using SynthesisOf = SynthResult (*)(const Mat4&, Diagnostics*);

// The public template of class `Class` laid out by `L`: coefficients are
// converted and class-checked before the factors are read.
template <KakClass Class, LayoutOf L>
nb::object family_template(nb::handle u1, nb::handle u2, nb::handle u3, nb::handle u4, nb::handle alpha,
                           nb::handle beta, nb::handle gamma) {
    KakParams k;
    k.alpha = real_arg(alpha);
    k.beta = real_arg(beta);
    k.gamma = real_arg(gamma);
    // The coefficients are checked against the class before any factor is read, so a class
    // mismatch is reported even when the factors are malformed.
    require_class(Class, k.alpha, k.beta, k.gamma);
    k.u1 = read_factor(u1);
    k.u2 = read_factor(u2);
    k.u3 = read_factor(u3);
    k.u4 = read_factor(u4);
    // reporting wraps the layout with its diagnostics.
    return circuit_of(reporting([&](Diagnostics* d) { return L(k, d); }));
}

template <SynthesisOf Synth>
nb::object synthesis(nb::handle U) {
    const Mat4 m = read_unitary4(U);
    // The same read-then-report path is used by every U -> (error, circuit) entry.
    return result_pair(reporting([&](Diagnostics* d) { return Synth(m, d); }));
}

nb::object triple_cnot_circuit(nb::handle a, nb::handle b, nb::handle c, nb::handle d) {
    // All four values are converted before the matrix is built, in the order a, b, c, d.
    const double x = real_arg(a), y = real_arg(b), z = real_arg(c), w = real_arg(d);
    return to_numpy(triple_cnot_matrix(x, y, z, w));
}

nb::object random_one_iswap_circuit() {
    const FourFactors d = draw_four_factors();
    return to_numpy(one_iswap_matrix(d.f[0], d.f[1], d.f[2], d.f[3]));
}

// ---- orthogonal inputs and the entry ----

// The circuit of one of the fixed orthogonal-input routines.  A 4x4 input is
// class-tested by the core; any other shape fails as the routine's first
// steps would: the SO(4) factorisation refuses it, the determinant -1
// routines fail in the product with the 4x4 CNOT matrix.
nb::object orthogonal_pair(nb::handle U, OrthoKind kind) {
    // The special kinds require SO(4) membership; the other kinds require an orthogonal matrix of
    // determinant -1.
    const bool special = is_special_kind(kind);
    const MatClass cls = special ? MatClass::SpecialOrthogonal : MatClass::OrdinaryOrthogonal;
    const char* refusal = special ? msg::kNotSO4 : msg::kNotO4Minus;
    require_array(U);
    MatrixArg a(U, "U");
    // For a shape other than 4x4, a member of the determinant -1 class first goes through
    // numpy.matmul with CNOT1 so NumPy raises its own shape error. For example, a 2x2 reflection
    // raises there. Everything else, or a product that succeeds, gets the class refusal.
    if (a.rows != 4 || a.cols != 4) {
        const bool member = is_class(a.matrix(), cls);
        if (member && !special) {
            // Imported on the first such failure and kept afterwards.
            static nb::handle matmul = import_attr("numpy", "matmul");
            matmul(U, module_handle.attr("CNOT1"));  // raises NumPy's shape error
        }
        throw nb::value_error(refusal);
    }
    Mat4 m;
    a.into(m);
    // Any 4x4 array reaches the core, which runs the class test itself.
    const OrthoResult r = reporting([&](Diagnostics* d) { return orthogonal_circuit(kind, m, d); });
    return nb::make_tuple(r.error, circuit_of(r.seq));
}

nb::object to_circuit_in_KAK(nb::handle U, nb::handle two_qubit_gate_type) {
    // The gate type must be an exact str, and this is checked before U is read.
    require_exact_str(two_qubit_gate_type, "two_qubit_gate_type");
    const Mat4 m = read_unitary4(U);
    // The original U is passed on as well as its matrix.
    const EntryResult r = entry_synthesis(m, parse_gate_type(two_qubit_gate_type), U);
    return nb::make_tuple(r.error, circuit_of(r.seq));
}

// Every public name of a module, as a star import takes them.
void take_public_names(nb::module_& m, const char* from) {
    // Copies every name not starting with '_' from the module's __dict__. Unlike a star import,
    // __all__ is not consulted.
    nb::module_ src = nb::module_::import_(from);
    nb::dict d = nb::borrow<nb::dict>(src.attr("__dict__"));
    for (auto [key, value] : d) {
        const std::string name = nb::cast<std::string>(key);
        // Assignment overwrites, so a later call or a later put_names replaces a name that is
        // already bound.
        if (!name.empty() && name[0] != '_') m.attr(key) = value;
    }
}

// Every argument accepts None, so a bad value is refused by real_arg or read_factor rather than by
// nanobind's argument matching.
#define SEVEN_ARGS                                                                                          \
    nb::arg("u1").none(), nb::arg("u2").none(), nb::arg("u3").none(), nb::arg("u4").none(),             \
        nb::arg("alpha").none(), nb::arg("beta").none(), nb::arg("gamma").none()
// Signature tail shared by the templates, appended after "def " and the name.
#define SEVEN_SIG "(u1, u2, u3, u4, alpha: float, beta: float, gamma: float) -> QuantumCircuit"

}  // namespace

NB_MODULE(cartan_synth, m) {
    register_core_errors();
    // Kept for the call-time lookups of CNOT1, generate_arbitrary_unitary_mat and similar names.
    module_handle = keep_module(m);
    // Common prefix of the two modules whose names are taken over.
    const char* UD = "Velqor.circuit.decompose.unitary_decomposition.";

    // ---- the namespace: gate matrices, the kit, the two taken-over modules ----
    put_from(m, "Velqor.gate.gate_matrix",
             {{"r_x", "Rx"}, {"r_y", "Ry"}, {"r_z", "Rz"}, {"H_GATE", "h_mat"}, {"CNOT1", "cnot_mat_csmall"}});
    // QuantumCircuit is bound before the taken-over names, so a same-named public name from either
    // module replaces it.
    put_names(m, "QuantumCircuit");
    take_public_names(m, (std::string(UD) + "matrix_toolkit").c_str());
    // Runs after matrix_toolkit, so euler_synth wins any name clash.
    take_public_names(m, (std::string(UD) + "euler_synth").c_str());
    put_names(m, "np List Tuple");
    // Exposes the core's synthesis bound under the name error_tol.
    m.attr("error_tol") = kSynthBound;

    // U -> (error, circuit)
    auto def_synthesis = [&m](const char* name, auto fn, const char* doc) {
        // Each U -> (error, circuit) entry gets the same signature shape, differing only in name.
        const std::string sig = std::string("def ") + name + "(U: numpy.ndarray) -> typing.Tuple[float, QuantumCircuit]";
        m.def(name, fn, nb::arg("U").none(), nb::sig(sig.c_str()), doc);
    };
    // KAK parameters -> circuit
    auto def_template = [&m](const char* name, auto fn, const char* doc) {
        // Each template takes the seven KAK arguments and returns a circuit.
        m.def(name, fn, SEVEN_ARGS, nb::sig((std::string("def ") + name + SEVEN_SIG).c_str()), doc);
    };

    // ---- KAK core ----
    m.def("SO4toSU2", &SO4toSU2, nb::arg("O").none(),
          nb::sig("def SO4toSU2(O: numpy.ndarray) -> typing.Tuple[numpy.ndarray, numpy.ndarray]"),
          "Split a 4x4 special orthogonal O into SU(2) factors (A, B) with "
          "A (x) B = magic_mat @ O @ magic_mat^H.");
    // The seven results come in the order u1, u2, u3, u4, alpha, beta, gamma.
    m.def("matrix_decomposition", &matrix_decomposition, nb::arg("U").none(),
          nb::sig("def matrix_decomposition(U: numpy.ndarray) -> typing.Tuple[numpy.ndarray, numpy.ndarray, "
                  "numpy.ndarray, numpy.ndarray, float, float, float]"),
          "KAK parameters (u1, u2, u3, u4, alpha, beta, gamma) of a 4x4 unitary: "
          "U = e^(i phi) (u1 (x) u2) N(alpha, beta, gamma) (u3 (x) u4).");

    // ---- CNOT family ----
    def_synthesis("to_circuit", &synthesis<cnot_fixed_explicit>,
                  "Three-CNOT circuit of any 4x4 unitary, every local factor and fixed rotation written out; "
                  "returns (error, circuit).");
    // Like to_circuit but with the local factors folded.
    def_synthesis("to_circuit_with_cnot", &synthesis<cnot_fixed_folded>,
                  "Three-CNOT circuit of any 4x4 unitary; returns (error, circuit).");
    // The class argument makes the coefficients be checked against the one-gate class before
    // layout.
    def_template("one_cnot_circuit", &family_template<KakClass::One, cnot_one>,
                 "Circuit with one CNOT for KAK parameters of the one-gate class.");
    def_template("two_cnot_circuit", &family_template<KakClass::Two, cnot_two>,
                 "Circuit with two CNOTs for KAK parameters with one coefficient zero.");
    def_template("three_cnot_circuit", &family_template<KakClass::Three, cnot_three>,
                 "Circuit with three CNOTs for KAK parameters with no coefficient zero.");
    def_synthesis("to_circuit_with_cnot_three_types", &synthesis<cnot_three_types>,
                  "Circuit with at most three CNOTs, chosen by the interaction class of U; returns (error, circuit).");
    m.def("triple_cnot_circuit", &triple_cnot_circuit, nb::arg("a").none(), nb::arg("b").none(),
          nb::arg("c").none(), nb::arg("d").none(),
          nb::sig("def triple_cnot_circuit(a: float, b: float, c: float, d: float) -> numpy.ndarray"),
          "Matrix of a fixed three-CNOT circuit with Y rotations by a, b, c, d.");
    // Four factors are drawn per call through the module's generator.
    m.def("alpha_beta_gamma_all_same_matrix", &alpha_beta_gamma_all_same_matrix, nb::arg("value").none(),
          nb::sig("def alpha_beta_gamma_all_same_matrix(value: float) -> numpy.ndarray"),
          "Random two-qubit unitary (A2 (x) B2) diag(e^iv, e^iv, e^iv, e^-3iv) (A1 (x) B1).");

    // ---- CZ and iSWAP families ----
    m.def("one_cz_circuit", &family_template<KakClass::One, cz_one>, SEVEN_ARGS,
          nb::sig("def one_cz_circuit(u1, u2, u3, u4, alpha, beta, gamma) -> QuantumCircuit"),
          "Circuit with one CZ for KAK parameters of the one-gate class.");
    def_template("two_cz_circuit", &family_template<KakClass::Two, cz_two>,
                 "Circuit with two CZ gates for KAK parameters with one coefficient zero "
                 "(or two, without the pi/4 sum).");
    def_template("three_cz_circuit", &family_template<KakClass::Three, cz_three>,
                 "Circuit with three CZ gates for KAK parameters with no coefficient zero.");
    def_synthesis("to_circuit_with_cz_three_types", &synthesis<cz_three_types>,
                  "Circuit with at most three CZ gates, chosen by the interaction class of U; returns (error, circuit).");
    def_synthesis("to_circuit_with_iswap", &synthesis<iswap_fixed_h>,
                  "Three-iSWAP circuit of any 4x4 unitary with h gates between the iSWAPs; returns (error, circuit).");
    def_synthesis("to_circuit_with_iswap_2", &synthesis<iswap_fixed_sx>,
                  "Three-iSWAP circuit of any 4x4 unitary with sx gates between the iSWAPs; returns (error, circuit).");
    def_template("one_cnot_circuit_with_iswap", &family_template<KakClass::One, iswap_one>,
                 "Circuit with two iSWAPs for KAK parameters of the one-gate (CNOT) class.");
    def_template("two_cnot_circuit_with_iswap", &family_template<KakClass::Two, iswap_two>,
                 "Circuit with two iSWAPs for KAK parameters with one coefficient zero "
                 "(or two, without the pi/4 sum).");
    def_template("three_cnot_circuit_with_iswap", &family_template<KakClass::Three, iswap_three>,
                 "Circuit with three iSWAPs realising SWAP (u1 (x) u2) N(alpha, beta, gamma) (u3 (x) u4); "
                 "no coefficient may be zero.");
    def_synthesis("to_circuit_with_iswap_three_types", &synthesis<iswap_three_types>,
                  "Circuit with two or three iSWAPs (none without interaction), chosen by the interaction class of U; "
                  "returns (error, circuit).");
    // Draws four factors; takes no arguments.
    m.def("random_one_iswap_circuit", &random_one_iswap_circuit,
          nb::sig("def random_one_iswap_circuit() -> numpy.ndarray"),
          "Random 4x4 unitary locally equivalent to one iSWAP: (A2 (x) B2) iSWAP (A1 (x) B1).");

    // ---- orthogonal inputs and the entry ----
    m.def("to_circuit_in_KAK", &to_circuit_in_KAK, nb::arg("U").none(),
          nb::arg("two_qubit_gate_type").none() = "CNOT",
          nb::sig("def to_circuit_in_KAK(U: numpy.ndarray, two_qubit_gate_type: str = 'CNOT') -> "
                  "typing.Tuple[float, QuantumCircuit]"),
          "Synthesise a 4x4 unitary with CNOT, CZ or ISWAP gates (CNOT-ISWAP or CZ-ISWAP for an orthogonal "
          "matrix of determinant -1); returns (error, circuit).");
    // Each for a 4x4 special orthogonal U, or one of determinant -1 (the
    // "ordinary_" routines), with the gates named.
    static const struct {
        // Python name the routine is registered under.
        const char* name;
        // Which orthogonal routine the core runs.
        OrthoKind kind;
        // Text spliced into the docstring.
        const char* gates;
    } routines[] = {
        {"special_orthogonal_circuit_with_cnot", OrthoKind::SpecialCnot, "two CNOTs"},
        {"special_orthogonal_circuit_with_cz", OrthoKind::SpecialCz, "two CZ gates"},
        {"special_orthogonal_circuit_with_iswap", OrthoKind::SpecialIswap, "two iSWAPs"},
        {"ordinary_orthogonal_circuit_with_cnot", OrthoKind::OrdinaryCnot, "three CNOTs"},
        {"ordinary_orthogonal_circuit_with_cz", OrthoKind::OrdinaryCz, "three CZ gates"},
        {"ordinary_orthogonal_circuit_with_iswap", OrthoKind::OrdinaryIswap, "three iSWAPs"},
        {"ordinary_orthogonal_circuit_with_cnot_and_iswap", OrthoKind::OrdinaryCnotIswap, "one iSWAP and one CNOT"},
        {"ordinary_orthogonal_circuit_with_cz_and_iswap", OrthoKind::OrdinaryCzIswap, "one iSWAP and one CZ"},
    };
    // Registers all eight routines of the table, each with its own docstring.
    for (const auto& r : routines) {
        const OrthoKind kind = r.kind;
        // The kind of docstring is chosen by the name prefix. "special_orthogonal_circuit_with_cz"
        // starts with "special_", so rfind returns 0. "ordinary_..." does not start with it, so
        // its docstring names determinant -1.
        const bool special = std::string(r.name).rfind("special_", 0) == 0;
        const std::string doc = std::string("Circuit with ") + r.gates + " for a 4x4 " +
                                (special ? "special orthogonal U" : "orthogonal U of determinant -1") +
                                "; returns (error, circuit).";
        // kind is captured by value, so each registered function keeps its own routine.
        def_synthesis(r.name, [kind](nb::handle U) { return orthogonal_pair(U, kind); }, doc.c_str());
    }
}
