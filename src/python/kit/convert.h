#pragma once
/// Conversions between Python objects and C++ values, each failing with the binding's exact error.
///
///   from_py<T>(obj)  -> converted_t<T>   (throws ErrorSet with the Python error set)
///   to_py(value)     -> Ref              (new reference; throws ErrorSet on failure)
///   to_py_as<T>(v)   -> Ref              (when the spelling T differs from the C++ type, e.g. Obj<GateClass>)
///
/// Supported spellings T (extend by specialising Convert<T>):
///   bool                      exact bool only, else TypeError "'{}' object cannot be converted to 'PyBool'"
///   integral types            int or __index__; out of range -> OverflowError (narrower than 64 bits:
///                             "out of range integral type conversion attempted"; unsigned refuse negatives)
///   double, Qreal             float, int or anything with __float__
///   std::complex<double>      complex, float or int
///   std::string               str only, else TypeError "'{}' object cannot be converted to 'PyString'"
///   std::vector<T>            any sequence but str ("Can't extract `str` to `Vec`"); non-sequences name "Sequence"
///   std::tuple<...>, std::pair<A,B>
///                             a tuple of exactly that length, else ValueError
///                             "expected tuple of length {}, but got tuple of length {}"; non-tuples name "PyTuple"
///   std::optional<T>          None -> nullopt, else T
///   Obj<C>                    an instance of the module class C (see "Class descriptors"), converted to a COPY of
///                             its value (a shared borrow is taken for the copy, so "Already mutably borrowed" can
///                             be raised); anything else: "'{}' object cannot be converted to '{C::name}'"
///   PyObject*                 the object itself, borrowed (no conversion)
/// to_py accepts the same C++ types (vector -> list, tuple/pair -> tuple, std::set/std::unordered_set -> set,
/// optional -> None or the value, const char*/std::string_view -> str, Ref -> itself).
///
/// Class descriptors. A class that other files pass or return publishes a descriptor in src/python/<stem>.h:
///   struct GateClass {
///       using Layout = kit::Frozen<Gate16>;        // or kit::Cell<T> / kit::FrozenDict<T>
///       static constexpr const char* name = "Gate"; // the Python name
///       static PyTypeObject* type() { return gate_type(); }  // from python/classes.h
///   };
/// then:  from_py<Obj<GateClass>>(o) -> Gate16,  wrap<GateClass>(gate16) -> new Gate object,
///        from_py<std::vector<Obj<GateClass>>>(o) -> std::vector<Gate16>, to_py_as<std::vector<Obj<GateClass>>>(v).
#include <algorithm>
#include <complex>
#include <cstdint>
#include <limits>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/base/error.h"
#include "core/base/qreal.h"
#include "python/kit/cell.h"
#include "python/kit/errors.h"
#include "python/kit/ref.h"

