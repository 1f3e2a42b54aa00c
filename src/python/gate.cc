// The Python class Gate: one id of the gate table, immutable.
#include "python/gate.h"

#include <complex>
#include <string>
#include <vector>

#include "core/circ/param_expr.h"
#include "python/kit/kit.h"

namespace tolvane::py {
namespace {

using GateLayout = GateClass::Layout;

Gate16 self_gate(PyObject* self) { return kit::frozen<GateLayout>(self); }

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
    return kit::guard([&] { return kit::to_py(self_gate(self).name()); });
}

PyObject* gate_get_params(PyObject* self, void*) {
    return kit::guard([&] { return kit::to_py(self_gate(self).params()); });
}

PyObject* gate_get_params_f(PyObject* self, void*) {
    return kit::guard([&] {
        // Copied out under the read lock; evaluated after it is released.
        std::vector<std::string> texts = self_gate(self).params();
        std::vector<double> values;
        values.reserve(texts.size());
        for (const std::string& t : texts) {
            NumericResult r = evaluate_with_pi(t);
            if (auto* e = std::get_if<NumericError>(&r)) throw ValueError(e->to_string());
            values.push_back(std::get<double>(r));
        }
        return kit::to_py(values);
    });
}

PyObject* gate_get_matrix(PyObject* self, void*) {
    return kit::guard([&] {
        std::vector<std::complex<double>> data;
        const std::size_t n = self_gate(self).matrix([&](const GateMatrix& m) {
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
    return kit::guard([&] { return kit::to_py(self_gate(self).nqargs()); });
}

PyObject* gate_adjoint(PyObject* self, PyObject*) {
    return kit::guard([&] { return kit::wrap<GateClass>(self_gate(self).adjoint()); });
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
    return kit::guard([&] { return kit::to_py(self_gate(self).to_string()); });
}

Py_hash_t gate_hash(PyObject* self) {
    return kit::guard([&] {
        SipHasher13 h;
        self_gate(self).hash(h);
        return kit::py_hash(h.finish());
    });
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
        kit::ClassDef<GateLayout> def("tolvane.Gate",
                                      "Gate(name, params, matrix)\n--\n\nParameterized quantum gate definition used by "
                                      "both search and Python APIs.");
        def.slot(Py_tp_new, gate_new)
            .slot(Py_tp_str, gate_str)
            .slot(Py_tp_hash, gate_hash)
            .slot(Py_tp_richcompare, kit::richcompare_eq<GateClass>)
            .methods(methods)
            .getset(getset);
        if (gate_call) def.slot(Py_tp_call, gate_call);
        return def.build();
    });
}

}  // namespace tolvane::py
