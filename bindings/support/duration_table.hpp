// The scheduler's default gate durations, one new dictionary per call (each
// module makes its own once, at load).
#pragma once

#include "common.hpp"

namespace velqor::py {

inline nb::dict default_duration_table() {
    nb::dict table;
    table["rz"] = 0.0;
    table["sx"] = 20.0;
    table["cz"] = 60.0;
    table["cx"] = 60.0;
    table["iswap"] = 60.0;
    return table;
}

}  // namespace velqor::py