namespace tolvane::kit {

/// Spelling of "an instance of module class C, as a copy of its value".
template <class C>
struct Obj {};

/// The type object of class C, built on first use. If building fails outside module registration this panics with
/// "An error occurred while initializing class {}" (the registration itself reports the Python error instead).
template <class C>
PyTypeObject* class_type() {
    PyTypeObject* t = C::type();
    if (!t) {
        PyErr_Clear();
        throw Panic(std::string("An error occurred while initializing class ") + C::name);
    }
    return t;
}

/// A new Python object of class C holding a copy (or the moved) value.
template <class C, class V>
Ref wrap(V&& value) {
    return make<typename C::Layout>(class_type<C>(), std::forward<V>(value));
}

/// True when `obj` is an instance of class C (the classes cannot be subclassed, so this is an exact check).
template <class C>
bool is_instance(PyObject* obj) {
    PyTypeObject* t = C::type();
    return t && Py_TYPE(obj) == t;
}

/// `obj` itself if it is an instance of C, else raises "'{}' object cannot be converted to '{C::name}'".
/// For operations that must reach the Python object itself rather than a copy of its value: kit::borrow<C> it.
template <class C>
PyObject* downcast(PyObject* obj) {
    if (!is_instance<C>(obj)) raise_cannot_convert(obj, C::name);
    return obj;
}

template <class T, class Enable = void>
struct Convert;  // static converted from(PyObject*); static Ref to(const converted&)

template <class T>
using converted_t = decltype(Convert<T>::from(std::declval<PyObject*>()));

template <class T>
converted_t<T> from_py(PyObject* obj) {
    return Convert<T>::from(obj);
}

template <class T>
Ref to_py_as(const converted_t<T>& value) {
    return Convert<T>::to(value);
}

template <class T>
Ref to_py(const T& value) {
    return Convert<T>::to(value);
}
inline Ref to_py(const char* s) { return Ref::check(PyUnicode_FromString(s)); }
inline Ref to_py(Ref&& r) { return std::move(r); }

/// Python's None as a new reference.
inline Ref none() { return Ref::borrow(Py_None); }

// ---- implementations (out-of-line helpers in convert.cc) ----

namespace detail {
int64_t long_from_py(PyObject* obj);                 // PyLong_AsLongLong semantics, throws ErrorSet
int64_t narrow_long_from_py(PyObject* obj);          // same, but any overflow reads as out of range (narrow types)
uint64_t ulong_from_py(PyObject* obj);               // via __index__, negatives -> OverflowError
[[noreturn]] void raise_out_of_range();              // OverflowError "out of range integral type conversion attempted"
Ref sequence_iter(PyObject* obj);                    // str / non-sequence checks, then iter(obj)
Py_ssize_t sequence_size_hint(PyObject* obj);        // len() through capped_hint, or 0 (errors swallowed)
PyObject* tuple_items(PyObject* obj, Py_ssize_t n);  // checks tuple of length n, returns obj

/// A length that an object claims (its __len__) or a file states is only a hint: a broken or hostile object can
/// claim 2**62 items and then run out. Readers reserve at most `kReserveHintCap` items from it and grow as real
/// items arrive, so a false length ends in the reader's normal error when the items run out, not in a huge
/// allocation. Longer real lists simply grow past the cap.
inline constexpr Py_ssize_t kReserveHintCap = Py_ssize_t{1} << 16;
inline size_t capped_hint(Py_ssize_t n) { return static_cast<size_t>(n <= 0 ? 0 : std::min(n, kReserveHintCap)); }
}  // namespace detail

template <>
struct Convert<PyObject*> {
    static PyObject* from(PyObject* obj) { return obj; }
    static Ref to(PyObject* obj) { return Ref::borrow(obj); }
};

template <>
struct Convert<Ref> {
    static Ref from(PyObject* obj) { return Ref::borrow(obj); }
    static Ref to(const Ref& r) { return Ref::borrow(r.get()); }
};

template <>
struct Convert<bool> {
    static bool from(PyObject* obj) {
        if (obj == Py_True) return true;
        if (obj == Py_False) return false;
        raise_cannot_convert(obj, "PyBool");
    }
    static Ref to(bool b) { return Ref::borrow(b ? Py_True : Py_False); }
};

template <class T>
struct Convert<T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>>> {
    static T from(PyObject* obj) {
        if constexpr (sizeof(T) >= 8 && std::is_signed_v<T>) {
            return static_cast<T>(detail::long_from_py(obj));
        } else if constexpr (sizeof(T) >= 8) {
            return static_cast<T>(detail::ulong_from_py(obj));
        } else {
            int64_t v = detail::narrow_long_from_py(obj);
            if (v < static_cast<int64_t>(std::numeric_limits<T>::min()) ||
                v > static_cast<int64_t>(std::numeric_limits<T>::max()))
                detail::raise_out_of_range();
            return static_cast<T>(v);
        }
    }
    static Ref to(T v) {
        if constexpr (std::is_signed_v<T>)
            return Ref::check(PyLong_FromLongLong(static_cast<long long>(v)));
        else
            return Ref::check(PyLong_FromUnsignedLongLong(static_cast<unsigned long long>(v)));
    }
};

template <>
struct Convert<double> {
    static double from(PyObject* obj) {
        double v = PyFloat_AsDouble(obj);
        if (v == -1.0 && PyErr_Occurred()) throw_error_set();
        return v;
    }
    static Ref to(double v) { return Ref::check(PyFloat_FromDouble(v)); }
};

template <>
struct Convert<Qreal> {
    static Qreal from(PyObject* obj) { return Qreal(Convert<double>::from(obj)); }
    static Ref to(Qreal v) { return Convert<double>::to(v.v); }
};

template <>
struct Convert<std::complex<double>> {
    static std::complex<double> from(PyObject* obj) {
        Py_complex c = PyComplex_AsCComplex(obj);
        if (c.real == -1.0 && PyErr_Occurred()) throw_error_set();
        return {c.real, c.imag};
    }
    static Ref to(std::complex<double> v) { return Ref::check(PyComplex_FromDoubles(v.real(), v.imag())); }
};

template <>
struct Convert<std::string> {
    static std::string from(PyObject* obj) {
        if (!PyUnicode_Check(obj)) raise_cannot_convert(obj, "PyString");
        Py_ssize_t n = 0;
        const char* s = PyUnicode_AsUTF8AndSize(obj, &n);
        if (!s) throw_error_set();
        return std::string(s, static_cast<size_t>(n));
    }
    static Ref to(std::string_view s) {
        return Ref::check(PyUnicode_FromStringAndSize(s.data(), static_cast<Py_ssize_t>(s.size())));
    }
};

template <>
struct Convert<std::string_view> {
    static Ref to(std::string_view s) { return Convert<std::string>::to(s); }
};

template <class T>
struct Convert<std::vector<T>> {
    static std::vector<converted_t<T>> from(PyObject* obj) {
        Ref it = detail::sequence_iter(obj);
        std::vector<converted_t<T>> out;
        out.reserve(static_cast<size_t>(detail::sequence_size_hint(obj)));  // capped: see capped_hint
        while (PyObject* raw = PyIter_Next(it.get())) {
            Ref item = Ref::steal(raw);
            out.push_back(Convert<T>::from(item.get()));
        }
        if (PyErr_Occurred()) throw_error_set();
        return out;
    }
    static Ref to(const std::vector<converted_t<T>>& v) {
        Ref list = Ref::check(PyList_New(static_cast<Py_ssize_t>(v.size())));
        for (size_t i = 0; i < v.size(); ++i)
            PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), Convert<T>::to(v[i]).release());
        return list;
    }
};

