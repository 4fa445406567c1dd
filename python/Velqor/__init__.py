"""Velqor: quantum-circuit compilation layer."""
