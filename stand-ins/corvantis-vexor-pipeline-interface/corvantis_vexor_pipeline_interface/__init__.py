"""Stand-in for the in-house corvantis-vexor-pipeline-interface: the typed interface between pipeline stages.

It holds no code, only the real package's dependency declarations (in
pyproject.toml), so that the demo has the in-house family to resolve.
"""

__version__ = "0.9.0"
