/*
 * Sorts the arguments of a vectorcall into one slot for each parameter: positional ones first,
 * then keywords by name, then a check for gaps. The slots hold borrowed references and must arrive
 * null, as null is what marks a parameter as not given.
 */
#include "py_interface/call.h"

#include <cstring>
#include <string>

namespace supply::py {

void CallArgs::bind_into(const char* function, const char* const* names, size_t count,
                         size_t required, PyObject** slots) const {
  const std::string name(function);
  // Checked first, as the copy below would otherwise write past the slots.
  if (static_cast<size_t>(nargs_) > count) {
    raise_type_error(name + "() takes at most " + std::to_string(count) + " argument" +
                     (count == 1 ? "" : "s") + " (" + std::to_string(nargs_) + " given)");
  }
  for (Py_ssize_t i = 0; i < nargs_; ++i) slots[i] = args_[i];

  const Py_ssize_t keyword_count = kwnames_ == nullptr ? 0 : PyTuple_GET_SIZE(kwnames_);
  for (Py_ssize_t k = 0; k < keyword_count; ++k) {
    PyObject* keyword = PyTuple_GET_ITEM(kwnames_, k);
    const char* keyword_text = PyUnicode_AsUTF8(keyword);
    if (keyword_text == nullptr) throw PythonErrorAlreadySet{};
    size_t index = count;
    for (size_t p = 0; p < count; ++p) {
      if (std::strcmp(names[p], keyword_text) == 0) {
        index = p;
        break;
      }
    }
    if (index == count) {
      raise_type_error("'" + std::string(keyword_text) + "' is an invalid keyword argument for " +
                       name + "()");
    }
    if (slots[index] != nullptr) {
      raise_type_error("argument for " + name + "() given by name ('" + keyword_text +
                       "') and position (" + std::to_string(index + 1) + ")");
    }
    // Keyword values follow the positional ones: for f(1, b=2) with parameters a and b,
    // kwnames_[0] is 'b', index is 1 and the value is args_[1 + 0].
    slots[index] = args_[nargs_ + k];
  }

  for (size_t p = 0; p < required; ++p) {
    if (slots[p] == nullptr) {
      raise_type_error(name + "() missing required argument '" + names[p] + "' (pos " +
                       std::to_string(p + 1) + ")");
    }
  }
}

}  // namespace supply::py
