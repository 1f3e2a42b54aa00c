// The Python-object form of a circuit: {"instrs": [(gate, (q0, q1)), ...], "perm": {"raw": w}}.
// Reading errors are mapped as the object-conversion layer maps them: field messages as Exception, wrong
// types as TypeError, wrong lengths as ValueError, interpreter errors unchanged.
#include "python/object_form.h"

#include <fmt/format.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/circ/gate.h"
#include "python/kit/kit.h"

namespace tolvane::py {
namespace {

PyObject* abc_type(const char* name) {
    static PyObject* abc = nullptr;
    if (!abc) abc = kit::Ref::check(PyImport_ImportModule("collections.abc")).release();  // kept for the process
    return kit::Ref::check(PyObject_GetAttrString(abc, name)).release();
}

bool is_abc_instance(PyObject* obj, const char* name) {
    static PyObject* mapping = nullptr;
    static PyObject* sequence = nullptr;
    PyObject*& slot = name[0] == 'M' ? mapping : sequence;
    if (!slot) slot = abc_type(name);  // kept for the process
    return kit::check_int(PyObject_IsInstance(obj, slot)) == 1;
}

/// The items of a sequence (tuples and lists directly, else any collections.abc.Sequence; sets too when
/// `allow_set`), read as the object-conversion layer reads them: the length from len(), then item i
/// for every i below it, so an object whose items disagree with its length raises its own error.
/// `expected` checks the exact length.
std::vector<kit::Ref> sequence_items(PyObject* obj, bool allow_set, Py_ssize_t expected = -1) {
    std::vector<kit::Ref> out;
    const bool seq = PyList_Check(obj) || PyTuple_Check(obj) || is_abc_instance(obj, "Sequence");
    if (!seq) {
        if (!allow_set || !PyAnySet_Check(obj)) kit::raise_cannot_convert(obj, "Sequence");
        kit::Ref it = kit::Ref::check(PyObject_GetIter(obj));
        while (PyObject* item = PyIter_Next(it.get())) out.push_back(kit::Ref::steal(item));
        if (PyErr_Occurred()) kit::throw_error_set();
        return out;
    }
    const Py_ssize_t len = PyObject_Length(obj);
    if (len < 0) kit::throw_error_set();
    if (expected >= 0 && len != expected)
        kit::raise(PyExc_ValueError, fmt::format("invalid length {}, expected {}", len, expected));
    out.reserve(kit::detail::capped_hint(len));  // len() is only a hint; the loop below meets the truth
    for (Py_ssize_t i = 0; i < len; ++i) out.push_back(kit::Ref::check(PySequence_GetItem(obj, i)));
    return out;
}

/// A mapping read as the object-conversion layer reads it: its keys() and values(), paired by position.
/// Fields are read one key at a time, each key then its value, so a key that is not a str is reported
/// only when it is reached: an error in an earlier value comes first.
class MappingReader {
  public:
    explicit MappingReader(PyObject* obj) {
        if (!PyDict_Check(obj) && !is_abc_instance(obj, "Mapping")) kit::raise_cannot_convert(obj, "Mapping");
        keys_ = kit::Ref::check(PyMapping_Keys(obj));
        values_ = kit::Ref::check(PyMapping_Values(obj));
    }
    Py_ssize_t size() const { return PyList_GET_SIZE(keys_.get()); }
    bool key_is(Py_ssize_t i, const char* name) const {
        PyObject* key = PyList_GET_ITEM(keys_.get(), i);
        if (!PyUnicode_Check(key)) kit::raise(PyExc_TypeError, "dict keys must have type str");
        return PyUnicode_CompareWithASCIIString(key, name) == 0;
    }
    kit::Ref value(Py_ssize_t i) const { return kit::Ref::check(PySequence_GetItem(values_.get(), i)); }

  private:
    kit::Ref keys_, values_;
};

Instr32 instr_from_object(PyObject* obj) {
    const std::vector<kit::Ref> items = sequence_items(obj, false, 2);
    const std::string name = kit::from_py<std::string>(items[0].get());
    const Gate16 gate = Gate16::decode_text(name);
    const std::vector<kit::Ref> slots = sequence_items(items[1].get(), false, 2);
    const uint8_t s0 = kit::from_py<uint8_t>(slots[0].get());
    const uint8_t s1 = kit::from_py<uint8_t>(slots[1].get());
    return Instr32(gate, QArgs16(s0, s1));
}

Permut32 perm_from_object(PyObject* obj) {
    const MappingReader map(obj);
    bool have_raw = false;
    uint32_t raw = 0;
    for (Py_ssize_t i = 0; i < map.size(); ++i) {
        const bool is_raw = map.key_is(i, "raw");
        if (is_raw && have_raw) kit::raise(PyExc_Exception, "duplicate field `raw`");
        kit::Ref val = map.value(i);
        if (!is_raw) continue;
        raw = kit::from_py<uint32_t>(val.get());
        have_raw = true;
    }
    if (!have_raw) kit::raise(PyExc_Exception, "missing field `raw`");
    return Permut32::from_raw(raw);
}

}  // namespace

Circ circ_from_object(PyObject* obj) {
    const MappingReader map(obj);
    bool have_instrs = false, have_perm = false;
    std::vector<Instr32> instrs;
    Permut32 perm;
    for (Py_ssize_t i = 0; i < map.size(); ++i) {
        const bool is_instrs = map.key_is(i, "instrs");
        const bool is_perm = !is_instrs && map.key_is(i, "perm");
        if (is_instrs && have_instrs) kit::raise(PyExc_Exception, "duplicate field `instrs`");
        if (is_perm && have_perm) kit::raise(PyExc_Exception, "duplicate field `perm`");
        kit::Ref val = map.value(i);
        if (is_instrs) {
            const std::vector<kit::Ref> list = sequence_items(val.get(), true);
            instrs.reserve(list.size());
            for (const kit::Ref& item : list) instrs.push_back(instr_from_object(item.get()));
            have_instrs = true;
        } else if (is_perm) {
            perm = perm_from_object(val.get());
            have_perm = true;
        }
    }
    if (!have_instrs) kit::raise(PyExc_Exception, "missing field `instrs`");
    if (!have_perm) kit::raise(PyExc_Exception, "missing field `perm`");
    return Circ(std::move(instrs), perm);  // taken as read: no check
}

kit::Ref circ_to_object(const Circ& c) {
    kit::Ref instrs = kit::Ref::check(PyList_New(static_cast<Py_ssize_t>(c.instrs.size())));
    for (std::size_t i = 0; i < c.instrs.size(); ++i) {
        const Instr32& ins = c.instrs[i];
        kit::Ref name = kit::to_py(ins.gate.file_text());
        kit::Ref q0 = kit::to_py(ins.qargs.slots[0]);
        kit::Ref q1 = kit::to_py(ins.qargs.slots[1]);
        kit::Ref slots = kit::Ref::check(PyTuple_Pack(2, q0.get(), q1.get()));
        PyList_SET_ITEM(instrs.get(), static_cast<Py_ssize_t>(i),
                        kit::Ref::check(PyTuple_Pack(2, name.get(), slots.get())).release());
    }
    kit::Ref perm = kit::Ref::check(PyDict_New());
    kit::check_int(PyDict_SetItemString(perm.get(), "raw", kit::to_py(c.perm.raw).get()));
    kit::Ref dict = kit::Ref::check(PyDict_New());
    kit::check_int(PyDict_SetItemString(dict.get(), "instrs", instrs.get()));
    kit::check_int(PyDict_SetItemString(dict.get(), "perm", perm.get()));
    return dict;
}

}  // namespace tolvane::py
