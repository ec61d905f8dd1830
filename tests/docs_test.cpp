// The documents cannot fall behind the programs: every option the sources
// accept is documented in the notes file and the manual pages, and every
// option the documents name is accepted by the program.
#include <gtest/gtest.h>

#include <cctype>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "atlas_options.hpp"
#include "diskimage.hpp"
#include "gallery.hpp"
#include "options.hpp"
#include "sheet_maker_options.hpp"
#include "support/support.hpp"

namespace fs = std::filesystem;
using vl::test::source_dir;

namespace {

std::string text_of(const fs::path& path) {
    const auto content = vl::test::read_file(path);
    return std::string(content.begin(), content.end());
}

// roff writes a minus sign as "\-"; the reader sees "-".
std::string plain_roff(std::string text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == '-') continue;
        out += text[i];
    }
    return out;
}

// Every "--word" in a text.
std::set<std::string> options_in(const std::string& text) {
    const std::regex pattern(R"re((--[a-z0-9][a-z0-9-]*[a-z0-9]))re");
    std::set<std::string> found;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), pattern);
         it != std::sregex_iterator(); ++it)
        found.insert((*it)[1].str());
    return found;
}

// The option as a whole word: "--switch-tile-bg" is not found inside
// "--switch-tile-bg-mesh" alone.
bool mentions(const std::string& text, const std::string& option) {
    for (std::size_t at = text.find(option); at != std::string::npos;
         at = text.find(option, at + 1)) {
        const std::size_t end = at + option.size();
        const bool word_end =
            end == text.size() ||
            !(std::isalnum(static_cast<unsigned char>(text[end])) || text[end] == '-');
        if (word_end) return true;
    }
    return false;
}

// The names the programs' command-line tables accept.
template <class Options>
std::set<std::string> accepted_by(const vl::command_line<Options>& accepted) {
    const std::vector<std::string> names = vl::option_names(accepted);
    return std::set<std::string>(names.begin(), names.end());
}

const std::set<std::string>& chamber_options() {
    static const std::set<std::string> options = accepted_by(vl::chamber_command_line());
    return options;
}

const std::set<std::string>& atlas_options() {
    static const std::set<std::string> options = accepted_by(vl::atlas_command_line());
    return options;
}

TEST(docs, sources_list_the_options) {
    // Guards the extraction itself: an empty list would make every check pass.
    EXPECT_GE(chamber_options().size(), 44u);
    EXPECT_TRUE(chamber_options().contains("--switch-tile-bg-mesh"));
    EXPECT_TRUE(chamber_options().contains("--kaldran"));
    EXPECT_TRUE(chamber_options().contains("--do"));
    EXPECT_EQ(atlas_options(),
              (std::set<std::string>{
                  "--a2",      "--disk",     "--do",      "--help",   "--pc",
                  "--pc98",    "--png",      "--po",      "--tiled",  "--version",
                  "--x68k",    "-o",         "--output",  "--scale",  "--vespar",
                  "--morrowe", "--keldran",  "--kaldran", "--thurn",  "--haldweir",
                  "--orvel",   "--zarnholt", "--umbre",   "--poster", "--poster-only"}));
}

TEST(docs, every_accepted_option_is_documented) {
    const std::string notes = text_of(source_dir / "docs/vlchamber.txt");
    const std::string chamber_man = plain_roff(text_of(source_dir / "docs/vlchamber.1"));
    const std::string atlas_man = plain_roff(text_of(source_dir / "docs/vlatlas.1"));
    const std::string readme = text_of(source_dir / "README.md");
    for (const auto& option : chamber_options()) {
        EXPECT_TRUE(mentions(notes, option)) << option << " missing in docs/vlchamber.txt";
        EXPECT_TRUE(mentions(chamber_man, option)) << option << " missing in docs/vlchamber.1";
    }
    for (const auto& option : atlas_options()) {
        EXPECT_TRUE(mentions(atlas_man, option)) << option << " missing in docs/vlatlas.1";
        EXPECT_TRUE(mentions(readme, option)) << option << " missing in README.md";
    }
}

