// Failures of the core that the modules turn into the host's exceptions
// (one translation, bindings/errors.hpp).  Standard exceptions keep their
// usual mapping (std::invalid_argument: ValueError, std::out_of_range:
// IndexError, std::bad_alloc: MemoryError).
#pragma once

#include "types.hpp"

#include <stdexcept>
#include <string>

namespace velqor {

// A linear-algebra routine failed or was handed a matrix it cannot take
// (NumPy's LinAlgError).
struct LinAlgError : std::runtime_error {
    explicit LinAlgError(const std::string& what) : std::runtime_error(what) {}
};

// A failed internal shape or count check (AssertionError without a message).
struct ShapeError : std::logic_error {
    ShapeError() : std::logic_error("shape check failed") {}
};

// A factor product handed to the ZYZ decomposition is not unitary within the
// tolerance of the class tests; reported with the matrix
// ("<matrix> must be a unitary matrix!").
struct NonUnitaryFactor : std::invalid_argument {
    Mat2 factor;
    explicit NonUnitaryFactor(const Mat2& m) : std::invalid_argument("must be a unitary matrix!"), factor(m) {}
};

}  // namespace velqor
