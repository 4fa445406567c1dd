"""Layer scheduling (module layer_planner).

The package is also the top-level package `schedule`: `import schedule` gives
this very module object, and `schedule.layer_planner` is the same module as
`Velqor.circuit.decompose.schedule.layer_planner`.
"""

from .layer_planner import schedule_with_layer

__all__ = ["schedule_with_layer"]
