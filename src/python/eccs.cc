// Python classes ECC and ECCs: the simplified classes of a search, their checks, texts, files and identities.
#include "python/eccs.h"

#include <string>
#include <vector>

#include "core/prove/prover.h"
#include "core/search/eccs_postcard.h"
#include "core/search/quartz_json.h"
#include "python/circ.h"
#include "python/identity.h"
#include "python/instr.h"
#include "python/kit/kit.h"

namespace tolvane::py {
namespace {

// ---- ECC ----

PyObject* ecc_circuits(PyObject* self, PyObject*) {
    return kit::guard([&] {
        auto ecc = kit::borrow<ECCClass>(self);
        return kit::to_py_as<std::vector<std::vector<kit::Obj<InstrClass>>>>(ecc->circuits());
    });
}

PyObject* ecc_str(PyObject* self) {
    return kit::guard([&] { return kit::to_py(kit::borrow<ECCClass>(self)->to_string()); });
}

// ---- ECCs ----

PyObject* eccs_get_nqubits(PyObject* self, void*) {
    return kit::guard([&] { return kit::to_py(kit::borrow<ECCsClass>(self)->nqubits); });
}

kit::Ref ecc_list(const std::vector<ECC>& v) {
    kit::Ref list = kit::Ref::check(PyList_New(static_cast<Py_ssize_t>(v.size())));
    for (std::size_t i = 0; i < v.size(); ++i)
        PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), kit::wrap<ECCClass>(v[i]).release());
    return list;
}

PyObject* eccs_check(PyObject* self, PyObject*) {
    return kit::guard([&] { return ecc_list(kit::borrow<ECCsClass>(self)->check()); });
}

PyObject* eccs_to_list(PyObject* self, PyObject*) {
    return kit::guard([&] { return ecc_list(kit::borrow<ECCsClass>(self)->eccs); });
}

PyObject* eccs_filter_single(PyObject* self, PyObject*) {
    return kit::guard([&] { return kit::wrap<ECCsClass>(kit::borrow<ECCsClass>(self)->filter_single()); });
}

Py_ssize_t eccs_len(PyObject* self) {
    return kit::guard([&] { return static_cast<Py_ssize_t>(kit::borrow<ECCsClass>(self)->size()); });
}

PyObject* eccs_str(PyObject* self) {
    return kit::guard([&] { return kit::to_py(kit::borrow<ECCsClass>(self)->to_string()); });
}

PyObject* eccs_dump_postcard(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return kit::guard([&] {
        static const kit::Signature sig("ECCs.dump_postcard()", {"filepath"});
        kit::Args a = sig.parse(args, nargs, kwnames);
        std::string path = a.get<std::string>(0);
        dump_eccs_postcard(*kit::borrow<ECCsClass>(self), path);
        return kit::none();
    });
}

PyObject* eccs_from_postcard(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return kit::guard([&] {
        static const kit::Signature sig("ECCs.from_postcard()", {"filepath"});
        kit::Args a = sig.parse(args, nargs, kwnames);
        std::string path = a.get<std::string>(0);
        return kit::wrap<ECCsClass>(load_eccs_postcard(path));
    });
}

PyObject* eccs_dump_quartz(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return kit::guard([&] {
        static const kit::Signature sig("ECCs.dump_quartz()", {"filepath"});
        kit::Args a = sig.parse(args, nargs, kwnames);
        std::string path = a.get<std::string>(0);
        dump_quartz(*kit::borrow<ECCsClass>(self), path);
        return kit::none();
    });
}

PyObject* eccs_to_identity_circuits(PyObject* self, PyObject*) {
    return kit::guard([&] {
        std::vector<IdentityTriple> triples = to_identity_circuits(*kit::borrow<ECCsClass>(self));
        kit::Ref list = kit::Ref::check(PyList_New(static_cast<Py_ssize_t>(triples.size())));
        for (std::size_t i = 0; i < triples.size(); ++i) {
            const auto& [identity, first_inverse, other] = triples[i];
            kit::Ref a = kit::wrap<IdentityCircClass>(identity);
            kit::Ref b = kit::wrap<CircClass>(first_inverse);
            kit::Ref c = kit::wrap<CircClass>(other);
            PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i),
                            kit::Ref::check(PyTuple_Pack(3, a.get(), b.get(), c.get())).release());
        }
        return list;
    });
}

}  // namespace

PyTypeObject* ecc_type() {
    static kit::TypeCache cache;
    return cache.get([] {
        static PyMethodDef methods[] = {
            kit::method_noargs(
                "circuits", ecc_circuits,
                "circuits($self)\n--\n\nReturns all circuits in this class with swap instructions materialized."),
            {}};
        return kit::ClassDef<ECCClass::Layout>("tolvane.ECC", "One equivalence class of circuits.")
            .slot(Py_tp_str, ecc_str)
            .slot(Py_tp_richcompare, kit::richcompare_eq<ECCClass>)
            .methods(methods)
            .build();
    });
}

PyTypeObject* eccs_type() {
    static kit::TypeCache cache;
    return cache.get([] {
        static PyMethodDef methods[] = {
            kit::method_noargs("check", eccs_check,
                               "check($self)\n--\n\nReturns classes that fail randomized equivalence checks."),
            kit::method_noargs("to_list", eccs_to_list, "to_list($self)\n--\n\nReturns all classes as a Python list."),
            kit::method_noargs("filter_single", eccs_filter_single,
                               "filter_single($self)\n--\n\nRemoves classes with only one circuit."),
            kit::method("dump_postcard", eccs_dump_postcard,
                        "dump_postcard($self, filepath)\n--\n\nSaves ECCs as postcard."),
            kit::static_method("from_postcard", eccs_from_postcard,
                               "from_postcard(filepath)\n--\n\nLoads ECCs from a postcard file."),
            kit::method("dump_quartz", eccs_dump_quartz,
                        "dump_quartz($self, filepath)\n--\n\nExports ECCs to Quartz JSON format."),
            kit::method_noargs("to_identity_circuits", eccs_to_identity_circuits,
                               "to_identity_circuits($self)\n--\n\nConverts classes into canonical identities plus "
                               "witness circuit pairs."),
            {}};
        static PyGetSetDef getset[] = {
            {"nqubits", eccs_get_nqubits, nullptr, "Number of qubits the classes were searched on.", nullptr}, {}};
        return kit::ClassDef<ECCsClass::Layout>("tolvane.ECCs",
                                                "Collection of equivalence classes for a fixed number of qubits.")
            .slot(Py_tp_str, eccs_str)
            .slot(Py_sq_length, eccs_len)
            .slot(Py_tp_richcompare, kit::richcompare_eq<ECCsClass>)
            .methods(methods)
            .getset(getset)
            .build();
    });
}

}  // namespace tolvane::py
