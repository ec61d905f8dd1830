// What went wrong, as a value: the library modules return it, the programs
// print it. A failure is the list of lines the program prints for it, in the
// order it prints them: the innermost cause first, then each caller's line of
// context. Each line is exactly the text printed, line end included (a few
// messages have none).
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace vl {

struct failure {
    std::vector<std::string> lines;
    // A refusal without words of its own: the input was one the step does not
    // take (a picture of a size no file may have), and the caller says so with
    // what it knows, such as the file the picture was for. Made by refusal().
    bool unworded = false;
    // Help for a person, printed on standard error after the lines as
    // "hint: <text>\n": the reason, then the next step. The texts have no
    // prefix and no line end; a failure shows at most two.
    std::vector<std::string> hints{};
    // What a refused input holds, as a tag a caller may put in its own words
    // (the disk-image module's blank_disk_tag, thirteen_sector_tag); empty
    // for most failures.
    std::string_view held{};
};

// The failure of a step that refuses without a line of its own.
inline failure refusal() { return failure{{}, true}; }

// A failure of one line; the text is printf-formatted.
failure fail(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The failure with one more line of context after its own lines.
failure add_line(failure error, const char* format, ...) __attribute__((format(printf, 2, 3)));

// The failure with one more hint after its own; the text is printf-formatted.
failure add_hint(failure error, const char* format, ...) __attribute__((format(printf, 2, 3)));

// printf-formatting into a string.
std::string format_text(const char* format, ...) __attribute__((format(printf, 1, 2)));

// A value, or the failure that took its place.
template <class T>
class [[nodiscard]] result {
public:
    result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
    result(failure error) : state_(std::in_place_index<1>, std::move(error)) {}

    bool ok() const { return state_.index() == 0; }
    explicit operator bool() const { return ok(); }

    T& value() & { return std::get<0>(state_); }
    const T& value() const& { return std::get<0>(state_); }
    T&& value() && { return std::get<0>(std::move(state_)); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }
    T&& operator*() && { return std::move(*this).value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }

    const failure& error() const& { return std::get<1>(state_); }
    failure&& error() && { return std::get<1>(std::move(state_)); }

private:
    std::variant<T, failure> state_;
};

// Lines a reader reports on its way without failing, in order. The program
// prints them where the reader returns; a later failure carries them first.
// One element may hold several lines that belong together.
using warning_lines = std::vector<std::string>;

template <class T>
struct with_warnings {
    T value;
    warning_lines warnings;
};

// The failure with the earlier warnings put before its own lines.
failure after_warnings(warning_lines warnings, failure error);

// The value of a result that carries nothing but success.
struct done {};
using status = result<done>;

}  // namespace vl
