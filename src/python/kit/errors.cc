// Cold paths: every error text of the binding is built here, away from the hot call path.
#include "python/kit/errors.h"

#include <fmt/format.h>

namespace tolvane::kit {

void raise(PyObject* type, std::string_view message) {
    PyObject* text = PyUnicode_FromStringAndSize(message.data(), static_cast<Py_ssize_t>(message.size()));
    if (text) {
        PyErr_SetObject(type, text);
        Py_DECREF(text);
    }
    throw_error_set();
}

std::string type_qualname(PyObject* obj) {
    Ref name = Ref::steal(PyType_GetQualName(Py_TYPE(obj)));
    if (name) {
        Py_ssize_t n = 0;
        if (const char* s = PyUnicode_AsUTF8AndSize(name.get(), &n)) return std::string(s, static_cast<size_t>(n));
    }
    PyErr_Clear();
    return Py_TYPE(obj)->tp_name;
}

void raise_cannot_convert(PyObject* obj, std::string_view target) {
    raise(PyExc_TypeError, fmt::format("'{}' object cannot be converted to '{}'", type_qualname(obj), target));
}

void raise_already_mutably_borrowed() { raise(PyExc_RuntimeError, "Already mutably borrowed"); }

void raise_already_borrowed() { raise(PyExc_RuntimeError, "Already borrowed"); }

int cant_delete_attribute() {
    PyErr_SetString(PyExc_AttributeError, "can't delete attribute");
    return -1;
}

int cant_delete_item() {
    PyErr_SetString(PyExc_NotImplementedError, "can't delete item");
    return -1;
}

Ref take_exception() {
#if PY_VERSION_HEX >= 0x030C0000
    return Ref::steal(PyErr_GetRaisedException());
#else
    PyObject *type, *value, *tb;
    PyErr_Fetch(&type, &value, &tb);
    if (!type) return Ref();
    PyErr_NormalizeException(&type, &value, &tb);
    if (tb && value) PyException_SetTraceback(value, tb);
    Py_XDECREF(type);
    Py_XDECREF(tb);
    return Ref::steal(value);
#endif
}

void restore_exception(Ref exc) {
    if (!exc) return;
#if PY_VERSION_HEX >= 0x030C0000
    PyErr_SetRaisedException(exc.release());
#else
    PyObject* type = reinterpret_cast<PyObject*>(Py_TYPE(exc.get()));
    Py_INCREF(type);
    PyObject* tb = PyException_GetTraceback(exc.get());
    PyErr_Restore(type, exc.release(), tb);
#endif
}

std::string exception_text(PyObject* exc) {
    Ref s = Ref::steal(exc ? PyObject_Str(exc) : nullptr);
    Py_ssize_t n = 0;
    const char* c = s ? PyUnicode_AsUTF8AndSize(s.get(), &n) : nullptr;
    if (!c) {
        PyErr_Clear();
        return "<exception str() failed>";
    }
    return std::string(c, static_cast<size_t>(n));  // sized: the text may hold NUL characters
}

void wrap_argument_error(const char* name) {
    Ref old = take_exception();
    // Exactly TypeError: subclasses and other errors pass unchanged.
    if (!old || Py_TYPE(old.get()) != reinterpret_cast<PyTypeObject*>(PyExc_TypeError)) {
        restore_exception(std::move(old));
        return;
    }
    Ref text = Ref::steal(PyObject_Str(old.get()));
    if (!text) return;  // the error of str() stays set
    Ref message = Ref::steal(PyUnicode_FromFormat("argument '%s': %U", name, text.get()));
    if (!message) return;
    Ref wrapped = Ref::steal(PyObject_CallOneArg(PyExc_TypeError, message.get()));
    if (!wrapped) return;
    // The new error carries the old error's cause (not the old error itself).
    PyException_SetCause(wrapped.get(), PyException_GetCause(old.get()));
    restore_exception(std::move(wrapped));
}

}  // namespace tolvane::kit
