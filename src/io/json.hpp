// JSON text written as it is built: members and elements get their commas
// from the writer, strings their escapes, so no caller joins or edits text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vl {

struct json_writer {
    std::string text;
    // For each object or array open, whether it holds nothing yet.
    std::vector<bool> empty;
    // A key was written: the value that follows takes no comma.
    bool after_key = false;
};

// text as a JSON string: quotes, backslashes and control bytes escaped; other
// bytes as they are.
std::string json_string(std::string_view text);

void json_begin_object(json_writer& out);
void json_end_object(json_writer& out);
void json_begin_array(json_writer& out);
void json_end_array(json_writer& out);
// A member's key; its value is written next.
void json_key(json_writer& out, std::string_view key);
void json_text(json_writer& out, std::string_view text);
void json_text_or_null(json_writer& out, const char* text);  // null for nullptr
void json_number(json_writer& out, std::int64_t number);
void json_bool(json_writer& out, bool truth);
// A member: its key, then its value.
void json_member_text(json_writer& out, std::string_view key, std::string_view text);
void json_member_text_or_null(json_writer& out, std::string_view key, const char* text);
void json_member_number(json_writer& out, std::string_view key, std::int64_t number);
void json_member_bool(json_writer& out, std::string_view key, bool truth);
// Text that is JSON already (a value made by another writer).
void json_raw(json_writer& out, std::string_view json);

}  // namespace vl
