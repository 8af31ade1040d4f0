#include "py_interface/held.h"

#include <Python.h>

namespace supply::py {
namespace {

void* give_up_interpreter() {
  // Server workers and pool threads wait without it.
  return PyGILState_Check() ? PyEval_SaveThread() : nullptr;
}

void take_back_interpreter(void* state) {
  if (state != nullptr) PyEval_RestoreThread(static_cast<PyThreadState*>(state));
}

}  // namespace

void release_interpreter_while_waiting_for_networks() {
  NetworkHold::set_wait_hooks({.before = &give_up_interpreter, .after = &take_back_interpreter});
}

}  // namespace supply::py
