"""Matrices of the native gates (qubit 0 is the left Kronecker factor)."""

import numpy as np


def Rx(theta):
    c, s = np.cos(theta / 2), np.sin(theta / 2)
    return np.array([[c, -1j * s], [-1j * s, c]], dtype=complex)


def Ry(theta):
    c, s = np.cos(theta / 2), np.sin(theta / 2)
    return np.array([[c, -s], [s, c]], dtype=complex)


def Rz(theta):
    return np.array([[np.exp(-0.5j * theta), 0], [0, np.exp(0.5j * theta)]], dtype=complex)


h_mat = np.array([[1, 1], [1, -1]], dtype=complex) / np.sqrt(2)
sx_mat = 0.5 * np.array([[1 + 1j, 1 - 1j], [1 - 1j, 1 + 1j]])
sxdg_mat = sx_mat.conj().T
cnot_mat_csmall = np.array([[1, 0, 0, 0], [0, 1, 0, 0], [0, 0, 0, 1], [0, 0, 1, 0]], dtype=complex)
cnot_mat_cbig = np.array([[1, 0, 0, 0], [0, 0, 0, 1], [0, 0, 1, 0], [0, 1, 0, 0]], dtype=complex)
cz_mat = np.diag([1, 1, 1, -1]).astype(complex)
iswap_mat = np.array([[1, 0, 0, 0], [0, 0, 1j, 0], [0, 1j, 0, 0], [0, 0, 0, 1]], dtype=complex)
swap_mat = np.array([[1, 0, 0, 0], [0, 0, 1, 0], [0, 1, 0, 0], [0, 0, 0, 1]], dtype=complex)

for _m in (h_mat, sx_mat, sxdg_mat, cnot_mat_csmall, cnot_mat_cbig, cz_mat, iswap_mat, swap_mat):
    _m.flags.writeable = False
del _m
