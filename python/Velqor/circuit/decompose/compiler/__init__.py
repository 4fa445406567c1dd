"""The compiler front end: `transpile` (module transpiler) and `schedule` (module schedular)."""
