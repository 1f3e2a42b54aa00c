#pragma once
/// Joined display of a range: `fmt::format("{}", fjoin(items, ", "))`. Items are written with their own
/// display form (pointers to items are dereferenced), the separator only between items, `start` and
/// `end` around a non-empty run and `orelse` alone for an empty one. A join is consumed by its display:
/// displaying it again writes only `orelse`, and displaying it from inside its own display panics.
#include <iterator>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include <fmt/format.h>

#include "core/base/error.h"

namespace tolvane {

/// A displayable value that writes nothing.
struct FmtNone {};

template <class R, class Sep, class Start = FmtNone, class End = FmtNone, class OrElse = FmtNone>
class FmtJoin {
  public:
    FmtJoin(R&& range, Sep sep, Start start, End end, OrElse orelse)
        : range_{std::forward<R>(range)},
          sep_(std::move(sep)),
          start_(std::move(start)),
          end_(std::move(end)),
          orelse_(std::move(orelse)) {}

    template <class Out>
    Out write(Out out) const {
        if (busy_) throw Panic("already borrowed: BorrowMutError");
        busy_ = true;
        struct Release {
            bool& b;
            ~Release() { b = false; }
        } release{busy_};
        if (!cur_) cur_.emplace(std::begin(range_.r));
        auto& it = *cur_;
        const auto last = std::end(range_.r);
        if (it == last) return fmt::format_to(out, "{}", orelse_);
        out = fmt::format_to(out, "{}", start_);
        out = write_item(out, *it);
        ++it;
        for (; it != last; ++it) {
            out = fmt::format_to(out, "{}", sep_);
            out = write_item(out, *it);
        }
        return fmt::format_to(out, "{}", end_);
    }

    std::string to_string() const {
        std::string s;
        write(std::back_inserter(s));
        return s;
    }

  private:
    template <class Out, class Item>
    static Out write_item(Out out, const Item& item) {
        if constexpr (std::is_pointer_v<Item> && !std::is_same_v<std::remove_cv_t<std::remove_pointer_t<Item>>, char>)
            return fmt::format_to(out, "{}", *item);
        else
            return fmt::format_to(out, "{}", item);
    }

    // A reference for lvalue ranges, an owned copy for temporaries (views, containers). Mutable so that
    // display, which only has shared access, can advance an owned range's iterator.
    struct Holder {
        R r;
    };
    using Iter = decltype(std::begin(std::declval<std::remove_reference_t<R>&>()));
    mutable Holder range_;
    Sep sep_;
    Start start_;
    End end_;
    OrElse orelse_;
    mutable std::optional<Iter> cur_;
    mutable bool busy_ = false;
};

/// Items joined by `sep`, nothing around them.
template <class R, class Sep>
auto fjoin(R&& range, Sep sep) {
    return FmtJoin<R, Sep>(std::forward<R>(range), std::move(sep), FmtNone{}, FmtNone{}, FmtNone{});
}

/// Nothing at all for no items; otherwise start, the items joined by `sep`, end.
template <class R, class Sep, class Start, class End>
auto fjoin_opt_braces(R&& range, Sep sep, Start start, End end) {
    return FmtJoin<R, Sep, Start, End>(std::forward<R>(range), std::move(sep), std::move(start), std::move(end),
                                       FmtNone{});
}

}  // namespace tolvane

template <>
struct fmt::formatter<tolvane::FmtNone> {
    constexpr auto parse(format_parse_context& ctx) { return ctx.begin(); }
    template <class Ctx>
    auto format(const tolvane::FmtNone&, Ctx& ctx) const {
        return ctx.out();
    }
};

template <class R, class Sep, class Start, class End, class OrElse>
struct fmt::formatter<tolvane::FmtJoin<R, Sep, Start, End, OrElse>> {
    constexpr auto parse(format_parse_context& ctx) { return ctx.begin(); }
    template <class Ctx>
    auto format(const tolvane::FmtJoin<R, Sep, Start, End, OrElse>& j, Ctx& ctx) const {
        return j.write(ctx.out());
    }
};
