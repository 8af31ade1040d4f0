"""Prints each Python build or test tool requirement that the running Python does not meet,
one per line; prints nothing when all are met. The build requirements are read from
pyproject.toml so that they are written down in one place."""

import importlib.metadata
import pathlib
import re
import sys

TEST_TOOLS = ["pytest>=7"]


def build_requirements() -> list[str]:
    text = (pathlib.Path(__file__).resolve().parent.parent / "pyproject.toml").read_text()
    try:
        import tomllib
    except ImportError:  # Python 3.10: no TOML reader; the list holds plain quoted texts
        match = re.search(r"^\[build-system\][^\[]*?^requires\s*=\s*\[([^\]]*)\]", text,
                          re.M | re.S)
        if match is None:
            sys.exit("check_tools: no [build-system] requires in pyproject.toml")
        return re.findall(r'"([^"]+)"', match.group(1))
    return tomllib.loads(text)["build-system"]["requires"]


def unmet(requirements: list[str]) -> list[str]:
    try:
        from packaging.requirements import Requirement
    except ImportError:  # nothing can be judged yet: every requirement is to be installed
        return requirements
    missing = []
    for text in requirements:
        requirement = Requirement(text)
        try:
            installed = importlib.metadata.version(requirement.name)
        except importlib.metadata.PackageNotFoundError:
            missing.append(text)
            continue
        if not requirement.specifier.contains(installed, prereleases=True):
            missing.append(text)
    return missing


if __name__ == "__main__":
    for line in unmet(build_requirements() + TEST_TOOLS):
        print(line)
    sys.exit(0)
