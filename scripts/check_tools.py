"""Prints each Python build or test tool requirement that the running Python does not meet,
one per line; prints nothing when all are met. The requirements are read from pyproject.toml
(the build system's, and the "test" extra) so that they are written down in one place."""

import importlib.metadata
import pathlib
import re
import sys



def pyproject_lists() -> tuple[list[str], list[str]]:
    """The build requirements and the "test" extra."""
    text = (pathlib.Path(__file__).resolve().parent.parent / "pyproject.toml").read_text()
    try:
        import tomllib
    except ImportError:  # Python 3.10: no TOML reader; the lists hold plain quoted texts
        def quoted_list(pattern):
            match = re.search(pattern, text, re.M | re.S)
            if match is None:
                sys.exit(f"check_tools: pyproject.toml has no {pattern!r}")
            return re.findall(r'"([^"]+)"', match.group(1))
        return (quoted_list(r"^\[build-system\][^\[]*?^requires\s*=\s*\[([^\]]*)\]"),
                quoted_list(r"^\[project\.optional-dependencies\][^\[]*?^test\s*=\s*\[([^\]]*)\]"))
    data = tomllib.loads(text)
    return data["build-system"]["requires"], data["project"]["optional-dependencies"]["test"]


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
    build, test = pyproject_lists()
    for line in unmet(build + test):
        print(line)
    sys.exit(0)
