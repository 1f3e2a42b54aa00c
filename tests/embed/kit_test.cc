// The binding toolkit tested inside an embedded interpreter: call-shape errors, conversions and their texts,
// argument-error wrapping, borrow guards, error translation, type building and the NumPy bridge.
#include <gtest/gtest.h>

#include <complex>
#include <functional>
#include <new>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "../cpp/test_support.h"
#include "python/kit/kit.h"

namespace tolvane::kit {
namespace {

using namespace test_support;

class Interpreter : public ::testing::Environment {
  public:
    void SetUp() override { Py_InitializeEx(0); }
    void TearDown() override { Py_FinalizeEx(); }
};
const auto* const env = ::testing::AddGlobalTestEnvironment(new Interpreter);

// The pending Python error as (type name, message); clears it.
std::pair<std::string, std::string> take_error() {
    PyObject *t, *v, *tb;
    PyErr_Fetch(&t, &v, &tb);
    if (!t) return {"<none>", ""};
    PyErr_NormalizeException(&t, &v, &tb);
    std::string type = reinterpret_cast<PyTypeObject*>(t)->tp_name;
    Ref s = Ref::steal(PyObject_Str(v));
    Py_ssize_t n = 0;
    const char* c = s ? PyUnicode_AsUTF8AndSize(s.get(), &n) : nullptr;
    std::string msg = c ? std::string(c, static_cast<size_t>(n)) : "<str failed>";
    Py_XDECREF(t);
    Py_XDECREF(v);
    Py_XDECREF(tb);
    return {type, msg};
}

Ref eval(const char* expr) {
    Ref globals = Ref::check(PyDict_New());
    PyDict_SetItemString(globals.get(), "__builtins__", PyEval_GetBuiltins());
    return Ref::check(PyRun_String(expr, Py_eval_input, globals.get(), globals.get()));
}

// Runs `fn` expecting it to throw ErrorSet; returns the error it set.
template <class F>
std::pair<std::string, std::string> error_of(F&& fn) {
    try {
        fn();
    } catch (const ErrorSet&) {
        return take_error();
    }
    ADD_FAILURE() << "no error raised";
    return {"", ""};
}

// Parses through the tuple + dict form with a Python call expression's arguments, e.g. "(1, 2), {'b': 3}".
std::pair<std::string, std::string> parse_error(const Signature& sig, const char* args_kwargs) {
    Ref pair = eval(args_kwargs);
    PyObject* args = PyTuple_GET_ITEM(pair.get(), 0);
    PyObject* kwargs = PyTuple_GET_ITEM(pair.get(), 1);
    return error_of([&] { sig.parse(args, kwargs); });
}

TEST(Signature, CallShapeErrors) {
    const Signature all3("C.f()", {"a", "b", "c"});
    const Signature opt("C.g()", {"a", "b", "c"}, 1);
    const Signature one("C.h()", {"x"});
    struct Case {
        const Signature* sig;
        const char* call;
        const char* message;
    };
    const Case cases[] = {
        {&one, "((1, 2), {})", "C.h() takes 1 positional arguments but 2 were given"},
        {&all3, "((1, 2, 3, 4), {})", "C.f() takes 3 positional arguments but 4 were given"},
        {&opt, "((1, 2, 3, 4), {})", "C.g() takes from 1 to 3 positional arguments but 4 were given"},
        {&one, "((1,), {'x': 2})", "C.h() got multiple values for argument 'x'"},
        {&one, "((), {'y': 2})", "C.h() got an unexpected keyword argument 'y'"},
        {&one, "((), {})", "C.h() missing 1 required positional argument: 'x'"},
        {&all3, "((), {'b': 1})", "C.f() missing 2 required positional arguments: 'a' and 'c'"},
        {&all3, "((), {})", "C.f() missing 3 required positional arguments: 'a', 'b', and 'c'"},
        {&opt, "((), {'c': 1})", "C.g() missing 1 required positional argument: 'a'"},
        // too many positional is found before keyword problems; keyword problems before missing ones
        {&one, "((1, 2), {'zz': 1})", "C.h() takes 1 positional arguments but 2 were given"},
        {&all3, "((), {'zz': 1})", "C.f() got an unexpected keyword argument 'zz'"},
    };
    for (const Case& c : cases) {
        auto [type, msg] = parse_error(*c.sig, c.call);
        EXPECT_EQ(type, "TypeError") << c.call;
        EXPECT_EQ(msg, c.message) << c.call;
    }
    // "was" for a single positional argument.
    const Signature none("C.k()", {});
    EXPECT_EQ(parse_error(none, "((1,), {})").second, "C.k() takes 0 positional arguments but 1 was given");
}

TEST(Signature, FastCallFormPlacesKeywordsAndDefaults) {
    const Signature sig("C.f()", {"a", "b", "c"}, 1);
    Ref one = to_py(1), two = to_py(2);
    Ref kwnames = Ref::check(Py_BuildValue("(s)", "c"));
    PyObject* stack[] = {one.get(), two.get()};
    Args a = sig.parse(stack, 1, kwnames.get());
    EXPECT_EQ(a.get<int>(0), 1);
    EXPECT_FALSE(a.has(1));
    EXPECT_EQ(a.get<int>(2), 2);
    EXPECT_EQ(a.get_or<int>(1, 7), 7);
    EXPECT_EQ(a.get<std::optional<int>>(1), std::nullopt);

    // Duplicate through the fast-call form as well.
    Ref kw_a = Ref::check(Py_BuildValue("(s)", "a"));
    auto [type, msg] = error_of([&] { sig.parse(stack, 1, kw_a.get()); });
    EXPECT_EQ(msg, "C.f() got multiple values for argument 'a'");
}

TEST(Signature, VarargsCollectsTheRest) {
    const Signature sig("Gate.__call__()", {}, 0, true);
    Ref args = eval("(1, 2, 3)");
    Args a = sig.parse(args.get(), nullptr);
    ASSERT_EQ(a.varargs().size(), 3u);
    EXPECT_EQ(from_py<int>(a.varargs()[2]), 3);
    Ref kw = eval("{'q': 1}");
    auto [type, msg] = error_of([&] { sig.parse(args.get(), kw.get()); });
    EXPECT_EQ(msg, "Gate.__call__() got an unexpected keyword argument 'q'");
}

TEST(Convert, ErrorTexts) {
    struct Case {
        const char* value;
        std::function<void(PyObject*)> convert;
        const char* type;
        const char* message;
    };
    const Case cases[] = {
        {"256", [](PyObject* o) { from_py<uint8_t>(o); }, "OverflowError",
         "out of range integral type conversion attempted"},
        {"-1", [](PyObject* o) { from_py<uint32_t>(o); }, "OverflowError",
         "out of range integral type conversion attempted"},
        {"2**31", [](PyObject* o) { from_py<int32_t>(o); }, "OverflowError",
         "out of range integral type conversion attempted"},
        {"2**70", [](PyObject* o) { from_py<uint8_t>(o); }, "OverflowError",
         "out of range integral type conversion attempted"},
        {"-2**70", [](PyObject* o) { from_py<int16_t>(o); }, "OverflowError",
         "out of range integral type conversion attempted"},
        {"-1", [](PyObject* o) { from_py<uint64_t>(o); }, "OverflowError", "can't convert negative int to unsigned"},
        {"1.5", [](PyObject* o) { from_py<int64_t>(o); }, "TypeError",
         "'float' object cannot be interpreted as an integer"},
        {"5", [](PyObject* o) { from_py<std::string>(o); }, "TypeError",
         "'int' object cannot be converted to 'PyString'"},
        {"'ab'", [](PyObject* o) { from_py<std::vector<std::string>>(o); }, "TypeError",
         "Can't extract `str` to `Vec`"},
        {"5", [](PyObject* o) { from_py<std::vector<int>>(o); }, "TypeError",
         "'int' object cannot be converted to 'Sequence'"},
        {"{1: 2}", [](PyObject* o) { from_py<std::vector<int>>(o); }, "TypeError",
         "'dict' object cannot be converted to 'Sequence'"},
        {"['a', 3]", [](PyObject* o) { from_py<std::vector<std::string>>(o); }, "TypeError",
         "'int' object cannot be converted to 'PyString'"},
        {"(1, 2, 3)", [](PyObject* o) { from_py<std::tuple<int, int>>(o); }, "ValueError",
         "expected tuple of length 2, but got tuple of length 3"},
        {"[1, 2]", [](PyObject* o) { from_py<std::pair<int, int>>(o); }, "TypeError",
         "'list' object cannot be converted to 'PyTuple'"},
        {"1", [](PyObject* o) { from_py<bool>(o); }, "TypeError", "'int' object cannot be converted to 'PyBool'"},
        {"'x'", [](PyObject* o) { from_py<double>(o); }, "TypeError", "must be real number, not str"},
    };
    for (const Case& c : cases) {
        Ref v = eval(c.value);
        auto [type, msg] = error_of([&] { c.convert(v.get()); });
        EXPECT_EQ(type, c.type) << c.value;
        EXPECT_EQ(msg, c.message) << c.value;
    }
}

TEST(Convert, Values) {
    EXPECT_EQ(from_py<uint8_t>(eval("255").get()), 255);
    EXPECT_EQ(from_py<int8_t>(eval("-128").get()), -128);
    EXPECT_EQ(from_py<uint64_t>(eval("2**64 - 1").get()), UINT64_MAX);
    EXPECT_EQ(from_py<int64_t>(eval("-2**63").get()), INT64_MIN);
    EXPECT_EQ(from_py<double>(eval("3").get()), 3.0);
    EXPECT_EQ(from_py<std::complex<double>>(eval("2").get()), std::complex<double>(2, 0));
    EXPECT_EQ(from_py<std::complex<double>>(eval("1-2j").get()), std::complex<double>(1, -2));
    EXPECT_EQ(from_py<std::string>(eval("'h\\u00e9'").get()), "h\xc3\xa9");
    EXPECT_EQ((from_py<std::vector<int>>(eval("(4, 5)").get())), (std::vector<int>{4, 5}));
    EXPECT_EQ((from_py<std::vector<int>>(eval("range(3)").get())), (std::vector<int>{0, 1, 2}));
    EXPECT_EQ((from_py<std::tuple<int, std::string>>(eval("(1, 'a')").get())), (std::tuple<int, std::string>{1, "a"}));
    EXPECT_EQ(from_py<std::optional<int>>(Py_None), std::nullopt);
    EXPECT_EQ(from_py<std::optional<int>>(eval("4").get()), 4);

    // Results: round trip through their Python forms.
    Ref list = to_py(std::vector<std::string>{"a", "b"});
    EXPECT_EQ(PyObject_RichCompareBool(list.get(), eval("['a', 'b']").get(), Py_EQ), 1);
    Ref tup = to_py(std::tuple<int, double, bool>{1, 2.5, true});
    EXPECT_EQ(PyObject_RichCompareBool(tup.get(), eval("(1, 2.5, True)").get(), Py_EQ), 1);
    Ref set = to_py(std::set<int>{3, 1});
    EXPECT_EQ(PyObject_RichCompareBool(set.get(), eval("{1, 3}").get(), Py_EQ), 1);
    EXPECT_EQ(to_py(std::optional<int>{}).get(), Py_None);
    Ref big = to_py(UINT64_MAX);
    EXPECT_EQ(PyObject_RichCompareBool(big.get(), eval("2**64 - 1").get(), Py_EQ), 1);
}

// Converting a named argument: an exact TypeError is reworded and keeps its cause; others pass unchanged.
TEST(Args, ConversionErrorsNameTheArgument) {
    const Signature sig("C.f()", {"names", "n"});
    Ref call = eval("(('ab', 300), {})");
    Args a = sig.parse(PyTuple_GET_ITEM(call.get(), 0), PyTuple_GET_ITEM(call.get(), 1));
    auto e1 = error_of([&] { a.get<std::vector<std::string>>(0); });
    EXPECT_EQ(e1, (std::pair<std::string, std::string>{"TypeError", "argument 'names': Can't extract `str` to `Vec`"}));
    auto e2 = error_of([&] { a.get<uint8_t>(1); });
    EXPECT_EQ(
        e2, (std::pair<std::string, std::string>{"OverflowError", "out of range integral type conversion attempted"}));
}

TEST(Args, WrappedErrorKeepsCause) {
    const Signature sig("C.f()", {"x"});
    Ref call = eval("((1,), {})");
    Args a = sig.parse(PyTuple_GET_ITEM(call.get(), 0), PyTuple_GET_ITEM(call.get(), 1));
    try {
        a.convert(0, [](PyObject*) -> int {
            Ref cause = Ref::check(PyObject_CallFunction(PyExc_KeyError, "s", "root"));
            Ref inner = Ref::check(PyObject_CallFunction(PyExc_TypeError, "s", "inner"));
            PyException_SetCause(inner.get(), cause.release());
            PyErr_SetObject(PyExc_TypeError, inner.get());
            throw_error_set();
        });
        FAIL() << "no error";
    } catch (const ErrorSet&) {
        PyObject *t, *v, *tb;
        PyErr_Fetch(&t, &v, &tb);
        PyErr_NormalizeException(&t, &v, &tb);
        EXPECT_EQ(t, PyExc_TypeError);
        Ref s = Ref::steal(PyObject_Str(v));
        EXPECT_STREQ(PyUnicode_AsUTF8(s.get()), "argument 'x': inner");
        Ref cause = Ref::steal(PyException_GetCause(v));
        ASSERT_TRUE(cause);
        EXPECT_TRUE(PyErr_GivenExceptionMatches(cause.get(), PyExc_KeyError));
        Py_XDECREF(t);
        Py_XDECREF(v);
        Py_XDECREF(tb);
    }
    // A subclass of TypeError is not reworded.
    auto e = error_of([&] {
        a.convert(0, [](PyObject*) -> int {
            Ref sub = eval("type('Sub', (TypeError,), {})");
            PyErr_SetString(sub.get(), "sub");
            throw_error_set();
        });
    });
    EXPECT_EQ(e.second, "sub");
}

// ---- a throwaway class to exercise layouts, ClassDef and the slot helpers ----

struct Counter {
    int n = 0;
    bool operator==(const Counter&) const = default;
    bool operator<(const Counter& o) const { return n < o.n; }
};
PyTypeObject* counter_type();
struct CounterClass {
    using Layout = Cell<Counter>;
    static constexpr const char* name = "Counter";
    static PyTypeObject* type() { return counter_type(); }
};
PyTypeObject* counter_type() {
    static TypeCache cache;
    return cache.get([] {
        return ClassDef<Cell<Counter>>("tolvane.Counter", "Counter()\n--\n\nA test class.")
            .slot(
                Py_tp_new,
                +[](PyTypeObject* t, PyObject* args, PyObject* kw) -> PyObject* {
                    return guard([&] {
                        static const Signature sig("Counter.__new__()", {"n"});
                        Args a = sig.parse(args, kw);
                        return make<Cell<Counter>>(t, Counter{a.get<int>(0)});
                    });
                })
            .slot(Py_tp_richcompare, richcompare_eq<CounterClass>)
            .build();
    });
}

struct Frozenish {
    int n = 0;
    bool operator==(const Frozenish&) const = default;
    bool operator<(const Frozenish& o) const { return n < o.n; }
};
PyTypeObject* frozenish_type();
struct FrozenishClass {
    using Layout = FrozenDict<Frozenish>;
    static constexpr const char* name = "Frozenish";
    static PyTypeObject* type() { return frozenish_type(); }
};
PyTypeObject* frozenish_type() {
    static TypeCache cache;
    return cache.get([] {
        return ClassDef<FrozenDict<Frozenish>>("tolvane.Frozenish", "No constructor here.")
            .slot(Py_tp_richcompare, richcompare_all<FrozenishClass>)
            .build();
    });
}

TEST(Cell, BorrowGuards) {
    Ref obj = wrap<CounterClass>(Counter{3});
    {
        auto s1 = borrow<CounterClass>(obj.get());
        auto s2 = borrow<CounterClass>(obj.get());  // shared borrows stack
        EXPECT_EQ(s1->n, 3);
        auto e = error_of([&] { borrow_mut<CounterClass>(obj.get()); });
        EXPECT_EQ(e, (std::pair<std::string, std::string>{"RuntimeError", "Already borrowed"}));
        EXPECT_FALSE(try_borrow_mut<CounterClass>(obj.get()).has_value());
        EXPECT_FALSE(PyErr_Occurred());  // the quiet variant sets no error
    }
    {
        auto m = borrow_mut<CounterClass>(obj.get());
        m->n = 4;
        auto e1 = error_of([&] { borrow<CounterClass>(obj.get()); });
        EXPECT_EQ(e1.second, "Already mutably borrowed");
        auto e2 = error_of([&] { borrow_mut<CounterClass>(obj.get()); });
        EXPECT_EQ(e2.second, "Already borrowed");
        EXPECT_FALSE(try_borrow_mut<CounterClass>(obj.get()).has_value());
        // A copy of a mutably borrowed argument cannot be taken either.
        auto e3 = error_of([&] { from_py<Obj<CounterClass>>(obj.get()); });
        EXPECT_EQ(e3.second, "Already mutably borrowed");
    }
    {
        auto t = try_borrow_mut<CounterClass>(obj.get());  // free again: the quiet variant takes it
        ASSERT_TRUE(t.has_value());
        (*t)->n = 5;
        EXPECT_EQ(error_of([&] { borrow<CounterClass>(obj.get()); }).second, "Already mutably borrowed");
    }
    EXPECT_EQ(from_py<Obj<CounterClass>>(obj.get()).n, 5);  // all guards released
    auto e = error_of([&] { from_py<Obj<CounterClass>>(Py_None); });
    EXPECT_EQ(e.second, "'NoneType' object cannot be converted to 'Counter'");
}

TEST(Cell, ImmutableLayoutsAreReadWithoutBookkeeping) {
    Ref obj = wrap<FrozenishClass>(Frozenish{7});
    const Frozenish* a = borrow<FrozenishClass>(obj.get());
    const Frozenish* b = borrow<FrozenishClass>(obj.get());
    EXPECT_EQ(a, b);  // the value in place, not a copy
    EXPECT_EQ(a->n, 7);
    EXPECT_EQ(from_py<Obj<FrozenishClass>>(obj.get()).n, 7);
    EXPECT_EQ(downcast<FrozenishClass>(obj.get()), obj.get());
    auto e = error_of([&] { downcast<FrozenishClass>(Py_None); });
    EXPECT_EQ(
        e, (std::pair<std::string, std::string>{"TypeError", "'NoneType' object cannot be converted to 'Frozenish'"}));
}

TEST(ClassDef, TypeTraits) {
    PyObject* main = PyImport_AddModule("__main__");
    PyObject* globals = PyModule_GetDict(main);
    PyDict_SetItemString(globals, "Counter", reinterpret_cast<PyObject*>(counter_type()));
    PyDict_SetItemString(globals, "Frozenish", reinterpret_cast<PyObject*>(frozenish_type()));
    PyDict_SetItemString(globals, "f1", wrap<FrozenishClass>(Frozenish{1}).get());
    PyDict_SetItemString(globals, "f2", wrap<FrozenishClass>(Frozenish{2}).get());
    const char* script = R"(
import inspect
c = Counter(2)
assert Counter.__text_signature__ == '()', Counter.__text_signature__
assert Counter.__doc__ == 'A test class.', Counter.__doc__
assert Counter.__module__ == 'tolvane' and Counter.__name__ == 'Counter'
assert c == Counter(2) and c != Counter(3) and not (c == 2) and c != 2
for op in ('<', '<=', '>', '>='):
    try:
        eval('c ' + op + ' c'); raise AssertionError(op)
    except TypeError:
        pass
try:
    hash(c); raise AssertionError('hashable')
except TypeError as e:
    assert str(e) == "unhashable type: 'tolvane.Counter'", e
assert Counter.__hash__ is None
try:
    class Sub(Counter): pass
    raise AssertionError('subclassed')
except TypeError as e:
    assert 'is not an acceptable base type' in str(e), e
try:
    Counter.x = 1; raise AssertionError('mutable type')
except TypeError:
    pass
try:
    Frozenish(); raise AssertionError('instantiated')
except TypeError as e:
    assert str(e) == "cannot create 'tolvane.Frozenish' instances", e
assert Frozenish.__doc__ == 'No constructor here.'
assert f1 < f2 and f1 <= f2 and f2 > f1 and f2 >= f1 and f1 != f2 and f1 == f1 and not (f1 == 1)
f1.note = 'kept'
assert f1.note == 'kept' and f1.__dict__ == {'note': 'kept'}
# The instance dict can close a cycle, so the collector must see through it (and to the heap type).
import gc
assert gc.is_tracked(f1) and not gc.is_tracked(c)
refs = gc.get_referents(f1)
assert any(r is f1.__dict__ for r in refs) and Frozenish in refs, refs
)";
    PyObject* r = PyRun_String(script, Py_file_input, globals, globals);
    if (!r) {
        auto [type, msg] = take_error();
        FAIL() << type << ": " << msg;
    }
    Py_DECREF(r);
}

TEST(Guard, TranslatesErrors) {
    struct Case {
        std::function<void()> body;
        const char* type;
        std::string message;
    };
    using namespace std::string_literals;
    const Case cases[] = {
        {[] { throw OsError("Failed to open file: x"); }, "OSError", "Failed to open file: x"},
        {[] { throw ValueError("Failed to read postcard data: y"); }, "ValueError", "Failed to read postcard data: y"},
        {[] { raise(PyExc_KeyError, "k"); }, "KeyError", "'k'"},
        {[] { throw Panic("index out of bounds: the len is 1 but the index is 2"); }, "PanicException",
         "index out of bounds: the len is 1 but the index is 2"},
        // Texts are sized: a NUL inside one (from a gate name or a file) keeps what follows it.
        {[] { throw Panic("gate a\0b"s); }, "PanicException", "gate a\0b"s},
        {[] { throw ValueError("1 | (\0"s); }, "ValueError", "1 | (\0"s},
        // Out of memory ends the call, not the interpreter.
        {[] { throw std::bad_alloc(); }, "MemoryError", ""},
    };
    for (const Case& c : cases) {
        int rc = guard([&] { c.body(); });
        EXPECT_EQ(rc, -1);
        auto [type, msg] = take_error();
        EXPECT_EQ(type, c.type);
        EXPECT_EQ(msg, c.message);
    }
    EXPECT_EQ(guard([] { return Py_hash_t{5}; }), 5);
    EXPECT_EQ(guard([]() -> Ref { throw Panic("p"); }), nullptr);
    PyErr_Clear();
}

TEST(Guard, PanicExceptionIsABaseExceptionWithTheMessage) {
    guard([] { throw Panic("boom"); });
    PyObject *t, *v, *tb;
    PyErr_Fetch(&t, &v, &tb);
    PyErr_NormalizeException(&t, &v, &tb);
    EXPECT_EQ(t, panic_exception_type());
    EXPECT_TRUE(PyErr_GivenExceptionMatches(t, PyExc_BaseException));
    EXPECT_FALSE(PyErr_GivenExceptionMatches(t, PyExc_Exception));
    Ref args = Ref::check(PyObject_GetAttrString(v, "args"));
    EXPECT_EQ(PyObject_RichCompareBool(args.get(), eval("('boom',)").get(), Py_EQ), 1);
    Ref name = Ref::check(PyObject_GetAttrString(t, "__name__"));
    EXPECT_STREQ(PyUnicode_AsUTF8(name.get()), "PanicException");
    Ref mod = Ref::check(PyObject_GetAttrString(t, "__module__"));
    EXPECT_STREQ(PyUnicode_AsUTF8(mod.get()), "pyo3_runtime");
    EXPECT_EQ(panic_exception_type(), t);  // created once
    Py_XDECREF(t);
    Py_XDECREF(v);
    Py_XDECREF(tb);
}

struct Broken {
    using Layout = Frozen<int>;
    static constexpr const char* name = "Broken";
    static PyTypeObject* type() {
        PyErr_SetString(PyExc_RuntimeError, "cannot build");
        return nullptr;
    }
};

TEST(Guard, PanicOnFirstUseOfABrokenClass) {
    guard([] { return wrap<Broken>(1); });
    auto [type, msg] = take_error();
    EXPECT_EQ(type, "PanicException");
    EXPECT_EQ(msg, "An error occurred while initializing class Broken");
}

TEST(Slots, DeleteHelpers) {
    EXPECT_EQ(cant_delete_attribute(), -1);
    EXPECT_EQ(take_error(), (std::pair<std::string, std::string>{"AttributeError", "can't delete attribute"}));
    EXPECT_EQ(cant_delete_item(), -1);
    EXPECT_EQ(take_error(), (std::pair<std::string, std::string>{"NotImplementedError", "can't delete item"}));
    EXPECT_EQ(py_hash(UINT64_MAX), -2);
    EXPECT_EQ(py_hash(UINT64_MAX - 1), -2);
    EXPECT_EQ(py_hash(5), 5);
}

TEST(NumPy, MatrixIn) {
    // C order and Fortran order give the same entries; entry (r, c) lands at c * rows + r.
    Ref c_order = eval("__import__('numpy').array([[1, 2j], [3, 4 + 5j], [6, 7]], dtype=complex)");
    Ref f_order = eval("__import__('numpy').asfortranarray(__import__('numpy').array([[1, 2j], [3, 4 + 5j], [6, 7]]))");
    Ref nested = eval("[[1 + 0j, 2j], [3 + 0j, 4 + 5j], [6 + 0j, 7 + 0j]]");
    Ref strided = eval(
        "__import__('numpy').array([[1, 9, 2j], [9, 9, 9], [3, 9, 4 + 5j], [9, 9, 9], [6, 9, 7]], "
        "dtype=complex)[::2, ::2]");
    for (PyObject* o : {c_order.get(), f_order.get(), nested.get(), strided.get()}) {
        DenseMatrix m = matrix_from_py(o);
        ASSERT_EQ(m.rows, 3);
        ASSERT_EQ(m.cols, 2);
        std::vector<std::complex<double>> want{{1, 0}, {3, 0}, {6, 0}, {0, 2}, {4, 5}, {7, 0}};
        EXPECT_EQ(m.col_major, want);
    }
}

TEST(NumPy, MatrixRefusals) {
    struct Case {
        const char* value;
        const char* type;
        const char* message;
    };
    const Case cases[] = {
        {"[[1, 0], [0, 1]]", "TypeError", "'ndarray' object cannot be converted to 'PyArray<T, D>'"},
        {"__import__('numpy').eye(2)", "TypeError", "'ndarray' object cannot be converted to 'PyArray<T, D>'"},
        {"__import__('numpy').zeros((2, 2, 2), dtype=complex)", "TypeError",
         "'ndarray' object cannot be converted to 'PyArray<T, D>'"},
        {"__import__('numpy').eye(2, dtype='>c16')", "TypeError",
         "'ndarray' object cannot be converted to 'PyArray<T, D>'"},
        {"__import__('numpy').matrix([[1, 2]], dtype=float)", "TypeError",
         "'ndarray' object cannot be converted to 'PyArray<T, D>'"},
        {"[[1j, 0j], [0j]]", "ValueError", nullptr},  // NumPy's own error for ragged nesting, unchanged
    };
    for (const Case& c : cases) {
        Ref v = eval(c.value);
        auto [type, msg] = error_of([&] { matrix_from_py(v.get()); });
        EXPECT_EQ(type, c.type) << c.value;
        if (c.message) {
            EXPECT_EQ(msg, c.message) << c.value;
        }
    }
    Ref reversed = eval("__import__('numpy').eye(2, dtype=complex)[::-1]");
    EXPECT_EQ(panic_text([&] { matrix_from_py(reversed.get()); }), "called `Option::unwrap()` on a `None` value");
}

TEST(NumPy, MatrixOutIsColumnMajor) {
    std::vector<std::complex<double>> data{{1, 0}, {3, 0}, {0, 2}, {4, 5}};
    Ref arr = matrix_to_py(2, 2, data.data());
    PyObject* main = PyImport_AddModule("__main__");
    PyObject* globals = PyModule_GetDict(main);
    PyDict_SetItemString(globals, "arr", arr.get());
    Ref ok =
        Ref::check(PyRun_String("arr.flags['F_CONTIGUOUS'] and arr.dtype == 'complex128' and "
                                "arr.tolist() == [[1, 2j], [3, 4 + 5j]]",
                                Py_eval_input, globals, globals));
    EXPECT_EQ(ok.get(), Py_True);
}

}  // namespace
}  // namespace tolvane::kit
