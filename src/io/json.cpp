/*
 * Builds JSON text by appending to a json_writer, and each value function calls start_value first,
 * so the writer's state places every comma and callers never do. The writer's empty stack holds
 * one flag for each open object or array: open pushes it and close pops it. after_key lets the
 * value that follows json_key skip the comma, because the comma came before the key. A member is a
 * key call followed by a value call, and json_string quotes and escapes both keys and text.
 * Callers must pair each begin with its matching end, since close appends whatever bracket it is
 * given.
 */
#include "json.hpp"

#include <cstdio>

namespace vl {

std::string json_string(std::string_view text) {
    std::string out = "\"";
    for (const char c : text) {
        // Taken as unsigned so that bytes of 0x80 and above, which are negative where char is
        // signed, are not caught by the control test and pass through unchanged.
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (byte < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
            out += escaped;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

namespace {

// Starts a value: after a key nothing, in a container a comma after the first.
void start_value(json_writer& out) {
    // The value belongs to the member whose key was just written, so any comma needed was placed
    // before that key.
    if (out.after_key) {
        out.after_key = false;
        return;
    }
    // A value outside any container takes no comma.
    if (out.empty.empty()) return;
    // For [1,2] the first value finds its flag true, writes no comma and clears it, and the second
    // finds it false and writes ','.
    if (!out.empty.back()) out.text += ',';
    out.empty.back() = false;
}

void open(json_writer& out, char bracket) {
    start_value(out);
    out.text += bracket;
    // Pushed only after start_value, so the comma before the new container is decided by its
    // parent's flag.
    out.empty.push_back(true);
}

void close(json_writer& out, char bracket) {
    out.text += bracket;
    if (!out.empty.empty()) out.empty.pop_back();
}

}  // namespace

void json_begin_object(json_writer& out) { open(out, '{'); }
void json_end_object(json_writer& out) { close(out, '}'); }
void json_begin_array(json_writer& out) { open(out, '['); }
void json_end_array(json_writer& out) { close(out, ']'); }

void json_key(json_writer& out, std::string_view key) {
    start_value(out);
    out.text += json_string(key);
    out.text += ':';
    out.after_key = true;
}

void json_text(json_writer& out, std::string_view text) {
    start_value(out);
    out.text += json_string(text);
}

void json_text_or_null(json_writer& out, const char* text) {
    // json_raw calls start_value itself, so null gets its comma like any other value.
    if (text == nullptr) return json_raw(out, "null");
    json_text(out, text);
}

void json_number(json_writer& out, std::int64_t number) {
    start_value(out);
    out.text += std::to_string(number);
}

void json_bool(json_writer& out, bool truth) {
    start_value(out);
    out.text += truth ? "true" : "false";
}

void json_member_text(json_writer& out, std::string_view key, std::string_view text) {
    json_key(out, key);
    json_text(out, text);
}

void json_member_text_or_null(json_writer& out, std::string_view key, const char* text) {
    json_key(out, key);
    json_text_or_null(out, text);
}

void json_member_number(json_writer& out, std::string_view key, std::int64_t number) {
    json_key(out, key);
    json_number(out, number);
}

void json_member_bool(json_writer& out, std::string_view key, bool truth) {
    json_key(out, key);
    json_bool(out, truth);
}

void json_raw(json_writer& out, std::string_view json) {
    start_value(out);
    out.text += json;
}

}  // namespace vl
