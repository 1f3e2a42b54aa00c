// The module's init function: creates the module once per process and registers the classes in order.
#include <cstdint>
#include <string>

#include "python/classes.h"
#include "python/kit/kit.h"

namespace tolvane::py {
namespace {

struct ClassEntry {
    const char* name;  // the Python name, appended to __all__
    PyTypeObject* (*type)();
};

// Registration order is part of the module's interface (it is the order of __all__).
constexpr ClassEntry kClasses[] = {
    {"Argument", argument_type},  // first in __all__
    {"Instruction", instruction_type},
    {"Gate", gate_type},
    {"Instr", instr_type},
    {"StateVec", state_vec_type},
    {"ECC", ecc_type},
    {"ECCs", eccs_type},
    {"RawECCs", raw_eccs_type},
    {"Evaluator", evaluator_type},
    {"Circ", circ_type},
    {"IdentityCirc", identity_circ_type},
    {"IdentityProver", identity_prover_type},
    {"Proof", proof_type},
};

constexpr const char kModuleDoc[] =
    "Python extension module entrypoint.\n"
    "\n"
    "This module registers the classes that are re-exported and wrapped by\n"
    "`python/tolvane/__init__.py`.";

PyModuleDef module_def = {
    PyModuleDef_HEAD_INIT,
    "tolvane",   // m_name
    kModuleDoc,  // m_doc
    0,           // m_size: no per-module state
    nullptr,     // m_methods: no module-level functions
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

// Process-wide init state, never freed.
int64_t first_interpreter = -1;
PyObject* module_object = nullptr;  // strong reference once the first init succeeded

// Appends `name` to the module's __all__ (creating the list if absent) and sets the attribute.
void add_class(PyObject* module, const char* name, PyTypeObject* type) {
    PyObject* dict = PyModule_GetDict(module);  // borrowed
    if (!dict) kit::throw_error_set();
    PyObject* all = PyDict_GetItemWithError(dict, kit::Ref::check(PyUnicode_FromString("__all__")).get());
    kit::Ref all_ref;
    if (all) {
        all_ref = kit::Ref::borrow(all);
    } else {
        if (PyErr_Occurred()) kit::throw_error_set();
        all_ref = kit::Ref::check(PyList_New(0));
        kit::check_int(PyDict_SetItemString(dict, "__all__", all_ref.get()));
    }
    kit::Ref py_name = kit::Ref::check(PyUnicode_FromString(name));
    if (!PyList_Check(all_ref.get()) || PyList_Append(all_ref.get(), py_name.get()) < 0) {
        std::string why = "__all__ is not a list";
        if (kit::Ref exc = kit::take_exception()) why = kit::exception_text(exc.get());
        throw Panic("could not append __name__ to __all__: " + why);
    }
    kit::check_int(PyModule_AddObjectRef(module, name, reinterpret_cast<PyObject*>(type)));
}

kit::Ref init_module() {
    PyInterpreterState* interp = PyInterpreterState_Get();
    int64_t id = PyInterpreterState_GetID(interp);
    if (id == -1) kit::throw_error_set();
    if (first_interpreter == -1) {
        first_interpreter = id;
    } else if (first_interpreter != id) {
        kit::raise(PyExc_ImportError, "tolvane does not support sub-interpreters: it is already loaded in another one");
    }
    if (module_object) return kit::Ref::borrow(module_object);

    kit::Ref module = kit::Ref::check(PyModule_Create2(&module_def, 1013));
#ifdef Py_GIL_DISABLED
    // Free-threaded interpreters (3.13+): every operation relies on the interpreter lock.
    kit::check_int(PyUnstable_Module_SetGIL(module.get(), Py_MOD_GIL_USED));
#endif
    for (const ClassEntry& entry : kClasses) {
        PyTypeObject* type = entry.type();
        if (!type) kit::throw_error_set();
        add_class(module.get(), entry.name, type);
    }
    module_object = module.new_ref();
    return module;
}

}  // namespace
}  // namespace tolvane::py

PyMODINIT_FUNC PyInit_tolvane(void) {
    return tolvane::kit::guard([] { return tolvane::py::init_module(); });
}
