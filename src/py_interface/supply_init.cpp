#include "py_interface/supply_init.h"

#include <nanobind/nanobind.h>

#include "py_interface/classes.h"
#include "py_interface/errors.h"
#include "py_interface/held.h"
#include "py_interface/module_functions.h"

namespace supply::py {
namespace {

void add_functions(PyObject* module) {
  PyObject* module_name = PyModule_GetNameObject(module);
  if (module_name == nullptr) throw PythonErrorAlreadySet{};
  for (PyMethodDef* def = module_functions(); def->ml_name != nullptr; ++def) {
    PyObject* function = PyCFunction_NewEx(def, module, module_name);
    if (function == nullptr || PyModule_AddObjectRef(module, def->ml_name, function) < 0) {
      Py_XDECREF(function);
      Py_DECREF(module_name);
      throw PythonErrorAlreadySet{};
    }
    Py_DECREF(function);
  }
  Py_DECREF(module_name);
}

}  // namespace

int supply_init(PyObject* module) noexcept {
  try {
    add_classes(module);
    add_functions(module);
    release_interpreter_while_waiting_for_networks();
    return 0;
  } catch (...) {
    set_error_from_current_exception();
    return -1;
  }
}

}  // namespace supply::py

namespace {

PyModuleDef supply_module_def = {
    PyModuleDef_HEAD_INIT,
    "supply",
    "",
    0,  // no per-module state: a repeated import calls PyInit_supply, which hands back the same
        // module
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

PyObject* kept_module = nullptr;
int64_t kept_interpreter = -1;

}  // namespace

// The module is made here rather than by NB_MODULE: NB_MODULE hands Python a multi-phase
// definition, so an import after the module left sys.modules would build a second module
// object, while this one is built once and handed back on every import. nanobind has no public
// call for the set-up NB_MODULE does before the module exists (its singletons, its backend,
// the internals of its domain), so the three nanobind::detail steps below are the ones NB_MODULE
// expands to in nanobind 3 (the major version pinned in pyproject.toml).
extern "C" NB_EXPORT PyObject* PyInit_supply() {
  const int64_t interpreter = PyInterpreterState_GetID(PyInterpreterState_Get());
  if (kept_module != nullptr) {
    if (interpreter != kept_interpreter) {
      PyErr_SetString(PyExc_ImportError,
                      "supply can only be imported in the interpreter that first imported it");
      return nullptr;
    }
    return Py_NewRef(kept_module);
  }
  nanobind::detail::init_singletons();
  if (!nanobind::detail::nb_backend_init("supply")) return nullptr;
  PyObject* module = PyModule_Create(&supply_module_def);
  if (module == nullptr) return nullptr;
  nanobind::detail::internals = NB_CALL(nb_module_init)(NB_DOMAIN_STR, module);
  if (nanobind::detail::internals == nullptr || supply::py::supply_init(module) < 0) {
    Py_DECREF(module);
    return nullptr;
  }
  kept_module = Py_NewRef(module);
  kept_interpreter = interpreter;
  return module;
}
