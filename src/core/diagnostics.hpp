// What a synthesis call reports besides its result.
//
// The core never prints.  A caller that wants the reports passes a
// Diagnostics object it owns to the call (nullptr drops them) and reads or
// prints it afterwards.  An object is written by the one call it is passed
// to, so a caller running syntheses on several threads gives each call its
// own object.
#pragma once

#include "types.hpp"

#include <iterator>
#include <vector>

namespace velqor {

// A failed single-qubit self-check (input too far from unitary).
struct ZyzFailure {
    double delta, gamma, sigma;
    Mat2 compose_V, V;
    double error;  // distance of compose_V from V, phase ignored
};

struct Diagnostics {
    std::vector<ZyzFailure> zyz_failures;

    bool empty() const { return zyz_failures.empty(); }
    // Append the reports of `other` (a sub-step whose result was kept).
    void merge(Diagnostics&& other) {
        zyz_failures.insert(zyz_failures.end(), std::make_move_iterator(other.zyz_failures.begin()),
                            std::make_move_iterator(other.zyz_failures.end()));
        other.zyz_failures.clear();
    }
};

}  // namespace velqor
