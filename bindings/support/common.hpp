// Helpers shared by the extension modules (bindings/support/; each module is
// one file in bindings/), one header per concern:
//   args.hpp    reading arguments (exact types, numbers, qubits, NumPy arrays)
//               and making NumPy arrays
//   kit.hpp     the kit's circuit model: circuits from gate lists, the
//               matrix of a kit circuit
//   errors.hpp  the core's exceptions as the host's, printed reports
// Including this header includes them all.  Header-only; every module
// compiles its own copy.
#pragma once

#include "args.hpp"
#include "errors.hpp"
#include "kit.hpp"

#include "core/euler.hpp"
#include "core/types.hpp"
