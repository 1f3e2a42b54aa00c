#pragma once
/// Descriptor of the Python class RawECCs. Its value is move-only: take it with kit::downcast and kit::borrow,
/// not with kit::Obj (which copies).
#include "core/search/raw_eccs.h"
#include "python/classes.h"
#include "python/kit/cell.h"

namespace tolvane::py {

struct RawECCsClass {
    using Layout = kit::Cell<RawECCs>;
    static constexpr const char* name = "RawECCs";
    static PyTypeObject* type() { return raw_eccs_type(); }
};

}  // namespace tolvane::py
