// Python class IdentityProver (no constructor: made by build_from_eccs or from_postcard).
#include "python/prover.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/prove/proof.h"
#include "core/prove/prover_postcard.h"
#include "python/eccs.h"
#include "python/identity.h"
#include "python/kit/kit.h"
#include "python/proof.h"

namespace tolvane::py {
namespace {

using Layout = IdentityProverClass::Layout;

kit::Ref identity_set_to_py(const IdentitySet& set) {
    kit::Ref out = kit::Ref::check(PySet_New(nullptr));
    for (const IdentityCirc& id : set) kit::check_int(PySet_Add(out.get(), kit::wrap<IdentityCircClass>(id).get()));
    return out;
}

kit::Ref identity_list_to_py(const std::vector<IdentityCirc>& ids) {
    kit::Ref list = kit::Ref::check(PyList_New(static_cast<Py_ssize_t>(ids.size())));
    for (std::size_t i = 0; i < ids.size(); ++i)
        PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), kit::wrap<IdentityCircClass>(ids[i]).release());
    return list;
}

kit::Ref optional_identity_to_py(const std::optional<IdentityCirc>& id) {
    return id ? kit::wrap<IdentityCircClass>(*id) : kit::none();
}

PyObject* prover_build_from_eccs(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return kit::guard([&] {
        static const kit::Signature sig("IdentityProver.build_from_eccs()", {"eccs"});
        kit::Args a = sig.parse(args, nargs, kwnames);
        ECCs eccs = a.get<kit::Obj<ECCsClass>>(0);
        return kit::wrap<IdentityProverClass>(IdentityProver::build(std::move(eccs)));
    });
}

// The methods taking (identity, additional_size, count_limit): arguments parsed, the prover borrowed (exclusively
// when `Mut`), then each argument converted in order, before `fn(prover, identity, additional_size, count_limit)`.
template <bool Mut, class F>
PyObject* search_method(const kit::Signature& sig, PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                        PyObject* kwnames, F&& fn) {
    return kit::guard([&] {
        kit::Args a = sig.parse(args, nargs, kwnames);
        auto prover = [&] {
            if constexpr (Mut)
                return kit::borrow_mut<IdentityProverClass>(self);
            else
                return kit::borrow<IdentityProverClass>(self);
        }();
        IdentityCirc identity = a.get<kit::Obj<IdentityCircClass>>(0);
        uint64_t additional_size = a.get<uint64_t>(1);
        uint64_t count_limit = a.get<uint64_t>(2);
        return fn(*prover, std::move(identity), additional_size, count_limit);
    });
}

PyObject* prover_add_identity(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    static const kit::Signature sig("IdentityProver.add_identity()", {"identity", "additional_size", "count_limit"});
    return search_method<true>(sig, self, args, nargs, kwnames,
                               [](IdentityProver& prover, IdentityCirc identity, uint64_t size, uint64_t limit) {
                                   return kit::to_py(prover.add_identity(std::move(identity), size, limit));
                               });
}

PyObject* prover_add_identity_search(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    static const kit::Signature sig("IdentityProver.add_identity_search()",
                                    {"identity", "additional_size", "count_limit"});
    return search_method<true>(sig, self, args, nargs, kwnames,
                               [](IdentityProver& prover, IdentityCirc identity, uint64_t size, uint64_t limit) {
                                   auto [visited, assumed] =
                                       prover.add_identity_search(std::move(identity), size, limit);
                                   kit::Ref set = identity_set_to_py(visited);
                                   kit::Ref flag = kit::to_py(assumed);
                                   return kit::Ref::check(PyTuple_Pack(2, set.get(), flag.get()));
                               });
}

PyObject* prover_prove_identity(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    static const kit::Signature sig("IdentityProver.prove_identity()", {"identity", "additional_size", "count_limit"});
    return search_method<false>(
        sig, self, args, nargs, kwnames,
        [](const IdentityProver& prover, IdentityCirc identity, uint64_t size, uint64_t limit) {
            return optional_identity_to_py(prover.prove_identity(std::move(identity), size, limit));
        });
}

PyObject* prover_prove_identity_with_visited(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                                             PyObject* kwnames) {
    static const kit::Signature sig("IdentityProver.prove_identity_with_visited()",
                                    {"identity", "additional_size", "count_limit"});
    return search_method<false>(sig, self, args, nargs, kwnames,
                                [](const IdentityProver& prover, IdentityCirc identity, uint64_t size, uint64_t limit) {
                                    auto [left_over, visited] =
                                        prover.prove_identity_with_visited(std::move(identity), size, limit);
                                    kit::Ref first = optional_identity_to_py(left_over);
                                    kit::Ref set = identity_set_to_py(visited);
                                    return kit::Ref::check(PyTuple_Pack(2, first.get(), set.get()));
                                });
}

