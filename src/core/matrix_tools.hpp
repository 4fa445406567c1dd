// Matrix-class tests and the small fixed matrices of the toolkit.
#pragma once

#include "kernels.hpp"
#include "types.hpp"

namespace velqor {

enum class MatClass { Unitary, SpecialUnitary, Orthogonal, SpecialOrthogonal, OrdinaryOrthogonal };

// Tests U (n x m) at tolerance kClassAtol against the class.  Throws
// LinAlgError (errors.hpp) when the product test passes but U is not square
// (the determinant is undefined).
bool is_class(const MatX& U, MatClass cls);

// Fixed-size fast path for 4x4 inputs.
bool is_class4(const Mat4& U, MatClass cls);
bool is_class2(const Mat2& U, MatClass cls);

// The magic basis (columns (|00>+|11>)/sqrt2, i(|00>-|11>)/sqrt2, ...).
const Mat4& magic_basis();

// exp(i(a XX + b YY + c ZZ)), closed form (valid for complex coefficients too).
Mat4 n_core(cd a, cd b, cd c);

// Unitary factor of X = Q R normalised to a positive diagonal of R.
MatX unitary_from_gaussian(const MatX& X);
// Special orthogonal from a real Gaussian matrix: Q of its QR, last column
// negated when det Q < 0.
RMatX special_orthogonal_from_gaussian(const RMatX& M);

}  // namespace velqor
