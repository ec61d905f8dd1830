/*
 * Builds failure values and formatted strings from printf-style arguments: each variadic entry
 * point opens its argument list and hands it to vformat. fail starts a failure with one line,
 * add_line and add_hint append to it, and after_warnings puts earlier warnings before its lines.
 */
#include "failure.hpp"

#include <array>
#include <cstdarg>
#include <cstdio>
#include <iterator>

namespace vl {
namespace {

std::string vformat(const char* format, std::va_list args) {
    // Nearly every message fits the buffer: one formatting pass. A reader of a
    // damaged disk can report a hundred thousand lines, so this is worth it.
    std::array<char, 256> buffer;
    std::va_list copy;
    // The first pass consumes a copy, so args is still unread for the second pass when the text
    // overflows the buffer.
    va_copy(copy, args);
    const int length = std::vsnprintf(buffer.data(), buffer.size(), format, copy);
    va_end(copy);
    // A formatting error or an empty text gives an empty string.
    if (length <= 0) return {};
    const auto size = static_cast<std::size_t>(length);
    // A 300-character text gives length 300, not below 256, so it is formatted again into a
    // 300-byte string.
    if (size < buffer.size()) return std::string(buffer.data(), size);
    std::string text(size, '\0');
    std::vsnprintf(text.data(), size + 1, format, args);
    return text;
}

}  // namespace

std::string format_text(const char* format, ...) {
    std::va_list args;
    va_start(args, format);
    std::string text = vformat(format, args);
    va_end(args);
    return text;
}

failure fail(const char* format, ...) {
    std::va_list args;
    va_start(args, format);
    failure error{{vformat(format, args)}};
    va_end(args);
    return error;
}

failure add_line(failure error, const char* format, ...) {
    std::va_list args;
    va_start(args, format);
    error.lines.push_back(vformat(format, args));
    va_end(args);
    return error;
}

failure add_hint(failure error, const char* format, ...) {
    std::va_list args;
    va_start(args, format);
    error.hints.push_back(vformat(format, args));
    va_end(args);
    return error;
}

failure after_warnings(warning_lines warnings, failure error) {
    warnings.insert(warnings.end(), std::make_move_iterator(error.lines.begin()),
                    std::make_move_iterator(error.lines.end()));
    // Only the lines change; unworded, hints and held carry over as they were.
    return failure{std::move(warnings), error.unworded, std::move(error.hints), error.held};
}

}  // namespace vl
