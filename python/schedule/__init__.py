"""Top-level name of the package Velqor.circuit.decompose.schedule.

Importing `schedule` hands back that package itself (one module object, not a
copy), with its module layer_planner under both names.
"""

import sys

import Velqor.circuit.decompose.schedule as _package
from Velqor.circuit.decompose.schedule import layer_planner as _layer_planner

sys.modules[__name__] = _package
sys.modules[__name__ + ".layer_planner"] = _layer_planner
