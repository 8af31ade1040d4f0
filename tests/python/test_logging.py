"""set_log_level: one logger per process, a global level limit that every call moves."""

import pytest

import supply

# Each case runs in its own interpreter: a logger can be installed once per process.

def test_level_names_are_case_insensitive(python_child):
    result = python_child(
        """
        import supply
        supply.set_log_level("Info")
        print("ok")
        """
    )
    assert result.returncode == 0, result.stderr
    assert result.stdout == "ok\n"


def test_invalid_level_keeps_the_text_as_given():
    with pytest.raises(ValueError) as error:
        supply.set_log_level("Verbose")
    assert error.value.args == (
        "Invalid log level: Verbose. Must be one of: info, debug, trace, warn, error, off",
    )


def test_level_must_be_text():
    with pytest.raises(TypeError):
        supply.set_log_level(3)


def test_second_install_fails_but_moves_the_global_limit(python_child):
    result = python_child(
        """
        import supply
        supply.set_log_level("info")
        try:
            supply.set_log_level("off")
        except RuntimeError as error:
            print(error.args[0].startswith("Failed to set log level: "))
        try:
            supply.set_log_level("TRACE")
        except RuntimeError:
            print("refused again")
        """
    )
    assert result.returncode == 0, result.stderr
    assert result.stdout == "True\nrefused again\n"


def test_non_ascii_letters_are_lowered_too(python_child):
    # "İNFO".lower() is "i̇nfo", which is no level name: Python's own lowering is used.
    result = python_child(
        """
        import supply
        try:
            supply.set_log_level("İNFO")
        except ValueError as error:
            print(error.args[0])
        """
    )
    assert result.stdout.startswith("Invalid log level: İNFO.")
