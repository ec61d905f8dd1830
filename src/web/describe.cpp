/*
 * Builds the engine's description as one JSON text by calling json_writer functions in output
 * order, so every begin is matched by its end before the next member. Options come from each
 * program's command line; a default value is read from a default-constructed options record
 * through the row's current function. The ports, sector orders, picture formats, dungeons and
 * sheet grids are each written by walking their tables.
 */
#include "describe.hpp"

#include <array>

#include "atlas_options.hpp"
#include "gallery.hpp"
#include "json.hpp"
#include "options.hpp"
#include "pictures.hpp"
#include "sheet.hpp"

namespace vl {
namespace {

// describe_doc indexes this array by casting value_kind to an integer, so the names must stay in
// the enumerators' order.
constexpr std::array<const char*, 6> value_kind_names = {"none",   "number", "choice",
                                                         "digits", "file",   "folder"};

// Only these three kinds get min and max members; the rest have no range.
bool has_range(value_kind kind) {
    return kind == value_kind::number || kind == value_kind::choice || kind == value_kind::digits;
}

// Writes members into an object the caller has opened and will close. usage falls back to the
// option's name when the doc gives none (null).
void describe_doc(json_writer& out, std::string_view name, const option_doc& doc) {
    json_member_text(out, "name", name);
    json_member_text(out, "usage", doc.usage != nullptr ? std::string_view(doc.usage) : name);
    json_member_text(out, "help", doc.help);
    json_member_bool(out, "listed", doc.listed);
    json_member_bool(out, "output", doc.output);
    json_member_text(out, "kind", value_kind_names[static_cast<std::size_t>(doc.kind)]);
    json_member_number(out, "count", doc.count);
    json_member_text_or_null(out, "group", doc.group);
    json_member_bool(out, "exclusive", doc.exclusive);
    // The early return leaves min and max out for kinds without a range.
    if (!has_range(doc.kind)) return;
    json_member_number(out, "min", doc.min);
    json_member_number(out, "max", doc.max);
}

// defaults holds the values a run has when no option is given. Passing it to row.current yields
// each option's default as text; rows whose current is null get no "default" member.
template <class Options>
void describe_program(json_writer& out, const command_line<Options>& accepted) {
    const Options defaults{};
    json_begin_object(out);
    json_member_text(out, "name", accepted.program);
    json_key(out, "options");
    json_begin_array(out);
    for (const option_row<Options>& row : accepted.options) {
        json_begin_object(out);
        describe_doc(out, row.name, row.doc);
        if (row.current != nullptr) {
            json_member_text(out, "default", row.current(defaults));
        }
        json_end_object(out);
    }
    json_end_array(out);
    json_end_object(out);
}

void describe_ports(json_writer& out) {
    json_begin_array(out);
    for (const port_row& row : port_table) {
        json_begin_object(out);
        json_member_text(out, "id", row.short_name);
        json_member_text(out, "option", row.option);
        json_member_text(out, "name", row.name);
        // Exactly the row whose id equals default_port is marked default.
        json_member_bool(out, "default", row.id == default_port);
        json_member_text_or_null(out, "image", row.default_image);
        json_end_object(out);
    }
    json_end_array(out);
}

void describe_orders(json_writer& out) {
    json_begin_array(out);
    for (const sector_order_row& row : sector_order_table) {
        json_begin_object(out);
        json_member_text(out, "option", row.option);
        json_member_text(out, "name", row.name);
        json_end_object(out);
    }
    json_end_array(out);
}

void describe_formats(json_writer& out) {
    json_begin_array(out);
    for (const picture_format* format : picture_formats) {
        json_begin_object(out);
        json_member_text(out, "name", format->name);
        json_key(out, "extensions");
        json_begin_array(out);
        for (const std::string_view extension : format->extensions) json_text(out, extension);
        json_end_array(out);
        json_member_text(out, "media_type", format->media_type);
        json_member_text_or_null(out, "option", format->option);
        json_member_bool(out, "reads", format->reads());
        json_member_bool(out, "writes", format->writes());
        // The default format is recognised by address, not by name.
        json_member_bool(out, "default", format == &default_picture_format);
        json_end_object(out);
    }
    json_end_array(out);
}

void describe_sheets(json_writer& out) {
    json_begin_array(out);
    for (const sheet_grid& grid : sheet_grids) {
        json_begin_object(out);
        json_member_text(out, "role", grid.role);
        json_member_text(out, "name", grid.name);
        json_member_number(out, "columns", grid.columns);
        json_member_number(out, "rows", grid.rows);
        json_member_text(out, "program", grid.program);
        json_end_object(out);
    }
    json_end_array(out);
}

}  // namespace

// Members appear in this order: output_folder, programs (vlatlas, chamber, gallery), ports,
// orders, formats, dungeons (names only), sheets. The built text is moved out of the writer.
std::string engine_description() {
    json_writer out;
    json_begin_object(out);
    json_member_text(out, "output_folder", page_output_folder);
    json_key(out, "programs");
    json_begin_array(out);
    describe_program(out, atlas_command_line());
    describe_program(out, chamber_command_line());
    describe_program(out, gallery_command_line());
    json_end_array(out);
    json_key(out, "ports");
    describe_ports(out);
    json_key(out, "orders");
    describe_orders(out);
    json_key(out, "formats");
    describe_formats(out);
    json_key(out, "dungeons");
    json_begin_array(out);
    for (const dungeon_row& row : dungeon_table) json_text(out, row.name);
    json_end_array(out);
    json_key(out, "sheets");
    describe_sheets(out);
    json_end_object(out);
    return std::move(out.text);
}

}  // namespace vl
