"""Writes the type stub of the built `supply` module from the module itself.

Every callable of the module carries a text signature, so the stub is read off the module:
its functions, classes (constructor, static methods, methods and properties) and their
documentation. Parameters have no declared types, so the stub gives names, arities, defaults
and which properties can be assigned; an editor completes from it and a type checker refuses
unknown names, wrong arities and assignments to read-only properties.

Usage: python generate_stubs.py OUTPUT   (with the built module importable)
"""

import inspect
import sys
import types

import supply

HEADER = '''"""Type stub of the `supply` extension module, generated from the built module."""

'''

# Objects whose properties are probed for assignment; a class without a recipe (the plan and
# cost records the engine hands out) has read-only properties only.
PROBES = {
    "PyProduct": lambda: supply.PyProduct("stub-probe"),
    "PyLocation": lambda: supply.PyLocation("stub-probe"),
    "PyOperation": lambda: supply.PyOperation("stub-probe", 1, 1, 1),
    "PyMultiStepProcess": lambda: supply.PyMultiStepProcess("stub-probe", 1, 1, 1),
    "PyResource": lambda: supply.PyResource("stub-probe"),
    "PyAlternateOperation": lambda: supply.PyAlternateOperation("stub-probe"),
    "PySKU": lambda: supply.PySKU.create("stub-probe", "stub-probe"),
}


def signature_text(callable_object):
    """The callable's parameters as its text signature gives them (`self` included)."""
    if getattr(callable_object, "__text_signature__", None) is None:
        return "(*args, **kwargs)"
    return str(inspect.signature(callable_object))


def doc_body(callable_object):
    """Its documentation (a built-in's `__doc__` already leaves out the text signature)."""
    return inspect.getdoc(callable_object) or ""


def docstring_lines(doc, indent):
    if not doc:
        return []
    lines = doc.replace('"""', '\\"\\"\\"').splitlines()
    if len(lines) == 1:
        return [f'{indent}"""{lines[0]}"""']
    return [f'{indent}"""'] + [f"{indent}{line}".rstrip() for line in lines] + [f'{indent}"""']


def function_lines(name, signature, doc, indent, decorator=None):
    lines = [f"{indent}@{decorator}"] if decorator else []
    body = docstring_lines(doc, indent + "    ")
    if body:
        lines.append(f"{indent}def {name}{signature}:")
        lines += body
    else:
        lines.append(f"{indent}def {name}{signature}: ...")
    return lines


def writable_properties(cls):
    """The names of the properties that accept an assignment on a probe object."""
    probe = PROBES.get(cls.__name__)
    if probe is None:
        return set()
    instance = probe()
    writable = set()
    for name, member in vars(cls).items():
        if not inspect.isgetsetdescriptor(member):
            continue
        try:
            member.__set__(instance, member.__get__(instance))
        except AttributeError:
            continue
        writable.add(name)
    return writable


def class_lines(cls):
    lines = [f"class {cls.__name__}:"]
    doc = (cls.__doc__ or "").strip()
    lines += docstring_lines(inspect.cleandoc(doc) if doc else "", "    ")
    text = cls.__text_signature__
    if text is not None:
        inner = text[1:-1]
        lines += function_lines("__init__", f"(self, {inner})" if inner else "(self)", "", "    ")
    writable = writable_properties(cls)
    for name, member in vars(cls).items():
        if name.startswith("__"):
            continue
        if isinstance(member, staticmethod):
            function = member.__func__
            lines += function_lines(
                name, signature_text(function), doc_body(function), "    ",
                "staticmethod")
        elif inspect.ismethoddescriptor(member) and callable(member):
            lines += function_lines(
                name, signature_text(member), doc_body(member), "    ")
        elif inspect.isgetsetdescriptor(member):
            lines += function_lines(name, "(self)", (member.__doc__ or "").strip(), "    ",
                                    "property")
            if name in writable:
                lines += function_lines(name, "(self, value)", "", "    ", f"{name}.setter")
    return lines


def module_lines(module):
    lines = [HEADER.rstrip("\n"), ""]
    for name in sorted(vars(module)):
        value = getattr(module, name)
        if name.startswith("_"):
            continue
        if isinstance(value, type):
            lines += [""] + class_lines(value) + [""]
        elif isinstance(value, types.BuiltinFunctionType):
            lines += function_lines(name, signature_text(value),
                                    doc_body(value), "") + [""]
    return "\n".join(lines).rstrip("\n") + "\n"


def main(argv):
    if len(argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    with open(argv[1], "w", encoding="utf-8") as out:
        out.write(module_lines(supply))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
