#pragma once
/// The binding toolkit in one include. See each header for its promises:
///   ref.h        Ref (owning PyObject*), ErrorSet (a Python error is set)
///   errors.h     cold raisers with the exact binding error texts
///   cell.h       object layouts Cell<T> / Frozen<T> / FrozenDict<T>, make(), borrow<C>() / borrow_mut<C>()
///   convert.h    from_py<T> / to_py / to_py_as<T>, Obj<C> class spelling, wrap<C>(value), downcast<C>(obj)
///   args.h       Signature / Args (call-shape errors and "argument '{}': {}"), PyMethodDef helpers
///   guard.h      guard(fn): C++ exceptions -> Python exceptions (panic exception, OSError, ValueError, MemoryError)
///   class_def.h  ClassDef<L> (heap types), TypeCache, py_hash, richcompare_eq / richcompare_all, sq_item_from
///   numpy.h      matrix_from_py / matrix_to_py (NumPy imported lazily)
#include "python/kit/args.h"
#include "python/kit/cell.h"
#include "python/kit/class_def.h"
#include "python/kit/convert.h"
#include "python/kit/errors.h"
#include "python/kit/guard.h"
#include "python/kit/numpy.h"
#include "python/kit/ref.h"
