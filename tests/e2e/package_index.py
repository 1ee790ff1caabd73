"""The local package index of the end-to-end tests, under the name they import.
It lives in scripts/local_index.py, which scripts/demo shares."""

import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "scripts"))

from local_index import *  # noqa: E402,F401,F403
