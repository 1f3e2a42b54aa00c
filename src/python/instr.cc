// Python classes Argument, Instruction and Instr.
#include "python/instr.h"

#include <string>
#include <vector>

#include "python/gate.h"
#include "python/kit/kit.h"

namespace tolvane::py {

kit::Ref perm_to_py(Permut32 p) {
    const uint8_t n = p.len();
    kit::Ref t = kit::Ref::check(PyTuple_New(n));
    for (uint8_t i = 0; i < n; ++i) PyTuple_SET_ITEM(t.get(), i, kit::to_py(p.at_unchecked(i)).release());
    return t;
}

namespace {

// Runs a setter body: deleting is refused, conversion errors name the attribute.
template <class F>
int setter(PyObject* value, const char* name, F&& body) {
    if (!value) return kit::cant_delete_attribute();
    return kit::guard([&] {
        try {
            body(value);
        } catch (const kit::ErrorSet&) {
            kit::wrap_argument_error(name);
            throw;
        }
    });
}

// ---------------------------------------------------------------- Argument

using ArgLayout = ArgumentClass::Layout;

PyObject* argument_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
    return kit::guard([&] {
        static const kit::Signature sig("Argument.__new__()", {"regid", "index"});
        kit::Args a = sig.parse(args, kwargs);
        Argument v{a.get<std::string>(0), a.get<uint64_t>(1)};
        return kit::make<ArgLayout>(type, std::move(v));
    });
}

PyObject* argument_get_regid(PyObject* self, void*) {
    return kit::guard([&] { return kit::to_py(kit::borrow<ArgumentClass>(self)->regid); });
}
int argument_set_regid(PyObject* self, PyObject* value, void*) {
    return setter(value, "regid", [&](PyObject* v) {
        std::string s = kit::from_py<std::string>(v);
        kit::borrow_mut<ArgumentClass>(self)->regid = std::move(s);
    });
}
PyObject* argument_get_index(PyObject* self, void*) {
    return kit::guard([&] { return kit::to_py(kit::borrow<ArgumentClass>(self)->index); });
}
int argument_set_index(PyObject* self, PyObject* value, void*) {
    return setter(value, "index", [&](PyObject* v) {
        uint64_t i = kit::from_py<uint64_t>(v);
        kit::borrow_mut<ArgumentClass>(self)->index = i;
    });
}

PyObject* argument_str(PyObject* self) {
    return kit::guard([&] { return kit::to_py(kit::borrow<ArgumentClass>(self)->to_string()); });
}
PyObject* argument_repr(PyObject* self) {
    return kit::guard([&] { return kit::to_py(kit::borrow<ArgumentClass>(self)->debug_string()); });
}
Py_hash_t argument_hash(PyObject* self) {
    return kit::guard([&] { return kit::py_hash(kit::borrow<ArgumentClass>(self)->hash_value()); });
}

// ---------------------------------------------------------------- Instruction

using InstructionLayout = InstructionClass::Layout;

// An operand given as an Argument object or as a (register name, index) tuple.
std::vector<Argument> operands_from_py(PyObject* obj) {
    kit::Ref it = kit::detail::sequence_iter(obj);
    std::vector<Argument> out;
    while (PyObject* raw = PyIter_Next(it.get())) {
        kit::Ref item = kit::Ref::steal(raw);
        if (kit::is_instance<ArgumentClass>(item.get())) {
            out.push_back(kit::from_py<kit::Obj<ArgumentClass>>(item.get()));
            continue;
        }
        try {
            auto [regid, index] = kit::from_py<std::pair<std::string, uint64_t>>(item.get());
            out.push_back(Argument{std::move(regid), index});
        } catch (const kit::ErrorSet&) {
            PyErr_Clear();
            kit::raise(PyExc_TypeError, "failed to convert the value to 'Union[Argument, tuple[str, int]]'");
        }
    }
    if (PyErr_Occurred()) kit::throw_error_set();
    return out;
}

PyObject* instruction_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
    return kit::guard([&] {
        static const kit::Signature sig("Instruction.__new__()", {"gate", "qargs", "cargs"}, 2);
        kit::Args a = sig.parse(args, kwargs);
        Instruction v;
        v.gate = a.get<kit::Obj<GateClass>>(0);
        v.qargs = a.convert(1, operands_from_py);
        if (a.has(2)) v.cargs = a.convert(2, operands_from_py);
        return kit::make<InstructionLayout>(type, std::move(v));
    });
}

kit::Ref arguments_to_py(const std::vector<Argument>& v) {
    return kit::to_py_as<std::vector<kit::Obj<ArgumentClass>>>(v);
}

