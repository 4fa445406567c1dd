"""Run multiplexor_synth as a program: the Shannon decomposition self-test.

    python -m Velqor.circuit.decompose.unitary_decomposition.run_multiplexor_synth
"""

from Velqor.circuit.decompose.unitary_decomposition.multiplexor_synth import _main

if __name__ == "__main__":
    _main()
