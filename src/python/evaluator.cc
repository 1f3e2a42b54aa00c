// Python class Evaluator: construction, qubit count, one evaluation, the key of the empty circuit.
#include "python/evaluator.h"

#include <vector>

#include "python/instr.h"
#include "python/kit/kit.h"
#include "python/state_vec.h"

namespace tolvane::py {
namespace {

using Layout = EvaluatorClass::Layout;

PyObject* evaluator_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
    return kit::guard([&] {
        static const kit::Signature sig("Evaluator.__new__()", {"nqubits"});
        kit::Args a = sig.parse(args, kwargs);
        std::size_t n = a.get<std::size_t>(0);
        return kit::make<Layout>(type, Evaluator::from_os_random(n));
    });
}

PyObject* evaluator_nqubits(PyObject* self, PyObject*) {
    return kit::guard([&] { return kit::to_py(kit::borrow<EvaluatorClass>(self)->nqubits()); });
}

PyObject* evaluator_evaluate(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return kit::guard([&] {
        static const kit::Signature sig("Evaluator.evaluate()", {"instrs"});
        kit::Args a = sig.parse(args, nargs, kwnames);
        std::vector<Instr32> instrs = a.get<std::vector<kit::Obj<InstrClass>>>(0);
        auto ev = kit::borrow<EvaluatorClass>(self);
        EvalResult r = ev->evaluate(instrs);
        kit::Ref tbs = kit::wrap<StateVecClass>(std::move(r.true_back_state));
        kit::Ref front = perm_to_py(r.front_perm);
        kit::Ref back = perm_to_py(r.back_perm);
        kit::Ref state = kit::wrap<StateVecClass>(std::move(r.state));
        return kit::Ref::check(PyTuple_Pack(4, tbs.get(), front.get(), back.get(), state.get()));
    });
}

PyObject* evaluator_initial_key(PyObject* self, PyObject*) {
    return kit::guard([&] { return kit::to_py(kit::borrow<EvaluatorClass>(self)->initial_key()); });
}

}  // namespace

PyTypeObject* evaluator_type() {
    static kit::TypeCache cache;
    return cache.get([] {
        static PyMethodDef methods[] = {
            kit::method_noargs("nqubits", evaluator_nqubits, "nqubits($self)\n--\n\nReturns evaluator qubit count."),
            kit::method("evaluate", evaluator_evaluate,
                        "evaluate($self, instrs)\n--\n\nPython wrapper for circuit evaluation."),
            kit::method_noargs("initial_key", evaluator_initial_key,
                               "initial_key($self)\n--\n\nHash key for the empty circuit under this evaluator."),
            {}};
        return kit::ClassDef<Layout>("tolvane.Evaluator",
                                     "Evaluator(nqubits)\n--\n\nRandomized evaluator used to hash circuits and recover "
                                     "permutation metadata.")
            .slot(Py_tp_new, evaluator_new)
            .slot(Py_tp_richcompare, kit::richcompare_eq<EvaluatorClass>)
            .methods(methods)
            .build();
    });
}

}  // namespace tolvane::py
