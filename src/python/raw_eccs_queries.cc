// The query methods of the Python class RawECCs: convert, borrow, call the core, convert back.
#include "python/raw_eccs_queries.h"

#include <optional>
#include <utility>
#include <vector>

#include "core/search/queries.h"
#include "python/eccs.h"
#include "python/evaluator.h"
#include "python/instr.h"
#include "python/kit/kit.h"
#include "python/raw_eccs.h"

namespace tolvane::py {

PyObject* raw_eccs_find_equivalents(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return kit::guard([&] {
        static const kit::Signature sig("RawECCs.find_equivalents()", {"evaluator", "instrs"});
        kit::Args a = sig.parse(args, nargs, kwnames);
        kit::Shared<RawECCs> map = kit::borrow<RawECCs>(self);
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
        kit::Shared<RawECCs> map = kit::borrow<RawECCs>(self);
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
        kit::Shared<RawECCs> map = kit::borrow<RawECCs>(self);
        Evaluator ev = a.get<kit::Obj<EvaluatorClass>>(0);
        return kit::wrap<RawECCsClass>(switch_evaluator(*map, ev));
    });
}

PyObject* raw_eccs_check_identity_subset(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return kit::guard([&] {
        static const kit::Signature sig("RawECCs.check_identity_subset()", {"ecc1", "evaluator"});
        kit::Args a = sig.parse(args, nargs, kwnames);
        kit::Shared<RawECCs> map = kit::borrow<RawECCs>(self);
        RawECCsClass::Layout* other = a.convert(0, [](PyObject* o) { return kit::downcast<RawECCsClass>(o); });
        kit::Shared<RawECCs> ecc1(other);
        Evaluator ev = a.get<kit::Obj<EvaluatorClass>>(1);
        check_identity_subset(*map, *ecc1, ev);
        return kit::none();
    });
}

}  // namespace tolvane::py
