// vlgallery: which names are pictures, the sizes read from picture headers, and
// the page the real program writes for folders of hand-made files (order,
// grouping, escaping, the empty and partial folders, failures and statuses).
// The expectations are written out by hand.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "gallery.hpp"
#include "markup.hpp"
#include "support/run_end_printer.hpp"
#include "support/support.hpp"

namespace vl::test {
namespace {

namespace fs = std::filesystem;

const std::string vlgallery_path = VLGALLERY_PATH;

std::string text_of(const fs::path& path) {
    const bytes content = read_file(path);
    return std::string(content.begin(), content.end());
}

// The first 26 bytes of a BMP file with a 40-byte info header, laid out by hand.
bytes bmp_header(std::int32_t width, std::int32_t height) {
    bytes header = {'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0, 40, 0, 0, 0};
    for (const std::int32_t value : {width, height})
        for (int i = 0; i < 4; ++i)
            header.push_back(
                static_cast<std::uint8_t>(static_cast<std::uint32_t>(value) >> (8 * i)));
    return header;
}

// The start of a PNG file up to the end of its IHDR size fields.
bytes png_header(std::uint32_t width, std::uint32_t height) {
    bytes header = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
    for (const std::uint32_t value : {width, height})
        for (int i = 3; i >= 0; --i) header.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    return header;
}

TEST(gallery_names, only_the_names_the_programs_write_are_pictures) {
    const std::vector<known_picture> names = known_picture_names();
    struct name_case {
        const char* file;
        bool picture;
    };
    const name_case cases[] = {
        {"vl.Vespar.L1.bmp", true},
        {"vl.Umbre.L8.png", true},
        {"vl.Vespar.R01.bmp", true},
        {"vl.Umbre.R64.bmp", true},
        {"vl.Vespar.R01.West.Trick.png", true},
        {"vl.Vespar.R02.Trick-1.bmp", true},  // a trick variant without an entrance
        {"vl.Vespar.R02.North.Trick-2.bmp", true},
        {"vl.Keldran.R02.North.Trick-1a.bmp", true},  // variants with letters
        {"vl.Vespar.R02.Trick.bmp", true},            // markers over the untouched room
        {"vl.Vespar.L0.bmp", false},
        {"vl.Vespar.L9.bmp", false},
        {"vl.Vespar.L01.bmp", false},
        {"vl.Vespar.R1.bmp", false},   // room numbers have two digits
        {"vl.Vespar.R17.bmp", false},  // Vespar has 16 rooms
        {"vl.Umbre.R65.bmp", false},
        {"vl.Vespar.R02-1.bmp", false},              // a variant only exists with tricks
        {"vl.Vespar.R02.North.Trick-3.bmp", false},  // Vespar's room 2 has two variants
        {"vl.Vespar.R01.Trick-1.bmp", false},        // room 1 has none
        {"vl.Vespar.R01.Trick.North.bmp", false},
        {"vl.Vespar.R01.Up.bmp", false},
        {"vl.vespar.L1.bmp", false},
        {"vl.Kaldran.L1.bmp", false},
        {"vl.Vespar.L1.BMP", false},
        {"vl.Vespar.L1.gif", false},
        {"vl.Vespar.L1.bmp.bmp", false},
        {"vl.Vespar.L1.png.bak", false},
        {"xvl.Vespar.L1.bmp", false},
        {"vl.Vespar.L1", false},
        {".bmp", false},
        {"", false},
    };
    for (const name_case& c : cases)
        EXPECT_EQ(place_of_picture(c.file, names).has_value(), c.picture) << c.file;
    // 64 levels; 176 rooms for 5 entrances with and without tricks; 36 variants
    // for 5 entrances with tricks.
    EXPECT_EQ(names.size(), 64u + 176u * 5u * 2u + 36u * 5u);
}

TEST(gallery_headers, sizes_come_from_the_bmp_or_png_header) {
    struct header_case {
        const char* what;
        bytes header;
        std::optional<picture_size> size;
    };
    bytes core = {'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 26, 0, 0, 0, 12, 0, 0, 0, 0x2C, 1, 7, 0};
    bytes truncated = bmp_header(5, 7);
    truncated.pop_back();
    bytes not_ihdr = png_header(5, 7);
    not_ihdr[12] = 'i';
    const header_case cases[] = {
        {"bmp", bmp_header(176, 176), picture_size{176, 176}},
        {"bmp top-down", bmp_header(5, -7), picture_size{5, 7}},
        {"bmp OS/2 header", core, picture_size{300, 7}},
        {"bmp without width", bmp_header(0, 7), std::nullopt},
        {"bmp negative width", bmp_header(-5, 7), std::nullopt},
        {"bmp cut short", truncated, std::nullopt},
        {"png", png_header(1280, 900), picture_size{1280, 900}},
        {"png without height", png_header(3, 0), std::nullopt},
        {"png of 2^31 pixels", png_header(0x80000000u, 1), std::nullopt},
        {"png without IHDR", not_ihdr, std::nullopt},
        {"text", bytes{'h', 'e', 'l', 'l', 'o'}, std::nullopt},
        {"empty", bytes{}, std::nullopt},
    };
    for (const header_case& c : cases) EXPECT_EQ(picture_size_of(c.header), c.size) << c.what;
}

TEST(gallery_headers, sizes_of_pictures_imagemagick_wrote) {
    VL_REQUIRE_TOOL("convert");
    temp_dir dir;
    for (const auto& [format, name] :
         {std::pair{"PNG", "a.png"}, std::pair{"BMP3", "a.bmp"}, std::pair{"BMP", "b.bmp"}}) {
        const std::string command = find_tool("convert") + " -size 37x13 xc:red '" + format + ":" +
                                    (dir.path() / name).string() + "' 2>&1";
        ASSERT_EQ(run_shell(command), 0) << command;
    }
    for (const char* name : {"a.png", "a.bmp", "b.bmp"}) {
        const bytes content = read_file(dir / name);
        EXPECT_EQ(picture_size_of(content), (picture_size{37, 13})) << name;
    }
}

TEST(gallery_headers, small_pictures_grow_by_whole_factors) {
    struct scale_case {
        picture_size size;
        std::uint32_t scale;
    };
    const scale_case cases[] = {{{128, 128}, 1}, {{176, 176}, 1}, {{704, 512}, 1},
                                {{64, 64}, 2},   {{88, 88}, 2},   {{127, 1}, 2},
                                {{100, 10}, 2},  {{3, 3}, 43},    {{1, 1}, 128}};
    for (const scale_case& c : cases)
        EXPECT_EQ(display_scale(c.size), c.scale) << c.size.width << "x" << c.size.height;
}

// Every match of pattern's first group in text, in order.
std::vector<std::string> all_of(const std::string& text, const std::string& pattern) {
    const std::regex re(pattern);
    std::vector<std::string> found;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), re); it != std::sregex_iterator();
         ++it)
        found.push_back((*it)[1].str());
    return found;
}

// The captions of each room box, in page order.
std::vector<std::vector<std::string>> room_boxes(const std::string& html) {
    std::vector<std::vector<std::string>> boxes;
    for (std::size_t at = html.find("<div class=\"room\">"); at != std::string::npos;
         at = html.find("<div class=\"room\">", at + 1)) {
        const std::size_t end = html.find("</div>", at);
        boxes.push_back(all_of(html.substr(at, end - at), "<figcaption>([^<]*)</figcaption>"));
    }
    return boxes;
}

struct gallery_run {
    run_result result;
    std::string page;
};

gallery_run run_gallery(const fs::path& folder) {
    gallery_run run;
    run.result = run_program(vlgallery_path, {folder.filename().string()}, folder.parent_path());
    if (fs::exists(folder / "index.html")) run.page = text_of(folder / "index.html");
    return run;
}

TEST(gallery_page, pictures_in_game_order_with_each_room_beside_its_variants) {
    temp_dir dir;
    const fs::path folder = dir / "pictures";
    fs::create_directory(folder);
    // Created in an order that is neither the page's nor the alphabet's.
    for (const char* name :
         {"vl.Umbre.R01.bmp", "vl.Vespar.R10.bmp", "vl.Vespar.R02.North.Trick-2.bmp",
          "vl.Vespar.R02.South.bmp", "vl.Vespar.R02.bmp", "vl.Vespar.R02.North.Trick-1.bmp",
          "vl.Vespar.R02.East.bmp", "vl.Vespar.R02.Trick-1.bmp", "vl.Vespar.R09.bmp",
          "vl.Keldran.R02.North.Trick-3.bmp", "vl.Keldran.R02.North.Trick-1b.bmp",
          "vl.Keldran.R02.North.Trick-2.bmp", "vl.Keldran.R02.North.Trick-1a.bmp"})
        write_file(folder / name, bmp_header(176, 176));
    write_file(folder / "vl.Vespar.L2.png", png_header(128, 128));
    write_file(folder / "vl.Vespar.L1.bmp", bmp_header(8, 8));
    write_file(folder / "vl.Keldran.L8.bmp", bmp_header(64, -64));

    const gallery_run run = run_gallery(folder);
    EXPECT_EQ(run.result.status, 0);
    EXPECT_EQ(run.result.output, "wrote 'pictures/index.html': 16 pictures\n");
    EXPECT_NE(run.page.find("16 pictures (3 level maps, 13 room pictures) from 3 dungeons: "
                            "<a href=\"#Vespar\">Vespar</a>, <a href=\"#Keldran\">Keldran</a>, "
                            "<a href=\"#Umbre\">Umbre</a>."),
              std::string::npos)
        << run.page;
    EXPECT_EQ(all_of(run.page, "<section id=\"([^\"]*)\">"),
              (std::vector<std::string>{"Vespar", "Keldran", "Umbre"}));
    const std::vector<std::vector<std::string>> expected_rooms = {
        {"vl.Vespar.R02.bmp", "vl.Vespar.R02.Trick-1.bmp", "vl.Vespar.R02.North.Trick-1.bmp",
         "vl.Vespar.R02.North.Trick-2.bmp", "vl.Vespar.R02.East.bmp", "vl.Vespar.R02.South.bmp"},
        {"vl.Vespar.R09.bmp"},
        {"vl.Vespar.R10.bmp"},
        {"vl.Keldran.R02.North.Trick-1a.bmp", "vl.Keldran.R02.North.Trick-1b.bmp",
         "vl.Keldran.R02.North.Trick-2.bmp", "vl.Keldran.R02.North.Trick-3.bmp"},
        {"vl.Umbre.R01.bmp"},
    };
    EXPECT_EQ(room_boxes(run.page), expected_rooms);
    EXPECT_EQ(all_of(run.page, "<h3>([^<]*)</h3>"),
              (std::vector<std::string>{"Level maps: 2 of 8", "Rooms: 3 of 16, 8 pictures",
                                        "Level maps: 1 of 8", "Rooms: 1 of 16, 4 pictures",
                                        "Rooms: 1 of 64, 1 picture"}));
    // Each picture links to its file and is scaled by a whole factor from its header.
    EXPECT_NE(run.page.find("<figure><a href=\"vl.Vespar.L1.bmp\"><img src=\"vl.Vespar.L1.bmp\" "
                            "alt=\"vl.Vespar.L1.bmp\" width=\"128\" height=\"128\"></a>"
                            "<figcaption>vl.Vespar.L1.bmp</figcaption></figure>"),
              std::string::npos);
    EXPECT_NE(run.page.find("<img src=\"vl.Keldran.L8.bmp\" alt=\"vl.Keldran.L8.bmp\" "
                            "width=\"128\" height=\"128\">"),
              std::string::npos);
    EXPECT_NE(run.page.find("<img src=\"vl.Vespar.L2.png\" alt=\"vl.Vespar.L2.png\" "
                            "width=\"128\" height=\"128\">"),
              std::string::npos);
    EXPECT_EQ(all_of(run.page, "<figcaption>(vl.Vespar.L[0-9][^<]*)</figcaption>"),
              (std::vector<std::string>{"vl.Vespar.L1.bmp", "vl.Vespar.L2.png"}));
}

TEST(gallery_page, crisp_offline_and_readable_without_scripts) {
    temp_dir dir;
    const fs::path folder = dir / "pictures";
    fs::create_directory(folder);
    write_file(folder / "vl.Orvel.L4.bmp", bmp_header(32, 32));
    const gallery_run run = run_gallery(folder);
    ASSERT_EQ(run.result.status, 0);
    EXPECT_NE(run.page.find("image-rendering:crisp-edges;image-rendering:pixelated"),
              std::string::npos);
    EXPECT_NE(run.page.find("width=\"128\" height=\"128\""), std::string::npos);
    // Nothing is fetched: no address with a scheme or host, no external style or script.
    for (const char* reference : {"http:", "https:", "//", "<link", "src=\"h", "@import"})
        EXPECT_EQ(run.page.find(reference), std::string::npos) << reference;
    // The one script only counts; the page holds the pictures as plain markup.
    EXPECT_EQ(all_of(run.page, "(<script)").size(), 1u);
    EXPECT_NE(run.page.find("<img src=\"vl.Orvel.L4.bmp\""), std::string::npos);
}

TEST(gallery_page, names_and_folders_are_escaped) {
    temp_dir dir;
    const fs::path folder = dir / "d<&\"'>";
    fs::create_directory(folder);
    write_file(folder / "vl.Thurn.R03.bmp", bmp_header(176, 176));
    write_file(folder / "a<b&\"c'.bmp", bmp_header(4, 4));
    write_file(folder / "vl.Thurn.L1 (copy) #2?.png", png_header(4, 4));
    write_file(folder / "VL.THURN.L1.BMP", bmp_header(4, 4));
    write_text(folder / "notes.txt", "not a picture");
    const gallery_run run = run_gallery(folder);
    ASSERT_EQ(run.result.status, 0) << run.result.output;
    EXPECT_NE(run.page.find("<title>Valorn pictures: d&lt;&amp;&quot;&#39;&gt;</title>"),
              std::string::npos);
    EXPECT_NE(run.page.find("<h1>Valorn pictures: d&lt;&amp;&quot;&#39;&gt;</h1>"),
              std::string::npos);
    EXPECT_NE(run.page.find("1 picture (0 level maps, 1 room picture) from 1 dungeon: "
                            "<a href=\"#Thurn\">Thurn</a>. <a href=\"#other-files\">3 other "
                            "files</a> listed below."),
              std::string::npos)
        << run.page;
    EXPECT_EQ(all_of(run.page, "<li>(.*)</li>"),
              (std::vector<std::string>{
                  "<a href=\"VL.THURN.L1.BMP\">VL.THURN.L1.BMP</a>",
                  "<a href=\"a%3Cb%26%22c%27.bmp\">a&lt;b&amp;&quot;c&#39;.bmp</a>",
                  "<a href=\"vl.Thurn.L1%20%28copy%29%20%232%3F.png\">vl.Thurn.L1 (copy) "
                  "#2?.png</a>"}));
    EXPECT_EQ(run.page.find("notes.txt"), std::string::npos);
    EXPECT_EQ(run.page.find("a<b"), std::string::npos);
    EXPECT_EQ(run.page.find("d<&"), std::string::npos);
    EXPECT_EQ(vl::markup_escaped("<a href='x'>&amp;\"</a>"),
              "&lt;a href=&#39;x&#39;&gt;&amp;amp;&quot;&lt;/a&gt;");
    EXPECT_EQ(url_escaped("javascript:alert(1)"), "javascript%3Aalert%281%29");
    EXPECT_EQ(url_escaped("\xC3\xA9 ~_-.x"), "%C3%A9%20~_-.x");
}

TEST(gallery_page, partial_and_empty_folders) {
    struct folder_case {
        const char* what;
        std::vector<std::string> files;
        std::vector<std::string> headings;  // the h3 lines in order
        const char* summary;
    };
    const folder_case cases[] = {
        {"nothing", {}, {}, "No pictures: the folder holds no vl.*.bmp or vl.*.png files"},
        {"only other files",
         {"vl.Vespar.L1.jpg", "readme.txt", "vl.Vespar.L10.bmp"},
         {},
         "No pictures: the folder holds no vl.*.bmp or vl.*.png files named as vlatlas and "
         "vlchamber name their pictures. <a href=\"#other-files\">1 other file</a> listed below."},
        {"only rooms",
         {"vl.Zarnholt.R16.bmp", "vl.Zarnholt.R05.North.bmp"},
         {"Rooms: 2 of 16, 2 pictures"},
         "2 pictures (0 level maps, 2 room pictures) from 1 dungeon: "},
        {"only levels, some missing",
         {"vl.Umbre.L7.bmp", "vl.Morrowe.L3.png", "vl.Umbre.L2.bmp"},
         {"Level maps: 1 of 8", "Level maps: 2 of 8"},
         "3 pictures (3 level maps, 0 room pictures) from 2 dungeons: "
         "<a href=\"#Morrowe\">Morrowe</a>, <a href=\"#Umbre\">Umbre</a>."},
    };
    for (const folder_case& c : cases) {
        temp_dir dir;
        const fs::path folder = dir / "pictures";
        fs::create_directory(folder);
        for (const std::string& file : c.files) write_file(folder / file, bmp_header(88, 88));
        const gallery_run run = run_gallery(folder);
        EXPECT_EQ(run.result.status, 0) << c.what << ": " << run.result.output;
        EXPECT_NE(run.page.find(c.summary), std::string::npos) << c.what << "\n" << run.page;
        EXPECT_EQ(all_of(run.page, "<h3>([^<]*)</h3>"), c.headings) << c.what;
    }
}

TEST(gallery_page, a_picture_whose_header_cannot_be_read_keeps_its_place) {
    temp_dir dir;
    const fs::path folder = dir / "pictures";
    fs::create_directory(folder);
    write_file(folder / "vl.Vespar.L1.bmp", bmp_header(8, 8));
    write_text(folder / "vl.Vespar.L2.bmp", "BM but nothing else");
    const gallery_run run = run_gallery(folder);
    ASSERT_EQ(run.result.status, 0);
    EXPECT_NE(run.page.find("<img src=\"vl.Vespar.L2.bmp\" alt=\"vl.Vespar.L2.bmp\"></a>"
                            "<figcaption>vl.Vespar.L2.bmp<br>(not a readable BMP or PNG "
                            "picture)</figcaption>"),
              std::string::npos)
        << run.page;
    EXPECT_NE(run.page.find("2 pictures (2 level maps"), std::string::npos);
}

// The command line as values: the folder, or the lines and status the run ends with.
TEST(gallery_command_line, gives_the_folder_or_the_end_of_the_run) {
    struct case_row {
        std::vector<std::string_view> args;
        std::optional<std::string> folder;  // when the run goes on
        std::vector<std::string> lines;     // else printed before status 1
    };
    const std::vector<std::string> usage = {
        "usage: vlgallery [options] [DIR]\n",
        "        --help                    print usage\n",
        "        --version                 print version\n",
        "\n",
        "write DIR/index.html, a page showing the pictures 'vl.*.bmp' and 'vl.*.png'\n",
        "in DIR, grouped by dungeon; DIR is the current folder if not specified\n",
    };
    const std::vector<case_row> cases = {
        {{}, std::nullopt, {}},
        {{"pictures"}, "pictures", {}},
        {{""}, "", {}},
        {{"--help"}, {}, usage},
        {{"pictures", "--help", "-x"}, {}, usage},
        {{"--version"}, {}, {"vlgallery version 2.0.0\n"}},
        {{"-x", "--help"}, {}, {"unknown option '-x'\n"}},
        {{"pictures", "full"}, {}, {"unneeded parameter 'full'\n"}},
    };
    for (const case_row& c : cases) {
        const command_line_result<gallery_options> parsed = parse_gallery_command_line(c.args);
        if (c.lines.empty()) {
            ASSERT_TRUE(parsed.ok()) << testing::PrintToString(parsed.ending());
            EXPECT_EQ(parsed->folder, c.folder);
        } else {
            ASSERT_FALSE(parsed.ok());
            EXPECT_EQ(parsed.ending(), (run_end{c.lines, 1}));
        }
    }
}

TEST(gallery_run, failures_and_command_lines_end_with_their_status) {
    temp_dir dir;
    const fs::path folder = dir / "pictures";
    fs::create_directory(folder);
    write_file(folder / "vl.Vespar.L1.bmp", bmp_header(8, 8));
    const fs::path blocked = dir / "blocked";
    fs::create_directories(blocked / "index.html");
    const fs::path full = dir / "full";
    fs::create_directory(full);
    fs::create_symlink("/dev/full", full / "index.html");
    const std::string version =
        run_program(vlchamber_path, {"--version"}, dir.path()).output.substr(9);

    struct run_case {
        std::vector<std::string> args;
        int status;
        std::string output;
    };
    const run_case cases[] = {
        {{"missing"}, 1, "error: read folder 'missing': No such file or directory\n"},
        {{"pictures/vl.Vespar.L1.bmp"},
         1,
         "error: read folder 'pictures/vl.Vespar.L1.bmp': Not a directory\n"},
        {{"blocked"}, 1, "error: open 'blocked/index.html': Is a directory\n"},
        {{"full"}, 1, "error: write 'full/index.html': No space left on device\n"},
        {{"-x"}, 1, "unknown option '-x'\n"},
        {{"pictures", "full"}, 1, "unneeded parameter 'full'\n"},
        {{"--version"}, 1, "vlgallery" + version},
        {{"pictures"}, 0, "wrote 'pictures/index.html': 1 picture\n"},
    };
    for (const run_case& c : cases) {
        const run_result result = run_program(vlgallery_path, c.args, dir.path());
        EXPECT_EQ(result.status, c.status) << c.args[0];
        EXPECT_EQ(result.output, c.output) << c.args[0];
    }
    const run_result help = run_program(vlgallery_path, {"--help"}, dir.path());
    EXPECT_EQ(help.status, 1);
    EXPECT_TRUE(help.output.starts_with("usage: vlgallery [options] [DIR]\n")) << help.output;
    // Without a folder the page goes into the current one.
    const run_result here = run_program(vlgallery_path, {}, folder);
    EXPECT_EQ(here.status, 0);
    EXPECT_EQ(here.output, "wrote 'index.html': 1 picture\n");
    EXPECT_NE(text_of(folder / "index.html").find("<title>Valorn pictures: pictures</title>"),
              std::string::npos);
}

}  // namespace
}  // namespace vl::test