// Each documented option, given alone (with values where it takes some), is
// not reported as unknown by the program.
void expect_accepted(const std::string& program, const std::set<std::string>& documented,
                     const std::string& document) {
    ASSERT_FALSE(documented.empty()) << document;
    vl::test::temp_dir dir;
    for (const auto& option : documented) {
        const auto result = vl::test::run_program(program, {option, "1", "2", "3"}, dir.path());
        EXPECT_EQ(result.output.find("unknown option"), std::string::npos)
            << document << " names " << option << ", which the program rejects:\n"
            << result.output;
    }
}

TEST(docs, every_documented_option_is_accepted) {
    const auto notes = options_in(text_of(source_dir / "docs/vlchamber.txt"));
    const auto chamber_man = options_in(plain_roff(text_of(source_dir / "docs/vlchamber.1")));
    const auto atlas_man = options_in(plain_roff(text_of(source_dir / "docs/vlatlas.1")));
    expect_accepted(vl::test::vlchamber_path, notes, "docs/vlchamber.txt");
    expect_accepted(vl::test::vlchamber_path, chamber_man, "docs/vlchamber.1");
    expect_accepted(vl::test::vlatlas_path, atlas_man, "docs/vlatlas.1");
    // The documents name nothing beyond what the sources accept.
    for (const auto& option : notes) EXPECT_TRUE(chamber_options().contains(option)) << option;
    for (const auto& option : atlas_man) EXPECT_TRUE(atlas_options().contains(option)) << option;
}

TEST(docs, documents_name_the_default_images_and_the_notes_file) {
    const std::vector<fs::path> documents = {"docs/vlchamber.txt", "docs/vlchamber.1",
                                             "docs/vlatlas.1", "README.md"};
    for (const auto& document : documents) {
        const std::string text = plain_roff(text_of(source_dir / document));
        for (const vl::port_row& port : vl::port_table) {
            if (const char* image = port.default_image) {
                EXPECT_NE(text.find(image), std::string::npos) << image << " in " << document;
            }
        }
        for (const auto& row : vl::dungeon_table)
            if (document != "docs/vlchamber.1") {
                EXPECT_NE(text.find(row.pc_file), std::string::npos)
                    << row.pc_file << " in " << document;
            }
    }
    // The usage text sends the reader to the notes file, which must exist.
    vl::test::temp_dir dir;
    const auto usage = vl::test::run_program(vl::test::vlchamber_path, {"--help"}, dir.path());
    EXPECT_NE(usage.output.find("see vlchamber.txt"), std::string::npos);
    EXPECT_TRUE(fs::exists(source_dir / "docs/vlchamber.txt"));
    // The README opens with the two commands.
    const std::string readme = text_of(source_dir / "README.md");
    const auto demo = readme.find("scripts/demo"), test = readme.find("scripts/test");
    ASSERT_NE(demo, std::string::npos);
    ASSERT_NE(test, std::string::npos);
    EXPECT_LT(demo, test);
    EXPECT_LT(test, 600u);
}

// The manual pages are well-formed roff: groff reports no warnings.
// Every container the programs recognise is named wherever the ports are
// described, with the lines of the reads it can make fail.
TEST(docs, documents_name_every_disk_image_container) {
    const std::vector<fs::path> documents = {"docs/vlchamber.txt", "docs/vlchamber.1",
                                             "docs/vlatlas.1", "README.md"};
    ASSERT_FALSE(vl::container_table().empty());
    for (const auto& document : documents) {
        const std::string text = plain_roff(text_of(source_dir / document));
        for (const vl::container_row& row : vl::container_table())
            EXPECT_NE(text.find(row.name), std::string::npos) << row.name << " in " << document;
        for (const char* line :
             {"unreadable sector '", "unsupported disk image '", "damaged disk image '"})
            EXPECT_NE(text.find(line), std::string::npos) << line << " in " << document;
    }
}

TEST(docs, manual_pages_format_cleanly) {
    VL_REQUIRE_TOOL("groff");
    for (const char* page : {"docs/vlatlas.1", "docs/vlchamber.1"}) {
        std::string output;
        const std::string command =
            "groff -man -Tutf8 -ww -z '" + (source_dir / page).string() + "' 2>&1";
        EXPECT_EQ(vl::test::run_shell(command, &output), 0) << page;
        EXPECT_EQ(output, "") << page;
    }
}

