#!/usr/bin/env python3
"""pipdeptree's dependency graph of the environment of the interpreter that
runs this script, printed as JSON pairs [key, [child keys]] in its order.

Run it with the interpreter of the environment to read, so that markers are
evaluated as that interpreter evaluates them:
    INTERPRETER pipdeptree_graph.py [--skip-invalid-singly]

It takes pipdeptree and packaging from the code-only copies that scripts/setup
makes in .tools/oracle (no .dist-info there, so the environment read does not
grow by them). pipdeptree 2.35 needs Python 3.10; on older interpreters its two
steps (the installed distributions, then the graph) are done here the same way
with importlib.metadata and packaging.

With --skip-invalid-singly an invalid requirement string leaves out only itself
(pipdeptree itself drops every requirement after the first invalid one).
"""
import json
import os
import sys

ORACLE = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), ".tools", "oracle")
MODERN = sys.version_info >= (3, 10)
if not os.path.isdir(ORACLE):
    sys.exit("pipdeptree_graph: " + ORACLE + " is missing: run scripts/setup")
# Where PYTHONPATH entries go: after this script's folder, before the rest.
sys.path.insert(1, os.path.join(ORACLE, "3.10" if MODERN else "3.8"))

from packaging.requirements import InvalidRequirement, Requirement  # noqa: E402
from packaging.utils import canonicalize_name  # noqa: E402


def modern_graph(skip_invalid_singly):
    from pipdeptree._discovery import get_installed_distributions
    from pipdeptree._models import PackageDAG
    from pipdeptree._models import package
    from pipdeptree._warning import WarningType, get_warning_printer

    def requires_skipping_singly(self):
        for entry in self._parsed_requires:
            if isinstance(entry, str):
                continue
            if not entry.marker or entry.marker.evaluate():
                yield entry

    # Its warnings change nothing in the graph (and their rendering fails on
    # a duplicate without a Version).
    get_warning_printer().warning_type = WarningType.SILENCE
    if skip_invalid_singly:
        package.DistPackage.requires = requires_skipping_singly
    dag = PackageDAG.from_pkgs(get_installed_distributions())
    return [[node.key, [child.key for child in children]] for node, children in dag.items()]


def older_graph(skip_invalid_singly):
    from importlib.metadata import distributions

    # get_installed_distributions: the first distribution of each name along
    # sys.path, leaving out those whose metadata lacks a Name.
    seen, dists = set(), []
    for dist in distributions():
        try:
            valid = "Name" in dist.metadata
        except (TypeError, FileNotFoundError):
            valid = False
        if valid and canonicalize_name(dist.metadata["Name"]) not in seen:
            seen.add(canonicalize_name(dist.metadata["Name"]))
            dists.append(dist)
    # PackageDAG.from_pkgs: the requirements without a marker or whose marker
    # holds, up to the first invalid one.
    graph = []
    for dist in dists:
        children = []
        for text in dist.requires or []:
            try:
                requirement = Requirement(text)
            except InvalidRequirement:
                if skip_invalid_singly:
                    continue
                break
            if not requirement.marker or requirement.marker.evaluate():
                children.append(canonicalize_name(requirement.name))
        graph.append([canonicalize_name(dist.metadata["Name"]), children])
    return graph


def main():
    skip_invalid_singly = "--skip-invalid-singly" in sys.argv[1:]
    graph = (modern_graph if MODERN else older_graph)(skip_invalid_singly)
    # On a line of its own, and flushed: the environment's start-up and exit
    # may print around it, or end the process without flushing.
    sys.stdout.write("\n" + json.dumps(graph) + "\n")
    sys.stdout.flush()


if __name__ == "__main__":
    main()
