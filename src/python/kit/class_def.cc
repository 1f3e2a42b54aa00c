#include "python/kit/class_def.h"

#if PY_VERSION_HEX < 0x030C0000
#include <structmember.h>  // member types and flags moved into Python.h in 3.12
#endif

namespace tolvane::kit {

ClassBuilder::ClassBuilder(const char* qualified_name, const char* doc, Py_ssize_t basicsize, destructor dealloc,
                           bool has_dict)
    : name_(qualified_name), doc_(doc), basicsize_(basicsize), has_dict_(has_dict) {
    slots_.push_back({Py_tp_dealloc, reinterpret_cast<void*>(dealloc)});
    if (doc_) slots_.push_back({Py_tp_doc, const_cast<char*>(doc_)});
}

void ClassBuilder::add_slot(int id, void* fn) {
    if (id == Py_tp_new) has_new_ = true;
    slots_.push_back({id, fn});
}

void ClassBuilder::set_gc(traverseproc traverse, inquiry clear) {
    has_gc_ = true;
    slots_.push_back({Py_tp_traverse, reinterpret_cast<void*>(traverse)});
    slots_.push_back({Py_tp_clear, reinterpret_cast<void*>(clear)});
}

PyTypeObject* ClassBuilder::build() {
    // The member table is referenced by the type, so it lives for the process (one per built type, never freed).
    std::vector<PyType_Slot> slots = slots_;
    if (methods_) slots.push_back({Py_tp_methods, methods_});
    PyGetSetDef* getset = getset_;
    if (has_dict_) {
        // The class's own getters plus `__dict__` (also referenced by the type: built once per type, never freed).
        size_t n = 0;
        while (getset_ && getset_[n].name) ++n;
        getset = new PyGetSetDef[n + 2]{};
        for (size_t i = 0; i < n; ++i) getset[i] = getset_[i];
        // Worded as the interpreter words the `__dict__` of a class defined in Python.
        getset[n] = {"__dict__", PyObject_GenericGetDict, PyObject_GenericSetDict,
                     "dictionary for instance variables (if defined)", nullptr};
    }
    if (getset) slots.push_back({Py_tp_getset, getset});
    if (has_dict_) {
        auto* members = new PyMemberDef[2] {
#if PY_VERSION_HEX >= 0x030C0000
            {"__dictoffset__", Py_T_PYSSIZET, dict_offset, Py_READONLY, nullptr},
#else
            {"__dictoffset__", T_PYSSIZET, dict_offset, READONLY, nullptr},
#endif
                {nullptr, 0, 0, 0, nullptr},
        };
        slots.push_back({Py_tp_members, members});
    }
    slots.push_back({0, nullptr});

    unsigned int flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE;  // no Py_TPFLAGS_BASETYPE: not subclassable
    if (!has_new_) flags |= Py_TPFLAGS_DISALLOW_INSTANTIATION;
    if (has_gc_) flags |= Py_TPFLAGS_HAVE_GC;  // tp_alloc / tp_free then come from the GC allocator
    PyType_Spec spec{name_, static_cast<int>(basicsize_), 0, flags, slots.data()};
    return reinterpret_cast<PyTypeObject*>(PyType_FromSpec(&spec));
}

}  // namespace tolvane::kit
