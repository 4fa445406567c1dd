"""Run cuda_bridge as a program: its three-qubit demonstration on the GPU library.

    python -m Velqor.sim.run_cuda_bridge

Prints the circuit, then one "state: " line with the final state vector.
"""

from Velqor.sim.cuda_bridge import _main

if __name__ == "__main__":
    _main()
