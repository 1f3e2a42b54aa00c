// Python class Circ: an immutable circuit value with an explicit trailing permutation.
#include "python/circ.h"

#include <vector>

#include "python/identity.h"
#include "python/kit/kit.h"

namespace tolvane::py {
namespace {

using Layout = CircClass::Layout;

kit::Ref instrs_to_py(const std::vector<Instr32>& v) { return kit::to_py_as<std::vector<kit::Obj<InstrClass>>>(v); }

PyObject* circ_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
    return kit::guard([&] {
        static const kit::Signature sig("Circ.__new__()", {"instrs", "perm"}, 1);
        kit::Args a = sig.parse(args, kwargs);
        std::vector<Instr32> instrs = a.get<std::vector<kit::Obj<InstrClass>>>(0);
        std::optional<Permut32> perm = a.get<std::optional<PermArg>>(1);
        Circ c = perm ? Circ::create(std::move(instrs), *perm) : Circ::new_no_perm(std::move(instrs));
        return kit::make<Layout>(type, std::move(c));
    });
}

PyObject* circ_get_instrs(PyObject* self, void*) {
    return kit::guard([&] { return instrs_to_py(kit::borrow<CircClass>(self)->instrs); });
}
PyObject* circ_get_perm(PyObject* self, void*) {
    return kit::guard([&] { return perm_to_py(kit::borrow<CircClass>(self)->perm); });
}

PyObject* circ_nqubits(PyObject* self, PyObject*) {
    return kit::guard([&] { return kit::to_py(kit::borrow<CircClass>(self)->nqubits()); });
}
PyObject* circ_len_method(PyObject* self, PyObject*) {
    return kit::guard([&] { return kit::to_py(kit::borrow<CircClass>(self)->len()); });
}
PyObject* circ_is_empty(PyObject* self, PyObject*) {
    return kit::guard([&] { return kit::to_py(kit::borrow<CircClass>(self)->is_empty()); });
}

PyObject* circ_permut(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return kit::guard([&] {
        static const kit::Signature sig("Circ.permut()", {"perm"});
        kit::Args a = sig.parse(args, nargs, kwnames);
        Permut32 p = a.get<PermArg>(0);
        return kit::wrap<CircClass>(kit::borrow<CircClass>(self)->permut(p));
    });
}
PyObject* circ_rotate(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return kit::guard([&] {
        static const kit::Signature sig("Circ.rotate()", {"n"});
        kit::Args a = sig.parse(args, nargs, kwnames);
        int64_t n = a.get<int64_t>(0);
        return kit::wrap<CircClass>(kit::borrow<CircClass>(self)->rotate(n));
    });
}
PyObject* circ_inverse(PyObject* self, PyObject*) {
    return kit::guard([&] { return kit::wrap<CircClass>(kit::borrow<CircClass>(self)->inverse()); });
}
PyObject* circ_remove_swaps(PyObject* self, PyObject*) {
    return kit::guard([&] { return kit::wrap<CircClass>(kit::borrow<CircClass>(self)->remove_swaps()); });
}
PyObject* circ_instrs_with_swaps(PyObject* self, PyObject*) {
    return kit::guard([&] { return instrs_to_py(kit::borrow<CircClass>(self)->instrs_with_swaps()); });
}
PyObject* circ_representative(PyObject* self, PyObject*) {
    return kit::guard([&] { return kit::wrap<CircClass>(kit::borrow<CircClass>(self)->representative()); });
}
PyObject* circ_representative_with_perm(PyObject* self, PyObject*) {
    return kit::guard([&] {
        auto [rep, p] = kit::borrow<CircClass>(self)->representative_with_perm();
        kit::Ref r = kit::wrap<CircClass>(std::move(rep));
        kit::Ref t = perm_to_py(p);
        return kit::Ref::check(PyTuple_Pack(2, r.get(), t.get()));
    });
}

PyObject* circ_rotate_representative(PyObject* self, PyObject*) {
    return kit::guard(
        [&] { return kit::wrap<IdentityCircClass>(rotate_representative(*kit::borrow<CircClass>(self))); });
}

PyObject* circ_add(PyObject* a, PyObject* b) {
    return kit::guard([&] {
        if (!kit::is_instance<CircClass>(a) || !kit::is_instance<CircClass>(b)) return kit::not_implemented();
        auto lhs = kit::borrow<CircClass>(a);
        auto rhs = kit::borrow<CircClass>(b);
        return kit::wrap<CircClass>(lhs->add(*rhs));
    });
}

Py_ssize_t circ_length(PyObject* self) {
    return kit::guard([&] { return static_cast<Py_ssize_t>(kit::borrow<CircClass>(self)->len()); });
}

PyObject* circ_getitem(PyObject* self, PyObject* key) {
    return kit::guard([&] {
        const int64_t idx = instr_index_from_key(key);
        return kit::wrap<InstrClass>(kit::borrow<CircClass>(self)->at_wrapped(idx));
    });
}

PyObject* circ_iter(PyObject* self) {
    return kit::guard([&] { return instrs_iter(kit::borrow<CircClass>(self)->instrs); });
}

PyObject* circ_str(PyObject* self) {
    return kit::guard([&] { return kit::to_py(kit::borrow<CircClass>(self)->to_string()); });
}
PyObject* circ_repr(PyObject* self) {
    return kit::guard([&] { return kit::to_py(kit::borrow<CircClass>(self)->debug_string()); });
}
Py_hash_t circ_hash(PyObject* self) {
    return kit::guard([&] { return kit::py_hash(kit::borrow<CircClass>(self)->hash_value()); });
}

}  // namespace

