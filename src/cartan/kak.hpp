// KAK decomposition of a 4x4 unitary and the SO(4) -> SU(2) x SU(2) map.
#pragma once

#include "../core/types.hpp"

#include <utility>

namespace velqor {

// U = e^{i phi} (u1 (x) u2) N(alpha, beta, gamma) (u3 (x) u4)
struct KakParams {
    Mat2 u1, u2, u3, u4;
    double alpha, beta, gamma;
};

// Throws std::invalid_argument(msg::kNotU4) for a non-unitary input.
KakParams kak_decompose(const Mat4& U);

// Throws std::invalid_argument(msg::kNotSO4) outside SO(4).
std::pair<Mat2, Mat2> so4_to_su2(const Mat4& O);

}  // namespace velqor