PyObject* instruction_get_gate(PyObject* self, void*) {
    return kit::guard([&] { return kit::wrap<GateClass>(kit::borrow<InstructionClass>(self)->gate); });
}
int instruction_set_gate(PyObject* self, PyObject* value, void*) {
    return setter(value, "gate", [&](PyObject* v) {
        Gate16 g = kit::from_py<kit::Obj<GateClass>>(v);
        kit::borrow_mut<InstructionClass>(self)->gate = g;
    });
}
PyObject* instruction_get_qargs(PyObject* self, void*) {
    return kit::guard([&] { return arguments_to_py(kit::borrow<InstructionClass>(self)->qargs); });
}
int instruction_set_qargs(PyObject* self, PyObject* value, void*) {
    return setter(value, "qargs", [&](PyObject* v) {
        auto list = kit::from_py<std::vector<kit::Obj<ArgumentClass>>>(v);
        kit::borrow_mut<InstructionClass>(self)->qargs = std::move(list);
    });
}
PyObject* instruction_get_cargs(PyObject* self, void*) {
    return kit::guard([&] { return arguments_to_py(kit::borrow<InstructionClass>(self)->cargs); });
}
int instruction_set_cargs(PyObject* self, PyObject* value, void*) {
    return setter(value, "cargs", [&](PyObject* v) {
        auto list = kit::from_py<std::vector<kit::Obj<ArgumentClass>>>(v);
        kit::borrow_mut<InstructionClass>(self)->cargs = std::move(list);
    });
}

PyObject* instruction_str(PyObject* self) {
    return kit::guard([&] { return kit::to_py(kit::borrow<InstructionClass>(self)->to_string()); });
}
PyObject* instruction_repr(PyObject* self) {
    return kit::guard([&] { return kit::to_py(kit::borrow<InstructionClass>(self)->debug_string()); });
}
Py_hash_t instruction_hash(PyObject* self) {
    return kit::guard([&] { return kit::py_hash(kit::borrow<InstructionClass>(self)->hash_value()); });
}

// ---------------------------------------------------------------- Instr

using InstrLayout = InstrClass::Layout;

PyObject* instr_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
    return kit::guard([&] {
        static const kit::Signature sig("Instr.__new__()", {"gate", "qargs"});
        kit::Args a = sig.parse(args, kwargs);
        Gate16 g = a.get<kit::Obj<GateClass>>(0);
        std::vector<uint8_t> qubits = a.get<std::vector<uint8_t>>(1);
        return kit::make<InstrLayout>(type, Instr32::create(g, qubits));
    });
}

PyObject* instr_get_gate(PyObject* self, void*) {
    return kit::guard([&] { return kit::wrap<GateClass>(kit::borrow<InstrClass>(self)->gate); });
}
PyObject* instr_get_qargs(PyObject* self, void*) {
    return kit::guard([&] {
        auto instr = kit::borrow<InstrClass>(self);
        auto q = instr->qubits();  // points into the borrowed value
        return kit::Ref::check(
            PyBytes_FromStringAndSize(reinterpret_cast<const char*>(q.data()), static_cast<Py_ssize_t>(q.size())));
    });
}

PyObject* instr_permut_impl(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames,
                            const kit::Signature& sig) {
    return kit::guard([&] {
        kit::Args a = sig.parse(args, nargs, kwnames);
        Permut32 p = a.get<PermArg>(0);
        return kit::wrap<InstrClass>(kit::borrow<InstrClass>(self)->permut(p));
    });
}
PyObject* instr_apply_permutation(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    static const kit::Signature sig("Instr.apply_permutation()", {"perm"});
    return instr_permut_impl(self, args, nargs, kwnames, sig);
}
PyObject* instr_permut(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    static const kit::Signature sig("Instr.permut()", {"perm"});
    return instr_permut_impl(self, args, nargs, kwnames, sig);
}
PyObject* instr_arg_mask(PyObject* self, PyObject*) {
    return kit::guard([&] { return kit::to_py(kit::borrow<InstrClass>(self)->arg_mask()); });
}
PyObject* instr_pass_mask(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return kit::guard([&] {
        static const kit::Signature sig("Instr.pass_mask()", {"mask"});
        kit::Args a = sig.parse(args, nargs, kwnames);
        uint8_t mask = a.get<uint8_t>(0);
        return kit::to_py_as<std::optional<uint8_t>>(kit::borrow<InstrClass>(self)->pass_mask(mask));
    });
}
PyObject* instr_largest_qubit(PyObject* self, PyObject*) {
    return kit::guard([&] { return kit::to_py(kit::borrow<InstrClass>(self)->largest_qubit()); });
}
PyObject* instr_disjoint(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return kit::guard([&] {
        static const kit::Signature sig("Instr.disjoint()", {"other"});
        kit::Args a = sig.parse(args, nargs, kwnames);
        Instr32 other = a.get<kit::Obj<InstrClass>>(0);
        return kit::to_py(kit::borrow<InstrClass>(self)->disjoint(other));
    });
}
PyObject* instr_adjoint(PyObject* self, PyObject*) {
    return kit::guard([&] { return kit::wrap<InstrClass>(kit::borrow<InstrClass>(self)->adjoint()); });
}
PyObject* instr_position_of_qubit(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return kit::guard([&] {
        static const kit::Signature sig("Instr.position_of_qubit()", {"qubit"});
        kit::Args a = sig.parse(args, nargs, kwnames);
        uint8_t q = a.get<uint8_t>(0);
        return kit::to_py_as<std::optional<uint8_t>>(kit::borrow<InstrClass>(self)->position_of_qubit(q));
    });
}

