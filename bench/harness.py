"""Tiny timing helper shared by the benchmark scripts (no dependencies)."""

import time


def per_call_us(fn, args, repeat=5, min_time=0.2):
    """Best per-call time in microseconds over `repeat` runs cycling through `args`."""
    n = len(args)
    loops = 1
    while True:
        t0 = time.perf_counter()
        for i in range(loops):
            fn(*args[i % n])
        dt = time.perf_counter() - t0
        if dt >= min_time:
            break
        loops *= 2
    best = dt
    for _ in range(repeat - 1):
        t0 = time.perf_counter()
        for i in range(loops):
            fn(*args[i % n])
        best = min(best, time.perf_counter() - t0)
    return best / loops * 1e6


def report(name, us, target=None, baseline=None):
    line = f"{name:<48} {us:10.2f} us"
    if baseline is not None:
        line += f"   baseline {baseline:10.2f} us   speed-up {baseline / us:6.1f}x"
    if target is not None:
        line += f"   target < {target:g} us: {'ok' if us < target else 'MISSED'}"
    print(line)


def best_ms(make, run, repeat=7):
    """Best wall time in ms of run(make()) over `repeat` calls, each on a fresh input."""
    best = float("inf")
    for _ in range(repeat):
        arg = make()
        t0 = time.perf_counter()
        run(arg)
        best = min(best, time.perf_counter() - t0)
    return best * 1e3
