#pragma once
/// Cold raisers: each builds one error text, sets the Python exception and throws ErrorSet.
/// Kept out of line (errors.cc) so the hot path of a call stays convert -> core -> convert.
#include <string>
#include <string_view>

#include "python/kit/ref.h"

namespace tolvane::kit {

/// Sets `type` (e.g. PyExc_ValueError) with `message` and throws ErrorSet.
[[noreturn]] void raise(PyObject* type, std::string_view message);

/// TypeError "'{type of obj}' object cannot be converted to '{target}'" (the type's qualified name).
[[noreturn]] void raise_cannot_convert(PyObject* obj, std::string_view target);

/// RuntimeError "Already mutably borrowed" (a shared borrow met an exclusive one).
[[noreturn]] void raise_already_mutably_borrowed();
/// RuntimeError "Already borrowed" (an exclusive borrow met any other).
[[noreturn]] void raise_already_borrowed();

/// For setters: deleting a writable attribute. Sets AttributeError "can't delete attribute", returns -1.
int cant_delete_attribute();
/// For mp_ass_subscript / sq_ass_item: deleting an item. Sets NotImplementedError "can't delete item", returns -1.
int cant_delete_item();

/// The qualified name of an object's type (`__qualname__`), as conversion errors name it.
std::string type_qualname(PyObject* obj);

/// Takes the current Python exception (normalised, traceback attached) and clears it; null when none is set.
Ref take_exception();
/// Sets `exc` (an exception instance) as the current Python exception without chaining it to anything.
void restore_exception(Ref exc);
/// The str() of an exception instance, or a placeholder if that fails (never leaves an error set).
std::string exception_text(PyObject* exc);

/// If the current Python error is exactly TypeError, replaces it by TypeError "argument '{name}': {text}",
/// keeping the old error's cause as the new one's cause; any other error stays as it is.
void wrap_argument_error(const char* name);

}  // namespace tolvane::kit
