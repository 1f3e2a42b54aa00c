// Python class StateVec: a thin layer over the core state vector (build, inspect, simulate, compare, print).
#include "python/state_vec.h"

#include <complex>
#include <vector>

#include "core/state/apply.h"
#include "python/instr.h"
#include "python/kit/kit.h"

namespace tolvane::py {
namespace {

using Layout = StateVecClass::Layout;

PyObject* sv_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
    return kit::guard([&] {
        static const kit::Signature sig("StateVec.__new__()", {"re", "im"});
        kit::Args a = sig.parse(args, kwargs);
        auto re = a.get<std::vector<double>>(0);
        auto im = a.get<std::vector<double>>(1);
        return kit::make<Layout>(type, std::span<const double>(re), std::span<const double>(im));
    });
}

PyObject* sv_hash_value(PyObject* self, PyObject*) {
    return kit::guard([&] { return kit::to_py(kit::borrow<StateVecClass>(self)->hash_value()); });
}

template <bool Symmetric>
PyObject* sv_random(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return kit::guard([&] {
        static const kit::Signature sig(Symmetric ? "StateVec.random_symmetric()" : "StateVec.random()",
                                        {"num_qubits"});
        kit::Args a = sig.parse(args, nargs, kwnames);
        const uint32_t n = a.get<uint32_t>(0);
        return kit::wrap<StateVecClass>(Symmetric ? StateVec::from_os_random_symmetric(n)
                                                  : StateVec::from_os_random(n));
    });
}

PyObject* sv_nqubits(PyObject* self, PyObject*) {
    return kit::guard([&] { return kit::to_py(std::size_t{kit::borrow<StateVecClass>(self)->nqubits()}); });
}

PyObject* sv_len(PyObject* self, PyObject*) {
    return kit::guard([&] { return kit::to_py(kit::borrow<StateVecClass>(self)->len()); });
}

PyObject* sv_normalize(PyObject* self, PyObject*) {
    return kit::guard([&] {
        kit::borrow_mut<StateVecClass>(self)->normalize();
        return kit::none();
    });
}

PyObject* sv_normalize_arg(PyObject* self, PyObject*) {
    return kit::guard([&] {
        kit::borrow_mut<StateVecClass>(self)->normalize_arg();
        return kit::none();
    });
}

PyObject* sv_clone(PyObject* self, PyObject*) {
    return kit::guard([&] { return kit::wrap<StateVecClass>(kit::borrow<StateVecClass>(self)->clone()); });
}

PyObject* sv_check(PyObject* self, PyObject*) {
    return kit::guard([&] { return kit::to_py(kit::borrow<StateVecClass>(self)->check()); });
}

// Converts a slot argument; conversion errors name the parameter, as for methods.
template <class T>
kit::converted_t<T> slot_arg(PyObject* obj, const char* name) {
    try {
        return kit::from_py<T>(obj);
    } catch (const kit::ErrorSet&) {
        kit::wrap_argument_error(name);
        throw;
    }
}

// The receiver is borrowed for the whole call, argument conversion included, so a conversion hook that reaches
// back into the same state meets the borrow.
PyObject* sv_getitem(PyObject* self, PyObject* key) {
    return kit::guard([&] {
        auto state = kit::borrow<StateVecClass>(self);
        const auto index = slot_arg<std::size_t>(key, "index");
        const Qcplx z = state->at(index);
        return kit::to_py(std::complex<double>(z.re.v, z.im.v));
    });
}

int sv_setitem(PyObject* self, PyObject* key, PyObject* value) {
    if (!value) return kit::cant_delete_item();
    return kit::guard([&] {
        auto state = kit::borrow_mut<StateVecClass>(self);
        const auto index = slot_arg<std::size_t>(key, "index");
        const auto z = slot_arg<std::complex<double>>(value, "value");
        state->set(index, Qcplx{z.real(), z.imag()});
    });
}

PyObject* sv_imul(PyObject* self, PyObject* other) {
    return kit::guard([&] {
        if (!kit::is_instance<InstrClass>(other)) return kit::not_implemented();
        const Instr32 instr = kit::from_py<kit::Obj<InstrClass>>(other);
        // The in-place operator reports a held borrow as a panic, not as RuntimeError.
        auto state = kit::try_borrow_mut<StateVecClass>(self);
        if (!state) throw Panic("Already borrowed");
        apply(**state, instr.qubits(), instr.gate);
        return kit::Ref::borrow(self);
    });
}

PyObject* sv_str(PyObject* self) {
    return kit::guard([&] { return kit::to_py(kit::borrow<StateVecClass>(self)->to_string()); });
}

}  // namespace

PyTypeObject* state_vec_type() {
    static kit::TypeCache cache;
    return cache.get([] {
        static PyMethodDef methods[] = {
            kit::method_noargs("hash_value", sv_hash_value,
                               "hash_value($self)\n--\n\nHashes the current normalized state."),
            kit::static_method("random", sv_random<false>,
                               "random(num_qubits)\n--\n\nCreates a random normalized state."),
            kit::static_method("random_symmetric", sv_random<true>,
                               "random_symmetric(num_qubits)\n--\n\n"
                               "Creates a random state tailored for symmetry-aware evaluator use."),
            kit::method_noargs("nqubits", sv_nqubits, "nqubits($self)\n--\n\nReturns qubit count."),
            kit::method_noargs("len", sv_len, "len($self)\n--\n\nReturns vector length (`2^nqubits`)."),
            kit::method_noargs("normalize", sv_normalize,
                               "normalize($self)\n--\n\nNormalizes the state vector in place."),
            kit::method_noargs(
                "normalize_arg", sv_normalize_arg,
                "normalize_arg($self)\n--\n\nCanonicalizes global phase for stable equality/hash comparison."),
            kit::method_noargs("clone", sv_clone, "clone($self)\n--\n\nReturns a deep copy."),
            kit::method_noargs("check", sv_check, "check($self)\n--\n\nChecks unit-norm invariant."),
            {},
        };
        return kit::ClassDef<Layout>(
                   "tolvane.StateVec",
                   "StateVec(re, im)\n--\n\nComplex state vector used for randomized circuit evaluation.")
            .slot(Py_tp_new, sv_new)
            .slot(Py_mp_subscript, sv_getitem)
            .slot(Py_nb_inplace_multiply, sv_imul)
            .slot(Py_mp_ass_subscript, sv_setitem)
            .slot(Py_tp_richcompare, kit::richcompare_eq<StateVecClass>)
            .slot(Py_tp_str, sv_str)
            .methods(methods)
            .build();
    });
}

}  // namespace tolvane::py
