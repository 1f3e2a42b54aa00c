#pragma once
/// Building the heap types of the module's classes (PyType_FromSpec), and the common slot helpers.
///
/// A class file is a table of slots beside small static functions:
///
///   PyTypeObject* gate_type() {                        // declared in python/classes.h
///       static kit::TypeCache cache;
///       return cache.get([] {
///           static PyMethodDef methods[] = {
///               kit::method_noargs("adjoint", gate_adjoint, "adjoint($self)\n--\n\nReturns the adjoint gate."),
///               kit::static_method("from_name", gate_from_name, "from_name(name)\n--\n\nLooks up ..."),
///               {}};
///           static PyGetSetDef getset[] = {
///               {"name", gate_get_name, nullptr, "Gate name.", nullptr},   // read only: setter null
///               {}};
///           return kit::ClassDef<GateLayout>("tolvane.Gate",
///                       "Gate(name, params, matrix)\n--\n\nParameterized quantum gate definition ...")
///               .slot(Py_tp_new, gate_new)
///               .slot(Py_tp_str, gate_str)
///               .slot(Py_tp_hash, gate_hash)
///               .slot(Py_tp_richcompare, kit::richcompare_eq<GateClass>)
///               .methods(methods).getset(getset)
///               .build();
///       });
///   }
///
/// Every type built here: not subclassable (no Py_TPFLAGS_BASETYPE), immutable (Py_TPFLAGS_IMMUTABLETYPE), and,
/// when no Py_tp_new slot is given, not instantiable from Python (Py_TPFLAGS_DISALLOW_INSTANTIATION). The layout's
/// dealloc is installed automatically (it destroys the value and releases the type reference); a layout with an
/// instance __dict__ also gets its traverse and clear slots and Py_TPFLAGS_HAVE_GC. The method and getset
/// tables are referenced, not copied: keep them static. Hashing:
///   own hash        .slot(Py_tp_hash, fn) with fn returning kit::py_hash(u64) inside guard
///   unhashable      give Py_tp_richcompare and no Py_tp_hash: the interpreter then sets __hash__ = None
///   identity        give neither (object's default comparison and hash)
/// The class docstring must begin with the short class name for the interpreter to expose its text signature
/// ("Gate(name, params, matrix)\n--\n\n..."); a class without constructor gives the description only.
#include <cstdint>
#include <vector>

#include "core/base/siphash.h"
#include "python/kit/cell.h"
#include "python/kit/convert.h"
#include "python/kit/errors.h"
#include "python/kit/guard.h"
#include "python/kit/ref.h"

namespace tolvane::kit {

/// Untyped builder behind ClassDef<L>.
class ClassBuilder {
  public:
    ClassBuilder(const char* qualified_name, const char* doc, Py_ssize_t basicsize, destructor dealloc, bool has_dict);
    void add_slot(int id, void* fn);
    void set_methods(PyMethodDef* table) { methods_ = table; }
    void set_getset(PyGetSetDef* table) { getset_ = table; }
    /// Makes the type take part in garbage collection (for layouts that hold Python references).
    void set_gc(traverseproc traverse, inquiry clear);
    /// Creates the type; null with the Python error set on failure.
    PyTypeObject* build();

  private:
    const char* name_;
    const char* doc_;
    Py_ssize_t basicsize_;
    bool has_dict_;
    bool has_new_ = false;
    bool has_gc_ = false;
    std::vector<PyType_Slot> slots_;
    PyMethodDef* methods_ = nullptr;
    PyGetSetDef* getset_ = nullptr;
};

/// Builder for a class with object layout L (Cell<T>, Frozen<T> or FrozenDict<T>).
/// `qualified_name` ("tolvane.Gate") must be a string literal: the type keeps pointing at it.
template <class L>
class ClassDef {
  public:
    ClassDef(const char* qualified_name, const char* doc)
        : b_(qualified_name, doc, static_cast<Py_ssize_t>(sizeof(L)), &L::dealloc, L::has_dict) {
        if constexpr (L::has_dict) b_.set_gc(&L::traverse, &L::clear);
    }
    template <class F>
    ClassDef& slot(int id, F* fn) {
        b_.add_slot(id, reinterpret_cast<void*>(fn));
        return *this;
    }
    ClassDef& methods(PyMethodDef* table) {
        b_.set_methods(table);
        return *this;
    }
    ClassDef& getset(PyGetSetDef* table) {
        b_.set_getset(table);
        return *this;
    }
    PyTypeObject* build() { return b_.build(); }

