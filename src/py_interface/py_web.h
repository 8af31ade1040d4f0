#pragma once
// The module function that turns the process into the HTTP service.

#include <Python.h>

#include "py_interface/call.h"

namespace supply::py {

// Serves until a stop signal, holding the interpreter lock throughout; returns None.
PyObject* start_web_service(PyObject* self, const CallArgs& call);

}  // namespace supply::py
