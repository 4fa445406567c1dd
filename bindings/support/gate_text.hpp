// The text form of the kit gates that a synthesis makes, written natively so
// that it can be produced on worker threads and for tens of thousands of
// gates at little cost.  It reproduces the kit's own text form (class name,
// quoted gate name, qubit indices, angle); whether it does is checked once
// against the kit itself, and callers fall back to the host's formatting of
// each gate when it does not.
#pragma once

#include "common.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>

namespace velqor::py {

// The decimal digits of a non-negative int.
inline void append_int(std::string& out, int v) {
    char buf[16];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, r.ptr);
}

// The host's repr of a float: the shortest digits that read back to x, in
// fixed notation for decimal exponents -4 .. 15 (with ".0" for whole
// numbers), else d.ddde+XX.
inline void append_float_repr(std::string& out, double x) {
    if (std::isnan(x)) { out += "nan"; return; }
    if (std::isinf(x)) { out += x < 0 ? "-inf" : "inf"; return; }
    char buf[40];
    const auto r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::scientific);
    const char* p = buf;
    if (*p == '-') {
        out += '-';
        ++p;
    }
    const char* e = std::find(p, static_cast<const char*>(r.ptr), 'e');
    int exp10 = 0;
    std::from_chars(e + 1 + (e[1] == '+'), r.ptr, exp10);
    char digits[24];
    int n = 0;
    for (const char* c = p; c != e; ++c)
        if (*c != '.') digits[n++] = *c;
    const int point = exp10 + 1;  // digits before the decimal point
    if (point > -4 && point <= 16) {
        if (point <= 0) {
            out += "0.";
            out.append(size_t(-point), '0');
            out.append(digits, size_t(n));
        } else if (point >= n) {
            out.append(digits, size_t(n));
            out.append(size_t(point - n), '0');
            out += ".0";
        } else {
            out.append(digits, size_t(point));
            out += '.';
            out.append(digits + point, size_t(n - point));
        }
        return;
    }
    out += digits[0];
    if (n > 1) {
        out += '.';
        out.append(digits + 1, size_t(n - 1));
    }
    out += exp10 < 0 ? "e-" : "e+";
    const int a = std::abs(exp10);
    if (a < 10) out += '0';
    append_int(out, a);
}

// format(obj), as UTF-8.
inline std::string format_text(nb::handle obj) {
    static nb::handle empty = nb::str("").release();
    nb::object s = nb::steal(PyObject_Format(obj.ptr(), empty.ptr()));
    if (!s.is_valid()) throw nb::python_error();
    Py_ssize_t len = 0;
    const char* p = PyUnicode_AsUTF8AndSize(s.ptr(), &len);
    if (!p) throw nb::python_error();
    return std::string(p, size_t(len));
}

class GateText {
public:
    // Made on first use, with the GIL held; afterwards read-only.
    static const GateText& get() {
        static const GateText* t = nullptr;
        return made_once(t, [] { return GateText(); });
    }

    // Whether append() writes what the host's formatting of the gate gives.
    bool faithful() const { return faithful_; }

    // The text of the kit gate made from g on the qubits with indices g.q0
    // (and g.q1).
    void append(std::string& out, const GateOp& g) const {
        const Kind& k = kinds_[size_t(g.op)];
        out += k.prefix;
        append_int(out, g.q0);
        if (is_two_qubit(g.op)) {
            out += ", ";
            append_int(out, g.q1);
        }
        out += ']';
        if (k.angle) {
            out += ", theta=";
            append_float_repr(out, g.theta);
        }
        out += ')';
    }

private:
    struct Kind {
        std::string prefix;  // "RZ('rz', on_qubits=["
        bool angle = false;
    };
    Kind kinds_[11];
    bool faithful_ = false;

    GateText() {
        try {
            std::vector<nb::object> qubits;
            new_circuit(nb::int_(2), &qubits);
            const Op ops[] = {Op::RZ, Op::RY, Op::RX, Op::SX, Op::SXDG, Op::H, Op::U, Op::CX, Op::CZ, Op::ISWAP, Op::SWAP};
            const double samples[] = {0.1, -1.5707963267948966, 3.141592653589793e-05, 12345678901234567.0, 0.0};
            bool same = true;
            for (Op op : ops) {
                GateOp g;
                g.op = op;
                g.q0 = 1;
                g.q1 = is_two_qubit(op) ? 0 : -1;
                g.mat = Mat2::Identity();
                g.theta = samples[0];
                nb::object gate = is_two_qubit(op) ? make_gate(g, qubits[1], qubits[0]) : make_gate(g, qubits[1]);
                Kind& k = kinds_[size_t(op)];
                k.prefix = nb::cast<std::string>(nb::str(gate.type().attr("__name__"))) + "(" +
                           nb::cast<std::string>(nb::repr(gate.attr("name"))) + ", on_qubits=[";
                k.angle = nb::hasattr(gate, "theta");
                for (double theta : samples) {
                    g.theta = theta;
                    if (k.angle) gate = make_gate(g, qubits[1]);
                    std::string mine;
                    append(mine, g);
                    same = same && mine == format_text(gate);
                    if (!k.angle) break;
                }
            }
            faithful_ = same;
        } catch (...) {
            faithful_ = false;  // the host's formatting is used instead
        }
    }
};

// For a text that is not faithful: the kit gate of op made on the
// synthesis's own qubits `local`, its "gate: " line (the host's formatting,
// without a newline) appended to `line`, then moved onto the qubits
// on[0] (and on[1]).
inline nb::object gate_with_host_text(const GateOp& op, const std::vector<nb::object>& local,
                                      const nb::handle (&on)[2], std::string& line, AngleObjects* angles = nullptr) {
    const bool pair = is_two_qubit(op.op);
    nb::object gate = make_gate(op, local[size_t(op.q0)], pair ? nb::handle(local[size_t(op.q1)]) : nb::handle(), angles);
    line += "gate: ";
    line += format_text(gate);
    nb::list moved;
    moved.append(on[op.q0]);
    if (pair) moved.append(on[op.q1]);
    nb::setattr(gate, "on_qubits", moved);
    return gate;
}

}  // namespace velqor::py
