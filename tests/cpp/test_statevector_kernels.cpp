// The state-vector kernels in their baseline build (the AVX2 build is the one
// the Python tests reach on processors that have AVX2), against a plain loop
// over every amplitude, on one thread and on a team.
#include "statevector/kernels.hpp"

#include "check.hpp"

#include <complex>
#include <cstdio>
#include <random>

using namespace velqor::sv;
using cd = std::complex<double>;

// One gate for both the kernels and the reference loop. Qubit q is state-index bit n-1-q, so qubit
// 0 is the most significant bit.
struct Case {
    std::vector<int> targets, controls;  // qubits; matrix over targets in this order
    std::vector<Double2> matrix;
    bool renormalise;
};

// Builds a PreparedGate without prepare_circuit's checks. The matrix pointer borrows c.matrix, so
// each Case must outlive the run of the plan.
PreparedGate prepare(const Case& c, int n) {
    PreparedGate g;
    g.matrix = c.matrix.data();
    for (int q : c.targets) {
        g.target_bits.push_back(n - 1 - q);
        g.involved_bits.push_back(n - 1 - q);
    }
    for (int q : c.controls) {
        g.ctrl_mask |= std::uint64_t(1) << (n - 1 - q);
        g.involved_bits.push_back(n - 1 - q);
    }
    // involved_bits must be ascending, as PreparedGate requires.
    std::sort(g.involved_bits.begin(), g.involved_bits.end());
    g.renormalise = c.renormalise;
    return g;
}

// Every amplitude group in turn: gather, multiply, scatter.
void reference(std::vector<cd>& psi, const Case& c, int n) {
    // k targets give a d x d matrix with d = 2^k; for example, three targets give d = 8.
    const std::size_t k = c.targets.size(), d = std::size_t(1) << k;
    std::uint64_t tmask = 0, cmask = 0;
    for (int q : c.targets) tmask |= std::uint64_t(1) << (n - 1 - q);
    for (int q : c.controls) cmask |= std::uint64_t(1) << (n - 1 - q);
    for (std::uint64_t i = 0; i < psi.size(); ++i) {
        // Only indices with every target bit 0 and every control bit 1 start a group, so each
        // group of d amplitudes is visited once.
        if ((i & tmask) != 0 || (i & cmask) != cmask) continue;
        std::vector<std::uint64_t> idx(d, i);
        // Bit j of m, counted from the top, sets target j's bit, so the first target is the most
        // significant. Example: targets {n-1, 0} and m = 2 set bit 0, which is qubit n-1.
        for (std::size_t m = 0; m < d; ++m)
            for (std::size_t j = 0; j < k; ++j)
                if ((m >> (k - 1 - j)) & 1) idx[m] |= std::uint64_t(1) << (n - 1 - c.targets[j]);
        std::vector<cd> in(d), out(d);
        for (std::size_t m = 0; m < d; ++m) in[m] = psi[idx[m]];
        for (std::size_t r = 0; r < d; ++r)
            for (std::size_t s = 0; s < d; ++s) out[r] += cd(c.matrix[r * d + s].x, c.matrix[r * d + s].y) * in[s];
        for (std::size_t m = 0; m < d; ++m) psi[idx[m]] = out[m];
    }
    // The random matrices are not unitary, so renormalising divides the whole state by its norm
    // after the gate.
    if (c.renormalise) {
        double norm = 0.0;
        for (const cd& z : psi) norm += std::norm(z);
        for (cd& z : psi) z /= std::sqrt(norm);
    }
}

int main() {
    std::mt19937_64 rng(5);
    std::normal_distribution<double> normal;
    auto random_matrix = [&](std::size_t k) {
        std::vector<Double2> m(std::size_t(1) << (2 * k));
        for (Double2& e : m) e = {normal(rng), normal(rng)};
        return m;
    };
    // The listed multi-qubit and controlled cases name qubits 0, 1, 2 and n-1, so they need n >=
    // 3.
    for (int n : {1, 3, 10, 17}) {
        std::vector<Case> cases;
        for (int q = 0; q < n; ++q) cases.push_back({{q}, {}, random_matrix(1), true});
        if (n >= 3) {
            cases.push_back({{n - 1, 0}, {}, random_matrix(2), true});
            cases.push_back({{1, n - 1}, {}, random_matrix(2), true});
            cases.push_back({{2, 0, 1}, {}, random_matrix(3), true});
            cases.push_back({{n - 1}, {0, 1}, random_matrix(1), true});
            // With no targets the 1x1 matrix scales only the amplitudes whose qubit n-1 is 1. It
            // is left unnormalised, so the norm changes.
            cases.push_back({{}, {n - 1}, random_matrix(0), false});
            // A scalar on every amplitude, then renormalised, leaves only its phase.
            cases.push_back({{}, {}, random_matrix(0), true});
        }
        for (unsigned members : {1u, 4u}) {
            std::vector<cd> psi(std::size_t(1) << n);
            std::vector<Double2> state(psi.size());
            for (std::size_t i = 0; i < psi.size(); ++i) {
                psi[i] = {normal(rng), normal(rng)};
                state[i] = {psi[i].real(), psi[i].imag()};
            }
            double norm = 0.0;
            for (const cd& z : psi) norm += std::norm(z);
            for (std::size_t i = 0; i < psi.size(); ++i) {
                psi[i] /= std::sqrt(norm);
                state[i] = {psi[i].real(), psi[i].imag()};
            }
            std::vector<PreparedGate> plan;
            for (const Case& c : cases) {
                plan.push_back(prepare(c, n));
                reference(psi, c, n);
            }
            Team team(members);
            // The kernels run the whole plan in one call, while psi took the gates one at a time.
            run_plan(state.data(), n, plan, team);
            double worst = 0.0;
            for (std::size_t i = 0; i < psi.size(); ++i)
                worst = std::max(worst, std::abs(psi[i] - cd(state[i].x, state[i].y)));
            CHECK(worst < 1e-12);
            if (!(worst < 1e-12)) std::printf("n=%d members=%u worst=%g\n", n, members, worst);
        }
    }
    if (failures == 0) std::printf("OK\n");
    return failures == 0 ? 0 : 1;
}