PyObject* instr_str(PyObject* self) {
    return kit::guard([&] { return kit::to_py(kit::borrow<InstrClass>(self)->to_string()); });
}
Py_hash_t instr_hash(PyObject* self) {
    return kit::guard([&] { return kit::py_hash(kit::borrow<InstrClass>(self)->hash_value()); });
}

}  // namespace

// ---------------------------------------------------------------- type objects

PyTypeObject* argument_type() {
    static kit::TypeCache cache;
    return cache.get([] {
        static PyGetSetDef getset[] = {
            {"regid", argument_get_regid, argument_set_regid, "Register name (the `q` of `q[0]`).", nullptr},
            {"index", argument_get_index, argument_set_index, "Position within the register (the `0` of `q[0]`).",
             nullptr},
            {}};
        return kit::ClassDef<ArgLayout>("tolvane.Argument",
                                        "Argument(regid, index)\n--\n\nA named register argument (e.g., `q[0]`, "
                                        "`c[2]`) used by high-level instructions.")
            .slot(Py_tp_new, argument_new)
            .slot(Py_tp_str, argument_str)
            .slot(Py_tp_repr, argument_repr)
            .slot(Py_tp_hash, argument_hash)
            .slot(Py_tp_richcompare, kit::richcompare_eq<ArgumentClass>)
            .getset(getset)
            .build();
    });
}

PyTypeObject* instruction_type() {
    static kit::TypeCache cache;
    return cache.get([] {
        static PyGetSetDef getset[] = {
            {"gate", instruction_get_gate, instruction_set_gate, "Gate applied by this instruction.", nullptr},
            {"qargs", instruction_get_qargs, instruction_set_qargs,
             "Quantum register arguments, as a list of `Argument`.", nullptr},
            {"cargs", instruction_get_cargs, instruction_set_cargs,
             "Classical register arguments, as a list of `Argument`.", nullptr},
            {}};
        return kit::ClassDef<InstructionLayout>("tolvane.Instruction",
                                                "Instruction(gate, qargs, cargs=...)\n--\n\nA high-level instruction "
                                                "with gate + explicit quantum/classical register arguments.")
            .slot(Py_tp_new, instruction_new)
            .slot(Py_tp_str, instruction_str)
            .slot(Py_tp_repr, instruction_repr)
            .slot(Py_tp_hash, instruction_hash)
            .slot(Py_tp_richcompare, kit::richcompare_eq<InstructionClass>)
            .getset(getset)
            .build();
    });
}

PyTypeObject* instr_type() {
    static kit::TypeCache cache;
    return cache.get([] {
        static PyMethodDef methods[] = {
            kit::method("apply_permutation", instr_apply_permutation,
                        "apply_permutation($self, perm)\n--\n\nApplies a qubit permutation."),
            kit::method("permut", instr_permut, "permut($self, perm)\n--\n\nAlias of `apply_permutation`."),
            kit::method_noargs("arg_mask", instr_arg_mask,
                               "arg_mask($self)\n--\n\nBitmask of qubits touched by this instruction."),
            kit::method("pass_mask", instr_pass_mask,
                        "pass_mask($self, mask)\n--\n\nUpdates a frontier mask for left-to-right scheduling checks."),
            kit::method_noargs("largest_qubit", instr_largest_qubit,
                               "largest_qubit($self)\n--\n\nLargest qubit index touched by this instruction."),
            kit::method("disjoint", instr_disjoint,
                        "disjoint($self, other)\n--\n\nReturns `true` when this and `other` touch disjoint qubits."),
            kit::method_noargs("adjoint", instr_adjoint, "adjoint($self)\n--\n\nReturns the adjoint instruction."),
            kit::method("position_of_qubit", instr_position_of_qubit,
                        "position_of_qubit($self, qubit)\n--\n\nReturns position of `qubit` in argument list, if "
                        "present."),
            {}};
        static PyGetSetDef getset[] = {
            {"gate", instr_get_gate, nullptr, "Underlying gate.", nullptr},
            {"qargs", instr_get_qargs, nullptr, "Qubit arguments as dense integer indices.", nullptr},
            {}};
        return kit::ClassDef<InstrLayout>(
                   "tolvane.Instr",
                   "Instr(gate, qargs)\n--\n\nA compact, index-only quantum instruction used internally by the "
                   "search/prover.")
            .slot(Py_tp_new, instr_new)
            .slot(Py_tp_str, instr_str)
            .slot(Py_tp_repr, instr_str)
            .slot(Py_tp_hash, instr_hash)
            .methods(methods)
            .getset(getset)
            .build();
    });
}

}  // namespace tolvane::py