namespace detail {
template <class Tuple, class... T, size_t... I>
Tuple tuple_from(PyObject* t, std::index_sequence<I...>) {
    return Tuple{Convert<T>::from(PyTuple_GET_ITEM(t, static_cast<Py_ssize_t>(I)))...};
}
template <class Tuple, class... T, size_t... I>
Ref tuple_to(const Tuple& v, std::index_sequence<I...>) {
    Ref t = Ref::check(PyTuple_New(sizeof...(T)));
    (PyTuple_SET_ITEM(t.get(), static_cast<Py_ssize_t>(I), Convert<T>::to(std::get<I>(v)).release()), ...);
    return t;
}
}  // namespace detail

template <class... T>
struct Convert<std::tuple<T...>> {
    using value = std::tuple<converted_t<T>...>;
    static value from(PyObject* obj) {
        detail::tuple_items(obj, sizeof...(T));
        return detail::tuple_from<value, T...>(obj, std::index_sequence_for<T...>{});
    }
    static Ref to(const value& v) { return detail::tuple_to<value, T...>(v, std::index_sequence_for<T...>{}); }
};

template <class A, class B>
struct Convert<std::pair<A, B>> {
    using value = std::pair<converted_t<A>, converted_t<B>>;
    static value from(PyObject* obj) {
        detail::tuple_items(obj, 2);
        return value{Convert<A>::from(PyTuple_GET_ITEM(obj, 0)), Convert<B>::from(PyTuple_GET_ITEM(obj, 1))};
    }
    static Ref to(const value& v) {
        Ref a = Convert<A>::to(v.first);
        Ref b = Convert<B>::to(v.second);
        return Ref::check(PyTuple_Pack(2, a.get(), b.get()));
    }
};

template <class T>
struct Convert<std::optional<T>> {
    static std::optional<converted_t<T>> from(PyObject* obj) {
        if (obj == Py_None) return std::nullopt;
        return Convert<T>::from(obj);
    }
    static Ref to(const std::optional<converted_t<T>>& v) { return v ? Convert<T>::to(*v) : none(); }
};

namespace detail {
template <class Set, class T>
Ref set_to(const Set& s) {
    Ref set = Ref::check(PySet_New(nullptr));
    for (const auto& x : s) check_int(PySet_Add(set.get(), Convert<T>::to(x).get()));
    return set;
}
}  // namespace detail

template <class T, class... R>
struct Convert<std::set<T, R...>> {
    static Ref to(const std::set<converted_t<T>, R...>& s) {
        return detail::set_to<std::set<converted_t<T>, R...>, T>(s);
    }
};

template <class T, class... R>
struct Convert<std::unordered_set<T, R...>> {
    static Ref to(const std::unordered_set<converted_t<T>, R...>& s) {
        return detail::set_to<std::unordered_set<converted_t<T>, R...>, T>(s);
    }
};

template <class C>
struct Convert<Obj<C>> {
    using value = typename C::Layout::value_type;
    static value from(PyObject* obj) { return *borrow<C>(downcast<C>(obj)); }
    static Ref to(const value& v) { return wrap<C>(v); }
};

}  // namespace tolvane::kit
