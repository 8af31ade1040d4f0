"""Helpers shared by the tests of the model classes: names of listed objects, numbers that
convert through Python's own hooks, and the signature and summary of a bound member."""


def names(objects):
    return [o.name for o in objects]


class FloatNumber:
    """A number Python converts through its own hook, optionally calling back into the module."""

    def __init__(self, value, callback=None):
        self.value = value
        self.callback = callback
        self.error = None

    def _call_back(self):
        if self.callback is not None:
            try:
                self.callback()
            except RuntimeError as error:
                self.error = error.args

    def __float__(self):
        self._call_back()
        return float(self.value)


class Number(FloatNumber):
    """A FloatNumber that also converts to an integer through its own hook."""

    def __index__(self):
        self._call_back()
        return int(self.value)


def assert_signature_and_summary(function, signature, summary):
    """The text signature, and the first line of the doc (None without one)."""
    assert function.__text_signature__ == signature
    doc = function.__doc__
    assert (doc.splitlines()[0] if doc else None) == summary
