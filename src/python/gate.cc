// The Python class Gate: one id of the gate table, immutable.
#include "python/gate.h"

#include <complex>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/circ/instruction.h"
#include "python/instr.h"
#include "python/kit/kit.h"

namespace tolvane::py {
namespace {

using GateLayout = GateClass::Layout;

GateMatrix to_gate_matrix(const kit::DenseMatrix& m) {
    GateMatrix out(static_cast<std::size_t>(m.rows), static_cast<std::size_t>(m.cols));
    Qcplx* dst = out.data();
    for (std::size_t i = 0; i < m.col_major.size(); ++i) dst[i] = Qcplx{m.col_major[i].real(), m.col_major[i].imag()};
    return out;
}

PyObject* gate_new(PyTypeObject*, PyObject* args, PyObject* kwargs) {
    return kit::guard([&] {
        static const kit::Signature sig("Gate.__new__()", {"name", "params", "matrix"});
        kit::Args a = sig.parse(args, kwargs);
        std::string name = a.get<std::string>(0);
        std::vector<std::string> params = a.get<std::vector<std::string>>(1);
        kit::DenseMatrix dense = a.convert(2, kit::matrix_from_py);
        Gate16 g = Gate16::create(std::move(name), std::move(params), to_gate_matrix(dense));
        return kit::wrap<GateClass>(g);
    });
}

PyObject* gate_get_name(PyObject* self, void*) {
    return kit::guard([&] { return kit::to_py(kit::borrow<GateClass>(self)->name()); });
}

PyObject* gate_get_params(PyObject* self, void*) {
    return kit::guard([&] { return kit::to_py(kit::borrow<GateClass>(self)->params()); });
}

PyObject* gate_get_params_f(PyObject* self, void*) {
    return kit::guard([&] { return kit::to_py(kit::borrow<GateClass>(self)->params_f()); });
}

PyObject* gate_get_matrix(PyObject* self, void*) {
    return kit::guard([&] {
        std::vector<std::complex<double>> data;
        const std::size_t n = kit::borrow<GateClass>(self)->matrix([&](const GateMatrix& m) {
            data.resize(m.rows() * m.cols());
            const Qcplx* src = m.data();
            for (std::size_t i = 0; i < data.size(); ++i) data[i] = {src[i].re.v, src[i].im.v};
            return m.rows();
        });
        // Both layouts are column by column, so the copy is already in the array's order.
        return kit::matrix_to_py(static_cast<Py_ssize_t>(n), static_cast<Py_ssize_t>(n), data.data());
    });
}

PyObject* gate_get_nqargs(PyObject* self, void*) {
    return kit::guard([&] { return kit::to_py(kit::borrow<GateClass>(self)->nqargs()); });
}

PyObject* gate_adjoint(PyObject* self, PyObject*) {
    return kit::guard([&] { return kit::wrap<GateClass>(kit::borrow<GateClass>(self)->adjoint()); });
}

PyObject* gate_from_name(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return kit::guard([&] {
        static const kit::Signature sig("Gate.from_name()", {"name"});
        kit::Args a = sig.parse(args, nargs, kwnames);
        std::string name = a.get<std::string>(0);
        std::optional<Gate16> g = Gate16::from_name(name);
        return g ? kit::wrap<GateClass>(*g) : kit::none();
    });
}

PyObject* gate_str(PyObject* self) {
    return kit::guard([&] { return kit::to_py(kit::borrow<GateClass>(self)->to_string()); });
}

// Qubit numbers make an Instr, Argument objects an Instruction; a mixture or anything else is refused.
PyObject* gate_call(PyObject* self, PyObject* args, PyObject* kwargs) {
    return kit::guard([&] {
        static const kit::Signature sig("Gate.__call__()", {}, 0, /*varargs=*/true);
        kit::Args a = sig.parse(args, kwargs);
        auto items = a.varargs();
        kit::Ref tuple = kit::Ref::check(PyTuple_New(static_cast<Py_ssize_t>(items.size())));
        for (std::size_t i = 0; i < items.size(); ++i) {
            Py_INCREF(items[i]);
            PyTuple_SET_ITEM(tuple.get(), static_cast<Py_ssize_t>(i), items[i]);
        }
        std::optional<std::vector<uint8_t>> qubits;
        std::optional<std::vector<Argument>> operands;
        try {
            qubits = kit::from_py<std::vector<uint8_t>>(tuple.get());
        } catch (const kit::ErrorSet&) {
            PyErr_Clear();
            try {
                operands = kit::from_py<std::vector<kit::Obj<ArgumentClass>>>(tuple.get());
            } catch (const kit::ErrorSet&) {
                PyErr_Clear();
                kit::raise(
                    PyExc_TypeError,
                    "argument 'args': failed to convert the value to 'Union[Sequence[int], Sequence[Argument]]'");
            }
        }
        if (qubits) return kit::wrap<InstrClass>(call_gate(*kit::borrow<GateClass>(self), *qubits));
        return kit::wrap<InstructionClass>(call_gate(*kit::borrow<GateClass>(self), *operands));
    });
}

Py_hash_t gate_hash(PyObject* self) {
    return kit::guard([&] { return kit::py_hash(kit::borrow<GateClass>(self)->hash_value()); });
}

}  // namespace

PyTypeObject* gate_type() {
    static kit::TypeCache cache;
    return cache.get([] {
        static PyMethodDef methods[] = {
            kit::method_noargs("adjoint", gate_adjoint, "adjoint($self)\n--\n\nReturns the adjoint (inverse) gate."),
            kit::static_method("from_name", gate_from_name,
                               "from_name(name)\n--\n\nLooks up a built-in gate by display name."),
            {}};
        static PyGetSetDef getset[] = {
            {"name", gate_get_name, nullptr, "Gate name.", nullptr},
            {"params", gate_get_params, nullptr, "Symbolic parameter list.", nullptr},
            {"params_f", gate_get_params_f, nullptr, "Numeric parameters evaluated with support for `pi` expressions.",
             nullptr},
            {"matrix", gate_get_matrix, nullptr, "Dense unitary matrix.", nullptr},
            {"nqargs", gate_get_nqargs, nullptr, "Number of qubit arguments required by this gate.", nullptr},
            {}};
        return kit::ClassDef<GateLayout>("tolvane.Gate",
                                         "Gate(name, params, matrix)\n--\n\nParameterized quantum gate definition used "
                                         "by both search and Python APIs.")
            .slot(Py_tp_new, gate_new)
            .slot(Py_tp_str, gate_str)
            .slot(Py_tp_hash, gate_hash)
            .slot(Py_tp_richcompare, kit::richcompare_eq<GateClass>)
            .slot(Py_tp_call, gate_call)
            .methods(methods)
            .getset(getset)
            .build();
    });
}

}  // namespace tolvane::py
