#pragma once
/// Descriptor of the Python class Evaluator, for class files that take evaluators.
#include "core/search/evaluator.h"
#include "python/classes.h"
#include "python/kit/cell.h"

namespace tolvane::py {

struct EvaluatorClass {
    using Layout = kit::Cell<Evaluator>;
    static constexpr const char* name = "Evaluator";
    static PyTypeObject* type() { return evaluator_type(); }
};

}  // namespace tolvane::py