  private:
    ClassBuilder b_;
};

/// Caches a class's type object: built on the first successful call, kept for the process. A failed build
/// (null, error set) is not cached, so a later use tries again. Use as a function-local static.
class TypeCache {
  public:
    template <class F>
    PyTypeObject* get(F&& build) {
        if (!type_) type_ = build();
        return type_;
    }

  private:
    PyTypeObject* type_ = nullptr;  // one strong reference, never released
};

/// The Python hash of a 64-bit hash value: read as signed, -1 becoming -2.
inline Py_hash_t py_hash(uint64_t h) { return static_cast<Py_hash_t>(python_hash(h)); }

/// Comparison result of a two-valued test.
inline Ref bool_result(bool b) { return Ref::borrow(b ? Py_True : Py_False); }
inline Ref not_implemented() { return Ref::borrow(Py_NotImplemented); }

/// Evaluates `op` (Py_LT ... Py_GE) from a strict order `less` and `==`.
template <class T>
bool compare_values(const T& a, const T& b, int op) {
    switch (op) {
        case Py_LT:
            return a < b;
        case Py_LE:
            return !(b < a);
        case Py_EQ:
            return a == b;
        case Py_NE:
            return !(a == b);
        case Py_GT:
            return b < a;
        default:
            return !(a < b);  // Py_GE
    }
}

namespace detail {
/// True when `other` is an instance of C whose value can be read now (not exclusively borrowed).
template <class C>
bool comparable(PyObject* other) {
    if (!is_instance<C>(other)) return false;
    using L = typename C::Layout;
    if constexpr (L::has_borrow_flag) return layout<L>(other)->borrow_flag >= 0;
    return true;
}
}  // namespace detail

/// tp_richcompare for classes marked eq: == and != compare values; ordering operators and any other class give
/// NotImplemented. Values are read under shared borrows, never copied.
template <class C>
PyObject* richcompare_eq(PyObject* self, PyObject* other, int op) {
    return guard([&] {
        if ((op != Py_EQ && op != Py_NE) || !detail::comparable<C>(other)) return not_implemented();
        auto a = borrow<C>(self);
        auto b = borrow<C>(other);
        const bool eq = *a == *b;
        return bool_result(op == Py_EQ ? eq : !eq);
    });
}

/// tp_richcompare for classes marked all six: every operator by the value's order (< and ==); any other class
/// gives NotImplemented.
template <class C>
PyObject* richcompare_all(PyObject* self, PyObject* other, int op) {
    return guard([&] {
        if (!detail::comparable<C>(other)) return not_implemented();
        auto a = borrow<C>(self);
        auto b = borrow<C>(other);
        return bool_result(compare_values(*a, *b, op));
    });
}

/// sq_item adapter so that a class with mp_subscript also serves the old sequence protocol (iteration by
/// __getitem__(0), (1), ... until IndexError): fill Py_sq_item with kit::sq_item_from<your_mp_subscript>.
template <PyObject* (*Subscript)(PyObject*, PyObject*)>
PyObject* sq_item_from(PyObject* self, Py_ssize_t i) {
    PyObject* index = PyLong_FromSsize_t(i);
    if (!index) return nullptr;
    PyObject* r = Subscript(self, index);
    Py_DECREF(index);
    return r;
}

}  // namespace tolvane::kit