// The version is written once, in the build; the manual pages name the one the
// programs report.
TEST(docs, manual_pages_name_the_version_the_programs_report) {
    vl::test::temp_dir dir;
    const auto result = vl::test::run_program(vl::test::vlchamber_path, {"--version"}, dir.path());
    const std::string prefix = "vlchamber version ";
    ASSERT_TRUE(result.output.starts_with(prefix)) << result.output;
    ASSERT_TRUE(result.output.ends_with("\n")) << result.output;
    const std::string version =
        result.output.substr(prefix.size(), result.output.size() - prefix.size() - 1);
    EXPECT_FALSE(version.empty());
    EXPECT_NE(text_of(source_dir / "docs/vlatlas.1").find("\"vlatlas " + version + "\""),
              std::string::npos);
    EXPECT_NE(text_of(source_dir / "docs/vlchamber.1").find("\"vlchamber " + version + "\""),
              std::string::npos);
}

// A program with a manual page of its own (docs/PROGRAM.1): its options are in
// the page and in the README from readme_marker on, every option the page
// names is accepted, the page names the version the program reports and
// formats cleanly.
void expect_program_documented(const std::string& program, const std::string& path,
                               const std::set<std::string>& options,
                               const std::string& readme_marker) {
    const fs::path page = source_dir / "docs" / (program + ".1");
    const std::string man = plain_roff(text_of(page));
    const std::string readme = text_of(source_dir / "README.md");
    const std::size_t synopsis = readme.find(readme_marker);
    ASSERT_NE(synopsis, std::string::npos) << readme_marker;
    for (const auto& option : options) {
        EXPECT_TRUE(mentions(man, option)) << option << " missing in " << page;
        EXPECT_TRUE(mentions(readme.substr(synopsis), option)) << option << " missing in README.md";
    }
    for (const auto& option : options_in(man)) EXPECT_TRUE(options.contains(option)) << option;

    vl::test::temp_dir dir;
    const auto result = vl::test::run_program(path, {"--version"}, dir.path());
    EXPECT_EQ(result.status, 1);
    const std::string prefix = program + " version ";
    ASSERT_TRUE(result.output.starts_with(prefix)) << result.output;
    const std::string version =
        result.output.substr(prefix.size(), result.output.size() - prefix.size() - 1);
    EXPECT_NE(text_of(page).find("\"" + program + " " + version + "\""), std::string::npos);

    VL_REQUIRE_TOOL("groff");
    std::string output;
    const std::string command = "groff -man -Tutf8 -ww -z '" + page.string() + "' 2>&1";
    EXPECT_EQ(vl::test::run_shell(command, &output), 0);
    EXPECT_EQ(output, "");
}

// vlgallery is documented, and the README shows the screenshot it refers to.
TEST(docs, vlgallery_is_documented) {
    const std::set<std::string> options = accepted_by(vl::gallery_command_line());
    EXPECT_EQ(options, (std::set<std::string>{"--help", "--version"}));
    const std::string readme = text_of(source_dir / "README.md");
    EXPECT_NE(readme.find("](docs/gallery.png)"), std::string::npos);
    EXPECT_TRUE(fs::exists(source_dir / "docs/gallery.png"));
    expect_program_documented("vlgallery", VLGALLERY_PATH, options, "vlgallery [");
}

// vlsheet is documented, its manual page installed, and the README's first
// steps, after its two opening commands, start from it.
TEST(docs, vlsheet_is_documented) {
    const std::set<std::string> options = accepted_by(vl::sheet_maker_command_line());
    ASSERT_TRUE(options.contains("--cell"));
    const std::string readme = text_of(source_dir / "README.md");
    const std::size_t first_steps = readme.find("## First steps");
    ASSERT_NE(first_steps, std::string::npos);
    EXPECT_LT(readme.find("scripts/test"), first_steps);
    EXPECT_LT(first_steps, readme.find("\n    vlsheet", first_steps));
    EXPECT_NE(text_of(source_dir / "CMakeLists.txt").find("docs/vlsheet.1"), std::string::npos);
    expect_program_documented("vlsheet", VLSHEET_PATH, options, "`vlsheet [");
}

}  // namespace
