"""The two-qubit block reduction pass lives in the module pair_block_merge."""
