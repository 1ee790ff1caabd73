#!/usr/bin/env python3
"""pipdeptree's dependency graph of an interpreter's environment, through its
library, printed as JSON pairs [key, [child keys]] in its order.

Run it with the tools environment's python (which holds pipdeptree 2.35.x):
    pipdeptree_graph.py INTERPRETER [--skip-invalid-singly]

With --skip-invalid-singly an invalid requirement string leaves out only itself
(pipdeptree itself drops every requirement after the first invalid one).
"""
import json
import sys

from pipdeptree._discovery import get_installed_distributions
from pipdeptree._models import PackageDAG
from pipdeptree._models import package
from pipdeptree._warning import WarningType, get_warning_printer


def _requires_skipping_singly(self):
    for entry in self._parsed_requires:
        if isinstance(entry, str):
            continue
        if not entry.marker or entry.marker.evaluate():
            yield entry


def main():
    interpreter = sys.argv[1]
    # Its warnings change nothing in the graph (and their rendering fails on
    # a duplicate without a Version).
    get_warning_printer().warning_type = WarningType.SILENCE
    if "--skip-invalid-singly" in sys.argv[2:]:
        package.DistPackage.requires = _requires_skipping_singly
    dag = PackageDAG.from_pkgs(get_installed_distributions(interpreter=interpreter))
    json.dump([[node.key, [child.key for child in children]] for node, children in dag.items()], sys.stdout)
    sys.stdout.write("\n")


if __name__ == "__main__":
    main()
