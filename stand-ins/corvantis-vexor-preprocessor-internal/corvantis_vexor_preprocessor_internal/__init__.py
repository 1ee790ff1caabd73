"""Stand-in for the in-house corvantis-vexor-preprocessor-internal: in-house preprocessing steps and the services they call.

It holds no code, only the real package's dependency declarations (in
pyproject.toml), so that the demo has the in-house family to resolve.
"""

__version__ = "2.1.0"
