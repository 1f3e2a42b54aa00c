// Compiled, never linked or run: the build's free-threaded check compiles this file with Py_GIL_DISABLED set
// against CPython 3.13+ headers, beside every binding source. A free-threaded interpreter has a larger object
// header (owning thread, split reference counts); the object layouts must still put the header first and the
// instance __dict__ right after it, and the module's declaration that it needs the interpreter lock must exist.
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "python/kit/cell.h"

#ifndef Py_GIL_DISABLED
#error "this check is compiled with Py_GIL_DISABLED defined"
#endif

namespace tolvane::kit {
namespace {

static_assert(PY_VERSION_HEX >= 0x030D0000, "free-threaded interpreters start at 3.13");

// The header really is the free-threaded one: only it records the owning thread.
static_assert(std::is_same_v<decltype(PyObject::ob_tid), uintptr_t>);
static_assert(sizeof(PyObject) > 2 * sizeof(void*), "the free-threaded header is larger than the default one");

struct Pair {
    void* p;
    std::int64_t n;
};

template <class L>
constexpr bool header_first() {
    return std::is_standard_layout_v<L> && offsetof(L, ob_base) == 0;
}

template <class T>
constexpr bool layouts_hold() {
    return header_first<Cell<T>>() && header_first<Frozen<T>>() && header_first<FrozenDict<T>>() &&
           offsetof(FrozenDict<T>, dict) == static_cast<std::size_t>(dict_offset);
}

static_assert(layouts_hold<char>() && layouts_hold<double>() && layouts_hold<Pair>());
// tp_dictoffset names the slot right after the header, whatever its size.
static_assert(static_cast<std::size_t>(dict_offset) == sizeof(PyObject));

// What the module's init function calls on such an interpreter.
[[maybe_unused]] int (*const set_gil)(PyObject*, void*) = &PyUnstable_Module_SetGIL;
[[maybe_unused]] void* const gil_used = Py_MOD_GIL_USED;

}  // namespace
}  // namespace tolvane::kit
