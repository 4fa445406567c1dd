"""Run accel_bridge as a program: its three-qubit demonstration on the DCU library.

    python -m Velqor.sim.run_accel_bridge

Prints the circuit, then one "state: " line with the final state vector.
"""

from Velqor.sim.accel_bridge import _main

if __name__ == "__main__":
    _main()
