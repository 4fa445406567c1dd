// Gate kernels, compiled once per instruction set: apply.cpp includes this
// for the baseline (SSE2 on x86-64), apply_avx2.cpp for AVX2 and FMA (with
// VELQOR_SV_WIDE_AVX2 defined).  Everything here has internal linkage, so the
// two builds never mix.
//
// A gate touches, for every setting of the bits it does not act on (with
// every control bit 1), the 2^k amplitudes that its k target bits select.
// Those settings are counted by r in [0, 2^(n - involved)); the bits of r
// below the lowest involved bit form runs of consecutive amplitudes, so each
// kernel's inner loop walks 2^k contiguous streams with SIMD loads and
// stores.
#pragma once

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>

#include "statevector/statevector.hpp"
#include "statevector/team.hpp"

#if defined(__SSE2__)
#include <immintrin.h>
#endif

namespace velqor::sv {
namespace {

using u64 = std::uint64_t;

// ---- arithmetic on complex numbers held as (real, imaginary) pairs -----------------
//
// Narrow: one complex number per register.  Wide: `width` numbers per
// register (the same as Narrow without AVX2).  A matrix element m becomes a
// Coef once per kernel call; mul(c, a) is m * a.

#if defined(__SSE2__)
struct Narrow {
    using Vec = __m128d;
    struct Coef {
        Vec re, im;
    };
    static constexpr std::size_t width = 1;
    static Vec load(const Double2* p) { return _mm_loadu_pd(&p->x); }
    static void store(Double2* p, Vec v) { _mm_storeu_pd(&p->x, v); }
    static Vec add(Vec a, Vec b) { return _mm_add_pd(a, b); }
    static Vec zero() { return _mm_setzero_pd(); }
    // (m.x, m.x) and (-m.y, m.y): m * a = re * a + im * swap(a).
    static Coef coef(Double2 m) { return {_mm_set1_pd(m.x), _mm_set_pd(m.y, -m.y)}; }
    static Vec mul(const Coef& c, Vec a) {
        return _mm_add_pd(_mm_mul_pd(c.re, a), _mm_mul_pd(c.im, _mm_shuffle_pd(a, a, 1)));
    }
};
#else
struct Narrow {
    struct Vec {
        double x, y;
    };
    using Coef = Double2;
    static constexpr std::size_t width = 1;
    static Vec load(const Double2* p) { return {p->x, p->y}; }
    static void store(Double2* p, Vec v) { *p = {v.x, v.y}; }
    static Vec add(Vec a, Vec b) { return {a.x + b.x, a.y + b.y}; }
    static Vec zero() { return {0.0, 0.0}; }
    static Coef coef(Double2 m) { return m; }
    static Vec mul(const Coef& c, Vec a) { return {c.x * a.x - c.y * a.y, c.x * a.y + c.y * a.x}; }
};
#endif

#if defined(VELQOR_SV_WIDE_AVX2)
struct Wide {
    using Vec = __m256d;
    struct Coef {
        Vec re, im;
    };
    static constexpr std::size_t width = 2;
    static Vec load(const Double2* p) { return _mm256_loadu_pd(&p->x); }
    static void store(Double2* p, Vec v) { _mm256_storeu_pd(&p->x, v); }
    static Vec add(Vec a, Vec b) { return _mm256_add_pd(a, b); }
    static Vec zero() { return _mm256_setzero_pd(); }
    // m0 on the low number, m1 on the high one.
    static Coef coef(Double2 m0, Double2 m1) {
        return {_mm256_set_pd(m1.x, m1.x, m0.x, m0.x), _mm256_set_pd(m1.y, m1.y, m0.y, m0.y)};
    }
    static Coef coef(Double2 m) { return coef(m, m); }
    // (re * a) -/+ (im * swap(a)): real parts subtract, imaginary parts add.
    static Vec mul(const Coef& c, Vec a) {
        return _mm256_fmaddsub_pd(c.re, a, _mm256_mul_pd(c.im, _mm256_permute_pd(a, 0x5)));
    }
};
#else
using Wide = Narrow;
#endif

// ---- kernels over one run of `len` positions --------------------------------------

template <class P>
void scale_run(Double2* p, std::size_t from, std::size_t to, Double2 m) {
    const typename P::Coef c = P::coef(m);
    for (std::size_t i = from; i < to; i += P::width) P::store(p + i, P::mul(c, P::load(p + i)));
}

template <class P>
void one_qubit_run(Double2* a, Double2* b, std::size_t from, std::size_t to, const Double2* m) {
    const typename P::Coef m0 = P::coef(m[0]), m1 = P::coef(m[1]), m2 = P::coef(m[2]), m3 = P::coef(m[3]);
    for (std::size_t i = from; i < to; i += P::width) {
        const typename P::Vec va = P::load(a + i), vb = P::load(b + i);
        P::store(a + i, P::add(P::mul(m0, va), P::mul(m1, vb)));
        P::store(b + i, P::add(P::mul(m2, va), P::mul(m3, vb)));
    }
}

template <class P>
void two_qubit_run(Double2* const s[4], std::size_t from, std::size_t to, const Double2* m) {
    typename P::Coef c[16];
    for (int e = 0; e < 16; ++e) c[e] = P::coef(m[e]);
    for (std::size_t i = from; i < to; i += P::width) {
        const typename P::Vec v0 = P::load(s[0] + i), v1 = P::load(s[1] + i), v2 = P::load(s[2] + i),
                              v3 = P::load(s[3] + i);
        for (int r = 0; r < 4; ++r)
            P::store(s[r] + i, P::add(P::add(P::mul(c[4 * r], v0), P::mul(c[4 * r + 1], v1)),
                                      P::add(P::mul(c[4 * r + 2], v2), P::mul(c[4 * r + 3], v3))));
    }
}

// Splits [0, len) into a Wide part and a Narrow tail.
template <class Fn>
void wide_then_narrow(std::size_t len, Fn&& fn) {
    const std::size_t cut = len - len % Wide::width;
    fn(Wide{}, std::size_t(0), cut);
    if (cut < len) fn(Narrow{}, cut, len);
}

struct ScaleKernel {
    Double2 m;
    void operator()(Double2* p, std::size_t len) const {
        wide_then_narrow(len, [&](auto policy, std::size_t from, std::size_t to) {
            scale_run<decltype(policy)>(p, from, to, m);
        });
    }
};

struct OneQubitKernel {
    const Double2* m;
    u64 off;
    void operator()(Double2* p, std::size_t len) const {
        wide_then_narrow(len, [&](auto policy, std::size_t from, std::size_t to) {
            one_qubit_run<decltype(policy)>(p, p + off, from, to, m);
        });
    }
};

struct TwoQubitKernel {
    const Double2* m;
    u64 off[4];
    void operator()(Double2* p, std::size_t len) const {
        Double2* const s[4] = {p + off[0], p + off[1], p + off[2], p + off[3]};
        wide_then_narrow(len, [&](auto policy, std::size_t from, std::size_t to) {
            two_qubit_run<decltype(policy)>(s, from, to, m);
        });
    }
};

// Any number of targets: gather, multiply, scatter, one number at a time.
struct ManyQubitKernel {
    const Double2* m;
    const std::vector<u64>* off;
    void operator()(Double2* p, std::size_t len) const {
        using P = Narrow;
        const std::size_t d = off->size();
        std::vector<P::Vec> in(d);
        for (std::size_t i = 0; i < len; ++i) {
            for (std::size_t c = 0; c < d; ++c) in[c] = P::load(p + (*off)[c] + i);
            for (std::size_t r = 0; r < d; ++r) {
                const Double2* row = m + r * d;
                P::Vec acc = P::zero();
                for (std::size_t c = 0; c < d; ++c) acc = P::add(acc, P::mul(P::coef(row[c]), in[c]));
                P::store(p + (*off)[r] + i, acc);
            }
        }
    }
};

// The lowest bit alone, without controls: each pair is two neighbours.
template <class P>
void neighbour_pairs(Double2* state, u64 first, u64 last, const Double2* m) {
#if defined(VELQOR_SV_WIDE_AVX2)
    if constexpr (P::width == 2) {
        // One register holds the pair (a, b): (m0 a + m1 b, m2 a + m3 b).
        const Wide::Coef ca = Wide::coef(m[0], m[2]), cb = Wide::coef(m[1], m[3]);
        for (u64 i = first; i < last; ++i) {
            const __m256d v = Wide::load(state + 2 * i);
            const __m256d aa = _mm256_permute2f128_pd(v, v, 0x00), bb = _mm256_permute2f128_pd(v, v, 0x11);
            Wide::store(state + 2 * i, Wide::add(Wide::mul(ca, aa), Wide::mul(cb, bb)));
        }
        return;
    }
#endif
    for (u64 i = first; i < last; ++i) one_qubit_run<Narrow>(state + 2 * i, state + 2 * i + 1, 0, 1, m);
}

// ---- sweeps over the state ---------------------------------------------------------

// r with a zero bit inserted at each of the ascending positions bits[0..nb).
inline u64 deposit(u64 r, const int* bits, std::size_t nb) {
    for (std::size_t i = 0; i < nb; ++i) {
        const u64 low = (u64(1) << bits[i]) - 1;
        r = ((r & ~low) << 1) | (r & low);
    }
    return r;
}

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
        sweep(state, n, g, ScaleKernel{g.matrix[0]}, team);
    } else if (k == 1 && g.involved_bits.size() == 1 && off[1] == 1) {
        split(u64(1) << (n - 1), team, [&](u64 first, u64 last) { neighbour_pairs<Wide>(state, first, last, g.matrix); });
    } else if (k == 1) {
        sweep(state, n, g, OneQubitKernel{g.matrix, off[1]}, team);
    } else if (k == 2) {
        sweep(state, n, g, TwoQubitKernel{g.matrix, {off[0], off[1], off[2], off[3]}}, team);
    } else {
        sweep(state, n, g, ManyQubitKernel{g.matrix, &off}, team);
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

// Applies the plan in order.
void run_plan(Double2* state, int n, const std::vector<PreparedGate>& plan, Team& team) {
    for (const PreparedGate& g : plan) {
        apply_gate(state, n, g, team);
        if (g.renormalise) renormalise(state, n, team);
    }
}

}  // namespace
}  // namespace velqor::sv
