"""Stand-in for the in-house corvantis-vexor-tessel: tiling of large rasters into tessels.

It holds no code, only the real package's dependency declarations (in
pyproject.toml), so that the demo has the in-house family to resolve.
"""

__version__ = "1.4.0"
