#pragma once
// The calling convention of every function, method, property and constructor of the module.
//
// Callables are plain CPython built-ins (vectorcall with keywords), so they are bound to their
// module, carry a real text signature and convert arguments by the module's own rules. Each
// implementation binds its arguments with CallArgs::bind, converts them in signature order and
// then acts; the trampolines turn any C++ exception into the promised Python exception.

#include <Python.h>

#include <array>
#include <cstdint>
#include <initializer_list>

#include "py_interface/errors.h"

namespace supply::py {

class CallArgs {
 public:
  CallArgs(PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames)
      : args_(args), nargs_(nargs), kwnames_(kwnames) {}

  // Matches positional and keyword arguments to the named parameters; the first `required`
  // are mandatory. Absent optional parameters are null. Raises TypeError naming the function
  // for a missing, surplus, unknown or doubled argument.
  template <size_t N>
  std::array<PyObject*, N> bind(const char* function, const char* const (&names)[N],
                                size_t required) const {
    std::array<PyObject*, N> slots{};
    bind_into(function, names, N, required, slots.data());
    return slots;
  }

  // For callables without parameters.
  void bind_none(const char* function) const { bind_into(function, nullptr, 0, 0, nullptr); }

 private:
  void bind_into(const char* function, const char* const* names, size_t count, size_t required,
                 PyObject** slots) const;

  PyObject* const* args_;
  Py_ssize_t nargs_;
  PyObject* kwnames_;
};

// Implementation signatures.
using FunctionImpl = PyObject* (*)(PyObject* self, const CallArgs& call);
using GetterImpl = PyObject* (*)(PyObject* self);
using SetterImpl = void (*)(PyObject* self, PyObject* value);  // value null: deletion

template <FunctionImpl Impl>
PyObject* fastcall(PyObject* self, PyObject* const* args, Py_ssize_t nargsf,
                   PyObject* kwnames) noexcept {
  try {
    return Impl(self, CallArgs(args, PyVectorcall_NARGS(nargsf), kwnames));
  } catch (...) {
    set_error_from_current_exception();
    return nullptr;
  }
}

template <GetterImpl Impl>
PyObject* getter(PyObject* self, void*) noexcept {
  try {
    return Impl(self);
  } catch (...) {
    set_error_from_current_exception();
    return nullptr;
  }
}

template <SetterImpl Impl>
int setter(PyObject* self, PyObject* value, void*) noexcept {
  try {
    Impl(self, value);
    return 0;
  } catch (...) {
    set_error_from_current_exception();
    return -1;
  }
}

// A PyMethodDef entry of a fastcall implementation.
template <FunctionImpl Impl>
inline PyMethodDef method(const char* name, const char* doc, int extra_flags = 0) {
  return PyMethodDef{name,
                     reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(&fastcall<Impl>)),
                     METH_FASTCALL | METH_KEYWORDS | extra_flags, doc};
}

// Shared or exclusive access to one Python object for the length of a call.
struct Borrowable {
  int32_t borrows = 0;  // > 0: shared holders; -1: exclusive
};

class SharedBorrow {
 public:
  explicit SharedBorrow(Borrowable& object) : object_(object) {
    if (object_.borrows < 0) raise_runtime_error("Already mutably borrowed");
    ++object_.borrows;
  }
  ~SharedBorrow() { --object_.borrows; }
  SharedBorrow(const SharedBorrow&) = delete;

 private:
  Borrowable& object_;
};

class ExclusiveBorrow {
 public:
  explicit ExclusiveBorrow(Borrowable& object) : object_(object) {
    if (object_.borrows != 0) raise_runtime_error("Already borrowed");
    object_.borrows = -1;
  }
  ~ExclusiveBorrow() { object_.borrows = 0; }
  ExclusiveBorrow(const ExclusiveBorrow&) = delete;

 private:
  Borrowable& object_;
};

}  // namespace supply::py