int64_t instr_index_from_key(PyObject* key) {
    try {
        return kit::from_py<int64_t>(key);
    } catch (const kit::ErrorSet&) {
        kit::wrap_argument_error("idx");
        throw;
    }
}

// Iteration visits every instruction once: indexing wraps around, so the fallback by index would never end.
kit::Ref instrs_iter(const std::vector<Instr32>& instrs) {
    kit::Ref list = instrs_to_py(instrs);
    return kit::Ref::check(PyObject_GetIter(list.get()));
}

PyTypeObject* circ_type() {
    static kit::TypeCache cache;
    return cache.get([] {
        static PyMethodDef methods[] = {
            kit::method_noargs("nqubits", circ_nqubits,
                               "nqubits($self)\n--\n\nNumber of qubits tracked by the permutation."),
            kit::method_noargs("len", circ_len_method, "len($self)\n--\n\nNumber of instructions."),
            kit::method_noargs("is_empty", circ_is_empty,
                               "is_empty($self)\n--\n\nReturns whether the circuit is empty."),
            kit::method("permut", circ_permut,
                        "permut($self, perm)\n--\n\nApplies a qubit permutation to this circuit."),
            kit::method("rotate", circ_rotate, "rotate($self, n)\n--\n\nCircularly rotates instruction order by `n`."),
            kit::method_noargs("inverse", circ_inverse, "inverse($self)\n--\n\nReturns inverse circuit."),
            kit::method_noargs("remove_swaps", circ_remove_swaps,
                               "remove_swaps($self)\n--\n\nRemoves explicit swap gates into the stored trailing "
                               "permutation."),
            kit::method_noargs("instrs_with_swaps", circ_instrs_with_swaps,
                               "instrs_with_swaps($self)\n--\n\nReturns instructions plus swaps needed for stored "
                               "permutation."),
            kit::method_noargs("representative", circ_representative,
                               "representative($self)\n--\n\nReturns canonical circuit representative."),
            kit::method_noargs("representative_with_perm", circ_representative_with_perm,
                               "representative_with_perm($self)\n--\n\nReturns `(representative, applied_perm)` used "
                               "in canonicalization."),
            kit::method_noargs("rotate_representative", circ_rotate_representative,
                               "rotate_representative($self)\n--\n\nReturns canonical identity representative across "
                               "rotations/permutations."),
            {}};
        static PyGetSetDef getset[] = {
            {"instrs", circ_get_instrs, nullptr, "Instructions as a list of `Instr`, in application order.", nullptr},
            {"perm", circ_get_perm, nullptr, "Trailing qubit permutation as a tuple of ints.", nullptr},
            {}};
        return kit::ClassDef<Layout>("tolvane.Circ",
                                     "Circ(instrs, perm=None)\n--\n\nCircuit with an explicit trailing qubit "
                                     "permutation.")
            .slot(Py_tp_new, circ_new)
            .slot(Py_tp_str, circ_str)
            .slot(Py_tp_repr, circ_repr)
            .slot(Py_tp_hash, circ_hash)
            .slot(Py_tp_richcompare, kit::richcompare_all<CircClass>)
            .slot(Py_tp_iter, circ_iter)
            .slot(Py_nb_add, circ_add)
            .slot(Py_mp_length, circ_length)
            .slot(Py_sq_length, circ_length)
            .slot(Py_mp_subscript, circ_getitem)
            .slot(Py_sq_item, kit::sq_item_from<circ_getitem>)
            .methods(methods)
            .getset(getset)
            .build();
    });
}

}  // namespace tolvane::py
