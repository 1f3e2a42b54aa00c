// Python class IdentityCirc: an immutable identity circuit with an instance __dict__.
#include "python/identity.h"

#include <cstddef>
#include <cstdint>
#include <utility>

#include "python/circ.h"
#include "python/instr.h"
#include "python/kit/kit.h"
#include "python/object_form.h"

namespace tolvane::py {
namespace {

using Layout = IdentityCircClass::Layout;

PyObject* identity_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
    return kit::guard([&] {
        static const kit::Signature sig("IdentityCirc.__new__()", {"circuit"});
        kit::Args a = sig.parse(args, kwargs);
        Circ circuit = a.get<kit::Obj<CircClass>>(0);
        return kit::make<Layout>(type, IdentityCirc::unchecked(std::move(circuit)));
    });
}

PyObject* identity_get_inner(PyObject* self, void*) {
    return kit::guard([&] { return kit::wrap<CircClass>(kit::borrow<IdentityCircClass>(self)->inner()); });
}

PyObject* identity_from_python(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return kit::guard([&] {
        static const kit::Signature sig("IdentityCirc.from_python()", {"obj"});
        kit::Args a = sig.parse(args, nargs, kwnames);
        return kit::wrap<IdentityCircClass>(IdentityCirc::from_circ_unverified(circ_from_object(a.raw(0))));
    });
}

PyObject* identity_pythonize(PyObject* self, PyObject*) {
    return kit::guard([&] { return circ_to_object(kit::borrow<IdentityCircClass>(self)->circ()); });
}

PyObject* identity_nqubits(PyObject* self, PyObject*) {
    return kit::guard([&] { return kit::to_py(kit::borrow<IdentityCircClass>(self)->nqubits()); });
}

template <bool Forward>
PyObject* identity_qargs(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return kit::guard([&] {
        static const kit::Signature sig(Forward ? "IdentityCirc.qargs_forward()" : "IdentityCirc.qargs_backward()",
                                        {"gate_id"});
        kit::Args a = sig.parse(args, nargs, kwnames);
        const std::size_t g = a.get<std::size_t>(0);
        auto id = kit::borrow<IdentityCircClass>(self);
        return kit::to_py(Forward ? id->qargs_forward(g) : id->qargs_backward(g));
    });
}

PyObject* identity_check(PyObject* self, PyObject*) {
    return kit::guard([&] { return kit::to_py(kit::borrow<IdentityCircClass>(self)->check()); });
}

PyObject* identity_hash_value(PyObject* self, PyObject*) {
    return kit::guard([&] { return kit::to_py(kit::borrow<IdentityCircClass>(self)->hash_value()); });
}

PyObject* identity_str(PyObject* self) {
    return kit::guard([&] { return kit::to_py(kit::borrow<IdentityCircClass>(self)->to_string()); });
}

PyObject* identity_repr(PyObject* self) {
    return kit::guard([&] {
        return kit::to_py("IdentityCirc(" + kit::borrow<IdentityCircClass>(self)->circ().debug_string() + ")");
    });
}

Py_hash_t identity_hash(PyObject* self) {
    return kit::guard([&] { return kit::py_hash(kit::borrow<IdentityCircClass>(self)->hash_value()); });
}

Py_ssize_t identity_len(PyObject* self) {
    return kit::guard([&] { return static_cast<Py_ssize_t>(kit::borrow<IdentityCircClass>(self)->len()); });
}

PyObject* identity_getitem(PyObject* self, PyObject* key) {
    return kit::guard([&] {
        const int64_t idx = instr_index_from_key(key);
        return kit::wrap<InstrClass>(kit::borrow<IdentityCircClass>(self)->circ().at_wrapped(idx));
    });
}

// Iteration visits every instruction once (indexing wraps around, so the fallback by index would never end).
PyObject* identity_iter(PyObject* self) {
    return kit::guard([&] { return instrs_iter(kit::borrow<IdentityCircClass>(self)->circ().instrs); });
}

}  // namespace

PyTypeObject* identity_circ_type() {
    static kit::TypeCache cache;
    return cache.get([] {
        static PyMethodDef methods[] = {
            kit::static_method("from_python", identity_from_python,
                               "from_python(obj)\n--\n\nParses a Python-serialized identity object."),
            kit::method_noargs("pythonize", identity_pythonize,
                               "pythonize($self)\n--\n\nConverts this identity to a Python-serializable form."),
            kit::method_noargs("nqubits", identity_nqubits, "nqubits($self)\n--\n\nReturns number of qubits."),
            kit::method("qargs_forward", identity_qargs<true>,
                        "qargs_forward($self, gate_id)\n--\n\nFor each argument of gate `gate_id`, returns next gate "
                        "index using that qubit."),
            kit::method("qargs_backward", identity_qargs<false>,
                        "qargs_backward($self, gate_id)\n--\n\nFor each argument of gate `gate_id`, returns previous "
                        "gate index using that qubit."),
            kit::method_noargs("check", identity_check,
                               "check($self)\n--\n\nRandomized semantic check that this circuit is identity."),
            kit::method_noargs("hash_value", identity_hash_value,
                               "hash_value($self)\n--\n\nStable hash of the canonical identity representation."),
            {}};
        static PyGetSetDef getset[] = {
            {"inner", identity_get_inner, nullptr, "Underlying circuit representation.", nullptr}, {}};
        return kit::ClassDef<Layout>(
                   "tolvane.IdentityCirc",
                   "IdentityCirc(circuit)\n--\n\nCanonical identity circuit (a circuit proven equivalent to identity).")
            .slot(Py_tp_new, identity_new)
            .slot(Py_tp_str, identity_str)
            .slot(Py_tp_repr, identity_repr)
            .slot(Py_tp_hash, identity_hash)
            .slot(Py_tp_richcompare, kit::richcompare_all<IdentityCircClass>)
            .slot(Py_tp_iter, identity_iter)
            .slot(Py_mp_length, identity_len)
            .slot(Py_sq_length, identity_len)
            .slot(Py_mp_subscript, identity_getitem)
            .slot(Py_sq_item, kit::sq_item_from<identity_getitem>)
            .methods(methods)
            .getset(getset)
            .build();
    });
}

}  // namespace tolvane::py
