// Python class RawECCs: the raw class map, its searches, its simplification and its queries.
#include "python/raw_eccs.h"

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "core/search/bfs.h"
#include "core/search/queries.h"
#include "python/eccs.h"
#include "python/evaluator.h"
#include "python/gate.h"
#include "python/instr.h"
#include "python/kit/kit.h"

namespace tolvane::py {
namespace {

using Layout = RawECCsClass::Layout;

kit::Ref search_result(std::pair<RawECCs, SearchCounters> r) {
    kit::Ref map = kit::wrap<RawECCsClass>(std::move(r.first));
    const SearchCounters& c = r.second;
    kit::Ref counters = kit::to_py(std::vector<std::size_t>{c.pops, c.evaluations, c.entries});
    return kit::Ref::check(PyTuple_Pack(2, map.get(), counters.get()));
}

PyObject* raw_eccs_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
    return kit::guard([&] {
        static const kit::Signature sig("RawECCs.__new__()", {"evaluator"});
        kit::Args a = sig.parse(args, kwargs);
        Evaluator ev = a.get<kit::Obj<EvaluatorClass>>(0);
        return kit::make<Layout>(type, RawECCs(ev));
    });
}

template <bool Naive>
PyObject* raw_eccs_search(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return kit::guard([&] {
        static const kit::Signature sig(Naive ? "RawECCs.search_naive()" : "RawECCs.search()",
                                        {"evaluator", "instrs", "max_size"});
        kit::Args a = sig.parse(args, nargs, kwnames);
        Evaluator ev = a.get<kit::Obj<EvaluatorClass>>(0);
        std::vector<Instr32> instrs = a.get<std::vector<kit::Obj<InstrClass>>>(1);
        std::size_t max_size = a.get<std::size_t>(2);
        return search_result(Naive ? bfs_search_naive(ev, instrs, max_size) : bfs_search(ev, instrs, max_size));
    });
}

template <bool Naive>
PyObject* raw_eccs_generate(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return kit::guard([&] {
        static const kit::Signature sig(Naive ? "RawECCs.generate_naive()" : "RawECCs.generate()",
                                        {"evaluator", "gates", "max_size"});
        kit::Args a = sig.parse(args, nargs, kwnames);
        Evaluator ev = a.get<kit::Obj<EvaluatorClass>>(0);
        std::vector<Gate16> gates = a.get<std::vector<kit::Obj<GateClass>>>(1);
        std::size_t max_size = a.get<std::size_t>(2);
        return search_result(Naive ? bfs_generate_naive(ev, std::move(gates), max_size)
                                   : bfs_generate(ev, std::move(gates), max_size));
    });
}

PyObject* raw_eccs_simplify(PyObject* self, PyObject*) {
    return kit::guard([&] { return kit::wrap<ECCsClass>(kit::borrow<RawECCsClass>(self)->simplify()); });
}

// ---- queries ----

PyObject* raw_eccs_find_equivalents(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return kit::guard([&] {
        static const kit::Signature sig("RawECCs.find_equivalents()", {"evaluator", "instrs"});
        kit::Args a = sig.parse(args, nargs, kwnames);
        auto map = kit::borrow<RawECCsClass>(self);
        Evaluator ev = a.get<kit::Obj<EvaluatorClass>>(0);
        std::vector<Instr32> instrs = a.get<std::vector<kit::Obj<InstrClass>>>(1);
        std::optional<ECC> found = find_equivalents(*map, ev, instrs);
        if (!found) return kit::none();
        return kit::wrap<ECCClass>(std::move(*found));
    });
}

PyObject* raw_eccs_compute_next_key(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return kit::guard([&] {
        static const kit::Signature sig("RawECCs.compute_next_key()", {"evaluator", "current_key", "instr"});
        kit::Args a = sig.parse(args, nargs, kwnames);
        auto map = kit::borrow<RawECCsClass>(self);
        Evaluator ev = a.get<kit::Obj<EvaluatorClass>>(0);
        uint64_t key = a.get<uint64_t>(1);
        Instr32 instr = a.get<kit::Obj<InstrClass>>(2);
        return kit::to_py(compute_next_key(*map, ev, key, instr));
    });
}

PyObject* raw_eccs_switch_evaluator(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return kit::guard([&] {
        static const kit::Signature sig("RawECCs.switch_evaluator()", {"new_evaluator"});
        kit::Args a = sig.parse(args, nargs, kwnames);
        auto map = kit::borrow<RawECCsClass>(self);
        Evaluator ev = a.get<kit::Obj<EvaluatorClass>>(0);
        return kit::wrap<RawECCsClass>(switch_evaluator(*map, ev));
    });
}

PyObject* raw_eccs_check_identity_subset(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return kit::guard([&] {
        static const kit::Signature sig("RawECCs.check_identity_subset()", {"ecc1", "evaluator"});
        kit::Args a = sig.parse(args, nargs, kwnames);
        auto map = kit::borrow<RawECCsClass>(self);
        auto ecc1 = kit::borrow<RawECCsClass>(a.convert(0, kit::downcast<RawECCsClass>));
        Evaluator ev = a.get<kit::Obj<EvaluatorClass>>(1);
        check_identity_subset(*map, *ecc1, ev);
        return kit::none();
    });
}

}  // namespace

