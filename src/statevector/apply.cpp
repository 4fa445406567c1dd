// Gate kernels.  A gate touches, for every setting of the bits it does not
// act on (with every control bit 1), the 2^k amplitudes that its k target
// bits select.  Those settings are counted by r in [0, 2^(n - involved)); the
// bits of r below the lowest involved bit form runs of consecutive
// amplitudes, so each kernel's inner loop walks 2^k contiguous streams, one
// complex number per SIMD register.

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>

#include "statevector/statevector.hpp"
#include "statevector/team.hpp"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace velqor::sv {

namespace {

using u64 = std::uint64_t;

#if defined(__SSE2__)
using Vec = __m128d;  // (real, imaginary)
inline Vec load(const Double2* p) { return _mm_loadu_pd(&p->x); }
inline void store(Double2* p, Vec v) { _mm_storeu_pd(&p->x, v); }
inline Vec add(Vec a, Vec b) { return _mm_add_pd(a, b); }
inline Vec zero() { return _mm_setzero_pd(); }
// A matrix element m as (m.x, m.x) and (-m.y, m.y): m * a = re * a + im * swap(a).
struct Coef {
    Vec re, im;
};
inline Coef coef(Double2 m) { return {_mm_set1_pd(m.x), _mm_set_pd(m.y, -m.y)}; }
inline Vec mul(const Coef& c, Vec a) {
    return _mm_add_pd(_mm_mul_pd(c.re, a), _mm_mul_pd(c.im, _mm_shuffle_pd(a, a, 1)));
}
#else
struct Vec {
    double x, y;
};
inline Vec load(const Double2* p) { return {p->x, p->y}; }
inline void store(Double2* p, Vec v) { p->x = v.x; p->y = v.y; }
inline Vec add(Vec a, Vec b) { return {a.x + b.x, a.y + b.y}; }
inline Vec zero() { return {0.0, 0.0}; }
using Coef = Double2;
inline Coef coef(Double2 m) { return m; }
inline Vec mul(const Coef& c, Vec a) { return {c.x * a.x - c.y * a.y, c.x * a.y + c.y * a.x}; }
#endif

// r with a zero bit inserted at each of the ascending positions bits[0..nb).
inline u64 deposit(u64 r, const int* bits, std::size_t nb) {
    for (std::size_t i = 0; i < nb; ++i) {
        const u64 low = (u64(1) << bits[i]) - 1;
        r = ((r & ~low) << 1) | (r & low);
    }
    return r;
}

// The kernels: `len` consecutive amplitudes from p in each stream p + off[m].
struct Scalar {
    Coef c;
    void operator()(Double2* p, std::size_t len) const {
        for (std::size_t i = 0; i < len; ++i) store(p + i, mul(c, load(p + i)));
    }
};

struct OneQubit {
    Coef m[4];
    u64 off;
    void operator()(Double2* p, std::size_t len) const {
        Double2* a = p;
        Double2* b = p + off;
        for (std::size_t i = 0; i < len; ++i) {
            const Vec va = load(a + i), vb = load(b + i);
            store(a + i, add(mul(m[0], va), mul(m[1], vb)));
            store(b + i, add(mul(m[2], va), mul(m[3], vb)));
        }
    }
};

struct TwoQubit {
    Coef m[16];
    u64 off[4];
    void operator()(Double2* p, std::size_t len) const {
        Double2* s0 = p + off[0];
        Double2* s1 = p + off[1];
        Double2* s2 = p + off[2];
        Double2* s3 = p + off[3];
        for (std::size_t i = 0; i < len; ++i) {
            const Vec v0 = load(s0 + i), v1 = load(s1 + i), v2 = load(s2 + i), v3 = load(s3 + i);
            store(s0 + i, add(add(mul(m[0], v0), mul(m[1], v1)), add(mul(m[2], v2), mul(m[3], v3))));
            store(s1 + i, add(add(mul(m[4], v0), mul(m[5], v1)), add(mul(m[6], v2), mul(m[7], v3))));
            store(s2 + i, add(add(mul(m[8], v0), mul(m[9], v1)), add(mul(m[10], v2), mul(m[11], v3))));
            store(s3 + i, add(add(mul(m[12], v0), mul(m[13], v1)), add(mul(m[14], v2), mul(m[15], v3))));
        }
    }
};

// Any number of targets: gather, multiply, scatter (one scratch per task).
struct ManyQubits {
    const Double2* mat;
    const std::vector<u64>* off;
    void operator()(Double2* p, std::size_t len) const {
        const std::size_t d = off->size();
        std::vector<Vec> in(d);
        for (std::size_t i = 0; i < len; ++i) {
            for (std::size_t c = 0; c < d; ++c) in[c] = load(p + (*off)[c] + i);
            for (std::size_t r = 0; r < d; ++r) {
                const Double2* row = mat + r * d;
                Vec acc = zero();
                for (std::size_t c = 0; c < d; ++c) acc = add(acc, mul(coef(row[c]), in[c]));
                store(p + (*off)[r] + i, acc);
            }
        }
    }
};

// [begin, end) of chunk c when `total` items are cut into `chunks` parts.
inline u64 chunk_start(u64 total, u64 chunks, u64 c) { return (total / chunks) * c + std::min(c, total % chunks); }

// Work is cut into several chunks per member, claimed in turn, so that a
// member that the system holds back delays the sweep by one small chunk.
constexpr u64 kMinChunk = u64(1) << 12;
inline u64 chunk_count(u64 total, const Team& team) {
    return std::max<u64>(1, std::min<u64>(u64(team.size()) * 8, total / kMinChunk));
}

// Runs fn(c) for every c in [0, chunks).
template <class Fn>
void for_chunks(u64 chunks, Team& team, Fn&& fn) {
    if (chunks <= 1 || team.size() == 1) {
        for (u64 c = 0; c < chunks; ++c) fn(c);
        return;
    }
    std::atomic<u64> next{0};
    team.run([&](unsigned) {
        for (u64 c; (c = next.fetch_add(1, std::memory_order_relaxed)) < chunks;) fn(c);
    });
}

// Runs fn(first, last) over parts of [0, total).
template <class Fn>
void split(u64 total, Team& team, Fn&& fn) {
    const u64 chunks = chunk_count(total, team);
    for_chunks(chunks, team, [&](u64 c) { fn(chunk_start(total, chunks, c), chunk_start(total, chunks, c + 1)); });
}

template <class Kernel>
void sweep(Double2* state, int n, const PreparedGate& g, const Kernel& kernel, Team& team) {
    const std::size_t nb = g.involved_bits.size();
    const u64 groups = u64(1) << (n - int(nb));
    const u64 run = nb ? (u64(1) << g.involved_bits[0]) : groups;
    const int* bits = g.involved_bits.data();
    split(groups, team, [&](u64 first, u64 last) {
        for (u64 r = first; r < last;) {
            const u64 j = r & (run - 1);
            const u64 len = std::min(run - j, last - r);
            kernel(state + (deposit(r - j, bits, nb) | g.ctrl_mask) + j, std::size_t(len));
            r += len;
        }
    });
}

void apply_gate(Double2* state, int n, const PreparedGate& g, Team& team) {
    const std::size_t k = g.target_bits.size();
    const std::size_t d = std::size_t(1) << k;
    std::vector<u64> off(d, 0);
    for (std::size_t m = 0; m < d; ++m)
        for (std::size_t j = 0; j < k; ++j)
            if ((m >> (k - 1 - j)) & 1) off[m] |= u64(1) << g.target_bits[j];

    if (k == 0) {
        sweep(state, n, g, Scalar{coef(g.matrix[0])}, team);
    } else if (k == 1) {
        OneQubit kernel{{coef(g.matrix[0]), coef(g.matrix[1]), coef(g.matrix[2]), coef(g.matrix[3])}, off[1]};
        if (g.involved_bits.size() == 1 && off[1] == 1) {
            // The lowest bit alone: the pairs are neighbours, one long run.
            split(u64(1) << (n - 1), team, [&](u64 first, u64 last) {
                for (u64 i = first; i < last; ++i) kernel(state + 2 * i, 1);
            });
        } else {
            sweep(state, n, g, kernel, team);
        }
    } else if (k == 2) {
        TwoQubit kernel{};
        for (int e = 0; e < 16; ++e) kernel.m[e] = coef(g.matrix[e]);
        for (int e = 0; e < 4; ++e) kernel.off[e] = off[std::size_t(e)];
        sweep(state, n, g, kernel, team);
    } else {
        sweep(state, n, g, ManyQubits{g.matrix, &off}, team);
    }
}

// Scales the state to norm 1 (a zero or non-finite norm leaves it as it is).
void renormalise(Double2* state, int n, Team& team) {
    const u64 size = u64(1) << n;
    const u64 chunks = chunk_count(size, team);
    std::vector<double> partial(chunks, 0.0);
    for_chunks(chunks, team, [&](u64 c) {
        const double* v = &state[chunk_start(size, chunks, c)].x;
        const u64 count = 2 * (chunk_start(size, chunks, c + 1) - chunk_start(size, chunks, c));
        double s = 0.0;
        for (u64 i = 0; i < count; ++i) s += v[i] * v[i];
        partial[c] = s;
    });
    double total = 0.0;
    for (double s : partial) total += s;  // in chunk order: the same sum on every run
    if (!(total > 0.0) || !std::isfinite(total)) return;
    const double scale = 1.0 / std::sqrt(total);
    split(size, team, [&](u64 first, u64 last) {
        double* v = &state[first].x;
        const u64 count = 2 * (last - first);
        for (u64 i = 0; i < count; ++i) v[i] *= scale;
    });
}

}  // namespace

void run_circuit(Double2* state, int n_qubits, const std::vector<PreparedGate>& plan, Team& team) {
    for (const PreparedGate& g : plan) {
        apply_gate(state, n_qubits, g, team);
        if (g.renormalise) renormalise(state, n_qubits, team);
    }
}

}  // namespace velqor::sv
