#pragma once
/// Descriptors of the Python classes ECC and ECCs: kit::from_py<kit::Obj<ECCsClass>>(obj) gives a deep copy
/// of the set (the conversion a parameter declared as ECCs performs), kit::wrap<ECCsClass>(value) a new object.
#include "core/search/eccs.h"
#include "python/classes.h"
#include "python/kit/cell.h"

namespace tolvane::py {

struct ECCClass {
    using Layout = kit::Cell<ECC>;
    static constexpr const char* name = "ECC";
    static PyTypeObject* type() { return ecc_type(); }
};

struct ECCsClass {
    using Layout = kit::Cell<ECCs>;
    static constexpr const char* name = "ECCs";
    static PyTypeObject* type() { return eccs_type(); }
};

}  // namespace tolvane::py
