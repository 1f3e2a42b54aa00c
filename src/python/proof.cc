// Python class Proof: an exported proof DAG, a list of (identity, None or (lhs, rhs)) entries.
#include "python/proof.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "python/identity.h"
#include "python/kit/kit.h"

namespace tolvane::py {
namespace {

using Layout = ProofClass::Layout;

// The Python spelling of one entry: a 2-tuple (IdentityCirc, None or a 2-tuple of non-negative ints).
using EntrySpelling = std::pair<kit::Obj<IdentityCircClass>, std::optional<std::pair<uint64_t, uint64_t>>>;

PyObject* proof_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
    return kit::guard([&] {
        static const kit::Signature sig("Proof.__new__()", {"data"});
        kit::Args a = sig.parse(args, kwargs);
        auto items = a.get<std::vector<EntrySpelling>>(0);
        Proof proof;
        proof.entries.reserve(items.size());
        for (auto& [identity, from] : items) proof.entries.push_back(ProofEntry{std::move(identity), from});
        return kit::make<Layout>(type, std::move(proof));
    });
}

PyObject* proof_get_raw(PyObject* self, void*) {
    return kit::guard([&] {
        auto proof = kit::borrow<ProofClass>(self);
        kit::Ref list = kit::Ref::check(PyList_New(static_cast<Py_ssize_t>(proof->entries.size())));
        for (std::size_t i = 0; i < proof->entries.size(); ++i) {
            const ProofEntry& e = proof->entries[i];
            kit::Ref id = kit::wrap<IdentityCircClass>(e.identity);
            kit::Ref from = kit::to_py_as<std::optional<std::pair<uint64_t, uint64_t>>>(e.from);
            PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i),
                            kit::Ref::check(PyTuple_Pack(2, id.get(), from.get())).release());
        }
        return list;
    });
}

PyObject* proof_str(PyObject* self) {
    return kit::guard([&] { return kit::to_py(kit::borrow<ProofClass>(self)->to_string()); });
}

PyObject* proof_repr(PyObject* self) {
    return kit::guard([&] { return kit::to_py(std::to_string(kit::borrow<ProofClass>(self)->entries.size())); });
}

}  // namespace

PyTypeObject* proof_type() {
    static kit::TypeCache cache;
    return cache.get([] {
        static PyGetSetDef getset[] = {
            {"raw", proof_get_raw, nullptr, "Returns raw proof entries.", nullptr},
            {},
        };
        return kit::ClassDef<Layout>("tolvane.Proof",
                                     "Proof(data)\n--\n\nExported proof DAG.\n\nEach entry stores:\n"
                                     "- an identity circuit,\n"
                                     "- either `None` (assumption) or `(lhs_idx, rhs_idx)` showing how it is derived.")
            .slot(Py_tp_new, proof_new)
            .slot(Py_tp_str, proof_str)
            .slot(Py_tp_repr, proof_repr)
            .slot(Py_tp_richcompare, kit::richcompare_all<ProofClass>)
            .getset(getset)
            .build();
    });
}

}  // namespace tolvane::py
