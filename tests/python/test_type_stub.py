"""The type stub shipped beside the module: it names everything the module exposes, with the
parameters the module's own signatures give."""

import ast
import inspect
import pathlib

import pytest

import supply

STUB = pathlib.Path(supply.__file__).with_name("supply.pyi")


@pytest.fixture(scope="module")
def stub():
    assert STUB.is_file(), f"no type stub beside the module: {STUB}"
    return ast.parse(STUB.read_text(encoding="utf-8"))


def runtime_classes():
    return {name: value for name, value in vars(supply).items() if isinstance(value, type)}


def runtime_functions():
    return {
        name: value
        for name, value in vars(supply).items()
        if callable(value) and not isinstance(value, type) and not name.startswith("_")
    }


def stub_functions(body):
    """Each name's first definition (a property's getter comes before its setter)."""
    functions = {}
    for node in body:
        if isinstance(node, ast.FunctionDef):
            functions.setdefault(node.name, node)
    return functions


def stub_classes(module):
    return {node.name: node for node in module.body if isinstance(node, ast.ClassDef)}


def decorators(node):
    return {ast.unparse(decorator) for decorator in node.decorator_list}


def parameter_names(node):
    arguments = node.args
    return [a.arg for a in arguments.posonlyargs + arguments.args + arguments.kwonlyargs]


def test_stub_names_every_class_and_function_and_nothing_else(stub):
    assert set(stub_classes(stub)) == set(runtime_classes())
    assert set(stub_functions(stub.body)) == set(runtime_functions())


def test_function_parameters_match_the_module(stub):
    functions = stub_functions(stub.body)
    for name, function in runtime_functions().items():
        expected = list(inspect.signature(function).parameters)
        assert parameter_names(functions[name]) == expected, name


@pytest.mark.parametrize("class_name", sorted(runtime_classes()))
def test_class_members_match_the_module(stub, class_name):
    cls = runtime_classes()[class_name]
    members = stub_functions(stub_classes(stub)[class_name].body)
    runtime_members = {name for name in vars(cls) if not name.startswith("__")}
    assert set(members) - {"__init__"} == runtime_members
    for name in runtime_members:
        member = vars(cls)[name]
        node = members[name]
        if isinstance(member, staticmethod):
            assert "staticmethod" in decorators(node), name
            assert parameter_names(node) == list(inspect.signature(member.__func__).parameters)
        elif inspect.isgetsetdescriptor(member):
            assert "property" in decorators(node), name
        else:
            assert parameter_names(node) == list(inspect.signature(member).parameters), name
    if cls.__text_signature__ is not None:
        expected = list(inspect.signature(cls).parameters)
        assert parameter_names(members["__init__"])[1:] == expected


def setters(stub, class_name):
    body = stub_classes(stub)[class_name].body
    return {
        node.name
        for node in body
        if isinstance(node, ast.FunctionDef) and f"{node.name}.setter" in decorators(node)
    }


def test_stub_marks_exactly_the_assignable_properties(stub, scenario):
    supply.PyScenario(scenario)
    objects = {
        "PyProduct": supply.PyProduct("P", scenario),
        "PyOperation": supply.PyOperation("Op", 1, 1, 1, scenario),
        "PyResource": supply.PyResource("R", scenario),
    }
    for class_name, instance in objects.items():
        assignable = set()
        for name, member in vars(type(instance)).items():
            if inspect.isgetsetdescriptor(member):
                try:
                    setattr(instance, name, getattr(instance, name))
                except AttributeError:
                    continue
                assignable.add(name)
        assert setters(stub, class_name) == assignable, class_name
    assert setters(stub, "PyProduct") == {"product_type"}
    assert setters(stub, "PyOperation") == {"category"}