PyObject* prover_get_assumed(PyObject* self, PyObject*) {
    return kit::guard([&] { return identity_list_to_py(kit::borrow<IdentityProverClass>(self)->get_assumed()); });
}

PyObject* prover_par_apply_rules(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return kit::guard([&] {
        static const kit::Signature sig("IdentityProver.par_apply_rules()", {"identity", "additional_size"});
        kit::Args a = sig.parse(args, nargs, kwnames);
        auto prover = kit::borrow<IdentityProverClass>(self);
        IdentityCirc identity = a.get<kit::Obj<IdentityCircClass>>(0);
        uint64_t additional_size = a.get<uint64_t>(1);
        return identity_list_to_py(prover->par_apply_rules(identity, additional_size));
    });
}

PyObject* prover_export_proof(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    static const kit::Signature sig("IdentityProver.export_proof()", {"identity", "additional_size", "count_limit"});
    return search_method<false>(sig, self, args, nargs, kwnames,
                                [](const IdentityProver& prover, IdentityCirc identity, uint64_t size, uint64_t limit) {
                                    std::optional<Proof> proof = export_proof(prover, std::move(identity), size, limit);
                                    return proof ? kit::wrap<ProofClass>(std::move(*proof)) : kit::none();
                                });
}

PyObject* prover_dump_postcard(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return kit::guard([&] {
        static const kit::Signature sig("IdentityProver.dump_postcard()", {"filepath"});
        kit::Args a = sig.parse(args, nargs, kwnames);
        auto prover = kit::borrow<IdentityProverClass>(self);
        std::string path = a.get<std::string>(0);
        dump_prover_postcard(*prover, path);
        return kit::none();
    });
}

PyObject* prover_from_postcard(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return kit::guard([&] {
        static const kit::Signature sig("IdentityProver.from_postcard()", {"filepath"});
        kit::Args a = sig.parse(args, nargs, kwnames);
        std::string path = a.get<std::string>(0);
        return kit::wrap<IdentityProverClass>(load_prover_postcard(path));
    });
}

}  // namespace

PyTypeObject* identity_prover_type() {
    static kit::TypeCache cache;
    return cache.get([] {
        static PyMethodDef methods[] = {
            kit::static_method("build_from_eccs", prover_build_from_eccs,
                               "build_from_eccs(eccs)\n--\n\nPython entrypoint: builds a prover from generated ECCs."),
            kit::method("add_identity", prover_add_identity,
                        "add_identity($self, identity, additional_size, count_limit)\n--\n\n"
                        "Inserts one identity into the prover, deriving it when possible.\n\n"
                        "Returns `true` when this identity must be kept as an assumption."),
            kit::method("add_identity_search", prover_add_identity_search,
                        "add_identity_search($self, identity, additional_size, count_limit)\n--\n\n"
                        "Internal bounded search used by [`Self::add_identity`].\n\n"
                        "Returns `(visited, assumed)` where `assumed=true` means the identity\n"
                        "could not be derived within `count_limit`."),
            kit::method("prove_identity", prover_prove_identity,
                        "prove_identity($self, identity, additional_size, count_limit)\n--\n\n"
                        "Attempts to prove one identity.\n\n"
                        "Returns `None` if proved, or `Some(identity)` if the search exceeded limits."),
            kit::method("prove_identity_with_visited", prover_prove_identity_with_visited,
                        "prove_identity_with_visited($self, identity, additional_size, count_limit)\n--\n\n"
                        "Same as [`Self::prove_identity`] but also returns visited identities."),
            kit::method_noargs(
                "get_assumed", prover_get_assumed,
                "get_assumed($self)\n--\n\nReturns current assumptions as a cloned list (Python helper)."),
            kit::method("par_apply_rules", prover_par_apply_rules,
                        "par_apply_rules($self, identity, additional_size)\n--\n\n"
                        "Applies one round of parallel rule rewriting bounded by `additional_size`."),
            kit::method("export_proof", prover_export_proof,
                        "export_proof($self, identity, additional_size, count_limit)\n--\n\n"
                        "Exports a proof DAG when `identity` is derivable under the given limits."),
            kit::method("dump_postcard", prover_dump_postcard,
                        "dump_postcard($self, filepath)\n--\n\nStores a prover as postcard serialization."),
            kit::static_method("from_postcard", prover_from_postcard,
                               "from_postcard(filepath)\n--\n\nLoads a prover from postcard serialization."),
            {},
        };
        return kit::ClassDef<Layout>("tolvane.IdentityProver",
                                     "Rule-based prover for circuit identities.\n\n"
                                     "The prover is built from ECCs, extracts assumed rules, and can then:\n"
                                     "- check whether a target identity is derivable,\n"
                                     "- produce visited states for diagnostics,\n"
                                     "- export explicit proof traces.")
            .methods(methods)
            .build();
    });
}

}  // namespace tolvane::py
