#include "py_interface/py_web.h"

#include <string>

#include "core/console.h"
#include "core/fatal_error.h"
#include "py_interface/convert.h"
#include "py_interface/errors.h"
#include "py_interface/supply_init.h"
#include "web/server.h"

namespace supply::py {
namespace {

// Owns one reference.
class Reference {
 public:
  explicit Reference(PyObject* object) : object_(object) {}
  ~Reference() { Py_XDECREF(object_); }
  Reference(const Reference&) = delete;
  PyObject* get() const { return object_; }
  explicit operator bool() const { return object_ != nullptr; }

 private:
  PyObject* object_;
};

// Turns the pending Python error into the fatal error: a failed registration is not an error
// the caller can act on.
[[noreturn]] void fatal_from_python_error(std::string_view step) {
  std::string text(step);
  PyObject* type = nullptr;
  PyObject* value = nullptr;
  PyObject* traceback = nullptr;
  PyErr_Fetch(&type, &value, &traceback);
  if (value != nullptr) {
    if (PyObject* described = PyObject_Str(value)) {
      if (const char* utf8 = PyUnicode_AsUTF8(described)) text += std::string(": ") + utf8;
      Py_DECREF(described);
    }
  }
  PyErr_Clear();
  Py_XDECREF(type);
  Py_XDECREF(value);
  Py_XDECREF(traceback);
  fatal(text);
}

// A second module object filled by the module initialiser (same classes, its own functions)
// takes the place of the imported one in sys.modules.
void register_module_copy() {
  const PyGILState_STATE held = PyGILState_Ensure();  // already held: a counted re-take
  struct ReleaseOnExit {
    PyGILState_STATE state;
    ~ReleaseOnExit() { PyGILState_Release(state); }
  } release{held};

  Reference module(PyModule_New("supply"));
  if (!module) fatal_from_python_error("Failed to create module");
  Reference empty_doc(PyUnicode_FromString(""));
  if (!empty_doc || PyObject_SetAttrString(module.get(), "__doc__", empty_doc.get()) < 0) {
    fatal_from_python_error("Failed to create module");
  }
  if (supply_init(module.get()) < 0) fatal_from_python_error("Failed to initialise module");
  Reference sys(PyImport_ImportModule("sys"));
  if (!sys) fatal_from_python_error("Failed to import sys");
  Reference modules(PyObject_GetAttrString(sys.get(), "modules"));
  if (!modules) fatal_from_python_error("Failed to get sys.modules");
  if (PyMapping_SetItemString(modules.get(), "supply", module.get()) < 0) {
    fatal_from_python_error("Failed to register module");
  }
  console::write_stdout_line("Supply module registered successfully");
}

}  // namespace

PyObject* start_web_service(PyObject*, const CallArgs& call) {
  call.bind_none("start_web_service");
  const web::ListenSettings settings;
  auto service = web::Service::create(settings);
  if (!service) raise_runtime_error("Failed to create runtime: " + service.error());
  console::write_stdout_line("Starting server at " + web::url_of(settings));
  register_module_copy();
  if (auto served = service.value()->run(); !served) {
    raise_runtime_error("Server error: " + served.error());
  }
  return to_python::none();
}

}  // namespace supply::py
