"""The kit's routing package: the routing step, the SABRE router and its cost function."""

from . import heuristic, sabre
from .routing_step import routing

__all__ = ["routing", "heuristic", "sabre"]
