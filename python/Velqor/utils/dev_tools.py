"""Native state-vector libraries for the device bridges.

No GPU or DCU is attached here, so both getters hand out the CPU library that
is built and installed with this package; it offers the devices' function
`execute_circuit` with the same records.  The library's place is fixed
inside the package: nothing outside (environment, arguments) can change it.
"""

import ctypes
import os

_LIBRARY = os.path.join(os.path.dirname(os.path.abspath(__file__)), "libvelqor_statevector.so")


def get_cuda_lib():
    """A new handle of the GPU state-vector library."""
    return ctypes.CDLL(_LIBRARY)


def get_dcu_lib():
    """A new handle of the DCU state-vector library."""
    return ctypes.CDLL(_LIBRARY)
