#include "command_line.hpp"

#include "cli.hpp"

namespace vl {

int finish_run(const run_end& end) {
    print_lines(end.lines);
    return end.status;
}

run_end version_end(std::string_view program) {
    return run_end{{format_text("%s version %s\n", std::string(program).c_str(),
                                std::string(program_version()).c_str())}};
}

run_end unknown_option(std::string_view arg) {
    return run_end{{format_text("unknown option '%s'\n", std::string(arg).c_str())}};
}

run_end unneeded_parameter(std::string_view arg) {
    return run_end{{format_text("unneeded parameter '%s'\n", std::string(arg).c_str())}};
}

std::vector<std::string> usage_lines(std::initializer_list<std::vector<std::string>> parts) {
    std::vector<std::string> lines;
    for (const std::vector<std::string>& part : parts)
        lines.insert(lines.end(), part.begin(), part.end());
    return lines;
}

status take_disk_name(std::optional<std::string>& disk, argument_cursor& cursor) {
    const std::optional<std::string_view> name = cursor.take();
    if (!name) return fail("no disk image\n");
    disk = std::string(*name);
    return done{};
}

std::vector<std::string> sector_order_usage() {
    return {
        "        --do | --po               specify sector order of Apple][ disk image\n",
        "                                      --do    DOS 3.3 order\n",
        "                                      --po    ProDOS order\n",
    };
}

}  // namespace vl
