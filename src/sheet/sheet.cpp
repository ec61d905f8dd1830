#include "sheet.hpp"

#include <utility>

#include "file.hpp"

namespace vl {
namespace {

result<sheet_picture> read_bmp_picture(std::span<const std::uint8_t> head, std::FILE* rest) {
    result<bitmap_picture> picture = read_bitmap(rest, head);
    if (!picture) return std::move(picture).error();
    return sheet_picture{std::move(*picture), {}};
}

}  // namespace

// clang-format off
// signature          reader
const std::array<sheet_format<picture_reader>, 2> sheet_formats = {{
    {png_signature,    read_png_picture},
    {{},               read_bmp_picture},   // "BM", and every file no row above takes
}};
// clang-format on

sheet_head read_sheet_head(std::FILE* file) {
    sheet_head head;
    head.size = std::fread(head.bytes.data(), 1, head.bytes.size(), file);
    return head;
}

result<sheet_picture> read_sheet_picture(std::FILE* file) {
    const sheet_head head = read_sheet_head(file);
    return reader_for(sheet_formats, head.view())(head.view(), file);
}

result<sheet_picture> load_sheet_picture(const std::string& name) {
    const file_handle file = open_file(name.c_str(), "rb");
    if (!file) return fail("error: open '%s'\n", name.c_str());
    result<sheet_picture> picture = read_sheet_picture(file.get());
    if (!picture) return add_line(std::move(picture).error(), "error: read '%s'\n", name.c_str());
    return picture;
}

}  // namespace vl