PyTypeObject* raw_eccs_type() {
    static kit::TypeCache cache;
    return cache.get([] {
        static PyMethodDef methods[] = {
            kit::static_method("search", raw_eccs_search<false>,
                               "search(evaluator, instrs, max_size)\n--\n\n"
                               "Optimized search using permutation-equivalent placements per circuit."),
            kit::static_method("search_naive", raw_eccs_search<true>,
                               "search_naive(evaluator, instrs, max_size)\n--\n\n"
                               "Exhaustive baseline search without permutation-based multiplicity reduction."),
            kit::static_method("generate", raw_eccs_generate<false>,
                               "generate(evaluator, gates, max_size)\n--\n\n"
                               "Generates ECCs from a gate set using the optimized search.\n\n"
                               "Adjoint gates are added automatically if missing."),
            kit::static_method("generate_naive", raw_eccs_generate<true>,
                               "generate_naive(evaluator, gates, max_size)\n--\n\n"
                               "Generates ECCs from a gate set using the naive search."),
            kit::method_noargs("simplify", raw_eccs_simplify,
                               "simplify($self)\n--\n\nConverts raw buckets into sorted, normalized ECCs."),
            kit::method("find_equivalents", raw_eccs_find_equivalents,
                        "find_equivalents($self, evaluator, instrs)\n--\n\n"
                        "Python wrapper returning equivalent circuits for a candidate program."),
            kit::method("compute_next_key", raw_eccs_compute_next_key,
                        "compute_next_key($self, evaluator, current_key, instr)\n--\n\n"
                        "Computes the next reachable ECC hash after appending one instruction.\n\n"
                        "Returns `None` when the resulting state was not discovered in this map."),
            kit::method("switch_evaluator", raw_eccs_switch_evaluator,
                        "switch_evaluator($self, new_evaluator)\n--\n\n"
                        "Re-evaluates all stored circuits under a new evaluator.\n\n"
                        "Useful for cross-checking evaluator-independence of discovered classes."),
            kit::method("check_identity_subset", raw_eccs_check_identity_subset,
                        "check_identity_subset($self, ecc1, evaluator)\n--\n\n"
                        "Checks that every identity in `self` is representable in `ecc1`."),
            {}};
        return kit::ClassDef<Layout>("tolvane.RawECCs",
                                     "RawECCs(evaluator)\n--\n\nMutable ECC map keyed by evaluator hash.\n\n"
                                     "This is the direct output of the search algorithm before final simplification.")
            .slot(Py_tp_new, raw_eccs_new)
            .methods(methods)
            .build();
    });
}

}  // namespace tolvane::py
