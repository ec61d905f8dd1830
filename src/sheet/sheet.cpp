/*
 * Reads a sheet picture by first taking up to eight leading bytes of the stream and handing them,
 * with the stream now past them, to the reader that sheet_format_of picks from those bytes.
 * load_sheet_picture adds opening the file by name and an open or read error line. The rest
 * matches a picture's width, height and bit count against the rows of sheet_grids to name the
 * sheet it looks like, and builds the hint texts for a picture whose grid is not the one wanted.
 */
#include "sheet.hpp"

#include <cerrno>
#include <utility>

#include "file.hpp"

namespace vl {
sheet_head read_sheet_head(std::FILE* file) {
    sheet_head head;
    // fread returns how many bytes it actually got, so size is below 8 for a shorter file and 0
    // for an empty or failing stream; view() shows only those bytes.
    head.size = std::fread(head.bytes.data(), 1, head.bytes.size(), file);
    return head;
}

result<sheet_picture> read_sheet_picture(std::FILE* file) {
    const sheet_head head = read_sheet_head(file);
    // The same head goes both to the format choice and to the reader, because its bytes are
    // already taken from the stream and are not read again.
    return sheet_format_of(head.view()).read(head.view(), file);
}

const sheet_grid& grid_of(std::string_view role) {
    for (const sheet_grid& grid : sheet_grids)
        if (grid.role == role) return grid;
    // An unknown role falls back to the first row, "levels", rather than failing.
    return sheet_grids.front();
}

std::string_view sheet_role(std::int64_t width, std::int64_t height, int bits) {
    if (width <= 0 || height <= 0) return "";
    for (const sheet_grid& grid : sheet_grids) {
        // A grid fits when the width splits into whole columns and width:height equals
        // columns:rows, so cells are square. Example 256 × 256: levels gives 256*16=4096 against
        // 256*20=5120 and is skipped; rooms gives 4096 = 4096.
        if (width % grid.columns != 0 || height * grid.columns != width * grid.rows) continue;
        // The rooms row comes before the mask row with the same 16 × 16 grid, so the loop never
        // reaches "mask" itself; a 1-bit picture of that grid is reported as a mask here instead.
        if (grid.role == "rooms" && bits == 1) return "mask";
        return grid.role;
    }
    return "";
}

std::string sheet_size_text(std::int64_t width, std::int64_t height, int bits) {
    const std::string_view role = sheet_role(width, height, bits);
    if (role.empty())
        return format_text("%lld \u00D7 %lld pixels", static_cast<long long>(width),
                           static_cast<long long>(height));
    const sheet_grid& grid = grid_of(role);
    // Example 256 × 256 at 8 bits: "16 × 16 cells of 16 pixels: the room sheet".
    return format_text("%d \u00D7 %d cells of %lld pixels: %s", grid.columns, grid.rows,
                       static_cast<long long>(width / grid.columns), grid.what);
}

std::string sheet_grid_hint(const std::string& name, std::int64_t width, std::int64_t height,
                            int bits, std::string_view wanted) {
    const sheet_grid& grid = grid_of(wanted);
    return format_text("'%s' is %s; %s needs %d \u00D7 %d cells", name.c_str(),
                       sheet_size_text(width, height, bits).c_str(), grid.program, grid.columns,
                       grid.rows);
}

std::optional<std::string> other_sheet_hint(const std::string& name, std::int64_t width,
                                            std::int64_t height, int bits,
                                            std::string_view wanted) {
    const std::string_view role = sheet_role(width, height, bits);
    // No hint when the picture fits no grid or when its grid has as many rows as the wanted one,
    // so rooms and mask, both 16 rows, never draw a hint for each other.
    if (role.empty() || grid_of(role).rows == grid_of(wanted).rows) return std::nullopt;
    return sheet_grid_hint(name, width, height, bits, wanted);
}

failure sheet_open_failure(const std::string& name, int error_number) {
    failure error = open_failure(name, error_number);
    // Only a missing file gets the hint about vlsheet.
    if (error_number != ENOENT) return error;
    return add_hint(std::move(error),
                    "make a starter sheet with vlsheet, or name yours on the command line");
}

result<sheet_picture> load_sheet_picture(const std::string& name) {
    const file_handle file = open_file(name.c_str(), "rb");
    if (!file) return sheet_open_failure(name, errno);
    result<sheet_picture> picture = read_sheet_picture(file.get());
    // The read line comes after the reader's own failure lines.
    if (!picture) return add_line(std::move(picture).error(), "error: read '%s'\n", name.c_str());
    return picture;
}

}  // namespace vl
