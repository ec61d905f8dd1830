// vlgallery: which names are pictures, the sizes read from picture headers, and
// the page the real program writes for folders of hand-made files (order,
// grouping, escaping, the empty and partial folders, pictures cut short, maps
// beside pictures, failures and statuses). The expectations are written out by
// hand.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <regex>
#include <stdexcept>
#include <string>
#include <vector>

#include "bitmap.hpp"
#include "bytes.hpp"
#include "gallery.hpp"
#include "markup.hpp"
#include "png.hpp"
#include "support/run_end_printer.hpp"
#include "support/support.hpp"

namespace vl::test {
namespace {

namespace fs = std::filesystem;

// The vlgallery program that run_gallery and the run tests below start; the tests of names,
// headers and the command line call the library functions directly instead.
const std::string vlgallery_path = VLGALLERY_PATH;

// Reads the whole file and copies its bytes into a string one for one, so page text can be
// searched and compared exactly.
std::string text_of(const fs::path& path) {
    const bytes content = read_file(path);
    return std::string(content.begin(), content.end());
}

// The first 26 bytes of a BMP file with a 40-byte info header, laid out by hand.
bytes bmp_header(std::int32_t width, std::int32_t height) {
    // Bytes 2 to 9 (file size and reserved fields) stay 0, byte 10 holds the pixel offset 54 and
    // byte 14 the info header size 40; the loop then appends width at byte 18 and height at byte
    // 22, 26 bytes in all.
    bytes header = {'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0, 40, 0, 0, 0};
    // Each value goes out little-endian through its uint32_t form, so a negative height such as -7
    // is stored as its two's-complement bytes F9 FF FF FF.
    for (const std::int32_t value : {width, height})
        for (int i = 0; i < 4; ++i)
            header.push_back(
                static_cast<std::uint8_t>(static_cast<std::uint32_t>(value) >> (8 * i)));
    return header;
}

// The start of a PNG file up to the end of its IHDR size fields.
bytes png_header(std::uint32_t width, std::uint32_t height) {
    // The 8-byte PNG signature, then the IHDR chunk's big-endian length 13 and its type; width and
    // height follow at bytes 16 and 20, and no CRC or other IHDR field is written, 24 bytes in
    // all.
    bytes header = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
    // Most significant byte first, as PNG stores every number: a width of 1280 becomes 00 00 05
    // 00.
    for (const std::uint32_t value : {width, height})
        for (int i = 3; i >= 0; --i) header.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    return header;
}

// A picture as vlatlas and vlchamber lay it out, all pixels and palette
// entries 0.
bitmap_image blank_picture(std::uint32_t width, std::uint32_t height, std::uint16_t bit_count) {
    // The height is passed as a positive int32, so the picture is laid out bottom-up like the
    // programs' own.
    const std::optional<bitmap_info> info =
        init_bitmap_header(width, static_cast<std::int32_t>(height), bit_count);
    // Throwing here makes a size that the header code refuses fail the test that asked for it,
    // instead of going on with an empty picture.
    if (!info) throw std::runtime_error("no bitmap header for these sizes");
    result<bitmap_image> image = make_bitmap_image(*info, {});
    if (!image) throw std::runtime_error("no bitmap image");
    return std::move(*image);
}

// Whole picture files as the two programs write them: the BMP writer's file,
// or the PNG writer's of the same picture.
bytes bmp_file(std::uint32_t width, std::uint32_t height, std::uint16_t bit_count = 24) {
    // The image's byte vector is the complete BMP file, header and palette included; 24 bits
    // unless a caller asks for another depth.
    return blank_picture(width, height, bit_count).bytes;
}

bytes png_file(std::uint32_t width, std::uint32_t height, std::uint16_t bit_count = 24) {
    // The same blank picture goes through the PNG encoder, so the BMP and PNG helpers give one
    // picture in two formats.
    result<bytes> encoded = encode_png_image(blank_picture(width, height, bit_count));
    if (!encoded) throw std::runtime_error("no PNG file");
    return std::move(*encoded);
}

TEST(gallery_names, only_the_names_the_programs_write_are_pictures) {
    // The full list of names the programs can write; place_of_picture looks each candidate up in
    // it, so case, digits and suffix order must match exactly.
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
        {"vl.Vespar.poster.png", true},
        {"vl.world.poster.bmp", true},
        {"vl.World.poster.bmp", false},
        {"vl.Vespar.Poster.png", false},
        {"vl.Umbre.Rooms.West.Trick.poster.png", true},
        {"vl.Umbre.Rooms.Trick.West.poster.png", false},
        {"vl.Vespar.L1.png.bak", false},
        {"xvl.Vespar.L1.bmp", false},
        {"vl.Vespar.L1", false},
        {".bmp", false},
        {"", false},
    };
    // A name counts as a picture only when it has a place in the list, so every rejected name
    // above must find none.
    for (const name_case& c : cases)
        EXPECT_EQ(place_of_picture(c.file, names).has_value(), c.picture) << c.file;
    // 64 levels; 8 dungeon posters and the world's; the room posters of each
    // dungeon for 5 entrances with and without tricks; 176 rooms for 5 entrances
    // with and without tricks; 36 variants for 5 entrances with tricks.
    EXPECT_EQ(names.size(), 64u + 9u + 8u * 5u * 2u + 176u * 5u * 2u + 36u * 5u);
}

TEST(gallery_headers, sizes_come_from_the_bmp_or_png_header) {
    struct header_case {
        const char* what;
        bytes header;
        std::optional<picture_size> size;
    };
    // An OS/2 core header: pixel offset 26 and header size 12, then 16-bit fields, width 0x012C =
    // 300 at byte 18 and height 7 at byte 20.
    bytes core = {'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 26, 0, 0, 0, 12, 0, 0, 0, 0x2C, 1, 7, 0};
    // Dropping the last byte leaves 25 bytes, one short of the height field, so the size cannot be
    // read.
    bytes truncated = bmp_header(5, 7);
    truncated.pop_back();
    // Lower-casing the first letter of the chunk type at byte 12 keeps the layout but makes the
    // first chunk something other than IHDR.
    bytes not_ihdr = png_header(5, 7);
    not_ihdr[12] = 'i';
    // A width of 2^31 is past the largest width PNG allows (2^31 - 1), so that header gives no
    // size, like zero sizes and a negative BMP width.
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
    // BMP3 and BMP ask ImageMagick for two different BMP header versions, so the reader is checked
    // against both as well as against PNG.
    for (const auto& [format, name] :
         {std::pair{"PNG", "a.png"}, std::pair{"BMP3", "a.bmp"}, std::pair{"BMP", "b.bmp"}}) {
        // The format prefix and path are single-quoted for the shell, and 2>&1 folds any error
        // text into the command's output.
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
    // The cases fit the smallest whole factor that brings the larger side to at least 128: 3x3
    // needs 43, since 3 × 42 = 126 falls short and 3 × 43 = 129 does not, while any side of 128 or
    // more stays at 1.
    const scale_case cases[] = {{{128, 128}, 1}, {{176, 176}, 1}, {{704, 512}, 1},
                                {{64, 64}, 2},   {{88, 88}, 2},   {{127, 1}, 2},
                                {{100, 10}, 2},  {{3, 3}, 43},    {{1, 1}, 128}};
    for (const scale_case& c : cases)
        EXPECT_EQ(display_scale(c.size), c.scale) << c.size.width << "x" << c.size.height;
}

// Every match of pattern's first group in text, in order.
std::vector<std::string> all_of(const std::string& text, const std::string& pattern) {
    // The pattern must hold a capturing group, since only group 1 of each match is kept.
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
    // Each search starts one byte past the last box, so every room box is found once, in the order
    // it appears.
    for (std::size_t at = html.find("<div class=\"room\">"); at != std::string::npos;
         at = html.find("<div class=\"room\">", at + 1)) {
        // A box is taken to end at the first closing div after it; with none left, substr simply
        // takes the rest of the page.
        const std::size_t end = html.find("</div>", at);
        boxes.push_back(all_of(html.substr(at, end - at), "<figcaption>([^<]*)</figcaption>"));
    }
    return boxes;
}

// The run's status and output, and the page text, which stays empty when no index.html was
// written.
struct gallery_run {
    run_result result;
    std::string page;
};

gallery_run run_gallery(const fs::path& folder) {
    gallery_run run;
    // Run from the folder's parent with only the folder's last name, so the program's messages
    // read 'pictures/index.html' as the expectations spell them.
    run.result = run_program(vlgallery_path, {folder.filename().string()}, folder.parent_path());
    // A page from an earlier run would be read here too, so tests that rerun in one folder remove
    // it where that matters.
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
        write_file(folder / name, bmp_file(176, 176));
    write_file(folder / "vl.Vespar.L2.png", png_file(128, 128));
    // An 8-pixel picture, which the page must scale by 16 to 128 as the figure checked below
    // shows.
    write_file(folder / "vl.Vespar.L1.bmp", bmp_file(8, 8));
    // Setting the height field at byte 22 to -64 makes the file top-down; the page must still read
    // a height of 64 and show it at 128.
    bytes top_down = bmp_file(64, 64);
    store_le32(top_down, 22, static_cast<std::uint32_t>(-64));
    write_file(folder / "vl.Keldran.L8.bmp", top_down);

    const gallery_run run = run_gallery(folder);
    EXPECT_EQ(run.result.status, 0);
    // 13 room pictures plus 3 level maps make the 16.
    EXPECT_EQ(run.result.output, "wrote 'pictures/index.html': 16 pictures\n");
    // Dungeons are listed in the game's order, not by the alphabet or by how many pictures each
    // has.
    EXPECT_NE(run.page.find("16 pictures (3 level maps, 13 room pictures) from 3 dungeons: "
                            "<a href=\"#Vespar\">Vespar</a>, <a href=\"#Keldran\">Keldran</a>, "
                            "<a href=\"#Umbre\">Umbre</a>."),
              std::string::npos)
        << run.page;
    EXPECT_EQ(all_of(run.page, "<section id=\"([^\"]*)\">"),
              (std::vector<std::string>{"Vespar", "Keldran", "Umbre"}));
    // Within a room's box the plain picture comes first, then the trick variant without an
    // entrance, then the entrances with their variants; letters in a variant's number sort after
    // its digit (1a, 1b, then 2).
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
    // Counts per dungeon: Vespar has levels 1 and 2 and rooms 2, 9 and 10 with 6 + 1 + 1 = 8
    // pictures; Umbre's rooms are counted out of 64, not 16.
    EXPECT_EQ(all_of(run.page, "<h3>([^<]*)</h3>"),
              (std::vector<std::string>{"Level maps: 2 of 8", "Rooms: 3 of 16, 8 pictures",
                                        "Level maps: 1 of 8", "Rooms: 1 of 16, 4 pictures",
                                        "Rooms: 1 of 64, 1 picture"}));
    // Each picture links to its file and is scaled by a whole factor from its header.
    EXPECT_NE(run.page.find("<figure><a href=\"vl.Vespar.L1.bmp\"><img src=\"vl.Vespar.L1.bmp\" "
                            "alt=\"vl.Vespar.L1.bmp\" width=\"128\" height=\"128\"></a>"
                            "<figcaption>vl.Vespar.L1.bmp</figcaption></figure>"),
              std::string::npos);
    // A 64-pixel top-down picture at scale 2 gives 128 by 128, read correctly from the negative
    // height.
    EXPECT_NE(run.page.find("<img src=\"vl.Keldran.L8.bmp\" alt=\"vl.Keldran.L8.bmp\" "
                            "width=\"128\" height=\"128\">"),
              std::string::npos);
    EXPECT_NE(run.page.find("<img src=\"vl.Vespar.L2.png\" alt=\"vl.Vespar.L2.png\" "
                            "width=\"128\" height=\"128\">"),
              std::string::npos);
    // Only Vespar's two level maps match, and they come in level order, the BMP before the PNG.
    EXPECT_EQ(all_of(run.page, "<figcaption>(vl.Vespar.L[0-9][^<]*)</figcaption>"),
              (std::vector<std::string>{"vl.Vespar.L1.bmp", "vl.Vespar.L2.png"}));
}

// Posters come first: the world's before the dungeons, a dungeon's above its
// levels; the summary counts them apart.
TEST(gallery_page, posters_before_the_pictures_they_gather) {
    temp_dir dir;
    const fs::path folder = dir / "pictures";
    fs::create_directory(folder);
    write_file(folder / "vl.Vespar.L1.bmp", bmp_file(64, 64));
    write_file(folder / "vl.Umbre.poster.png", png_file(300, 150));
    write_file(folder / "vl.world.poster.png", png_file(600, 600));
    write_file(folder / "vl.Vespar.poster.bmp", bmp_file(300, 150));
    write_file(folder / "vl.Vespar.Rooms.poster.bmp", bmp_file(300, 150));
    const gallery_run run = run_gallery(folder);
    // Posters are counted in the total of 5 but get their own number in the summary.
    EXPECT_EQ(run.result.output, "wrote 'pictures/index.html': 5 pictures\n");
    EXPECT_NE(run.page.find("5 pictures (1 level map, 0 room pictures, 4 posters) from 2 dungeons"),
              std::string::npos)
        << run.page;
    // The world section comes first, then the dungeons in game order, whatever order the files
    // were made in.
    EXPECT_EQ(all_of(run.page, "<section id=\"([^\"]*)\">"),
              (std::vector<std::string>{"world", "Vespar", "Umbre"}));
    EXPECT_EQ(all_of(run.page, "<h3>([^<]*)</h3>"),
              (std::vector<std::string>{"Poster", "Level maps: 1 of 8", "Poster"}));
    // Vespar's room poster sits above its level map even though Vespar has no room pictures.
    EXPECT_EQ(all_of(run.page, "<figcaption>([^<]*)</figcaption>"),
              (std::vector<std::string>{"vl.world.poster.png", "vl.Vespar.poster.bmp",
                                        "vl.Vespar.Rooms.poster.bmp", "vl.Vespar.L1.bmp",
                                        "vl.Umbre.poster.png"}));
}

TEST(gallery_page, crisp_offline_and_readable_without_scripts) {
    temp_dir dir;
    const fs::path folder = dir / "pictures";
    fs::create_directory(folder);
    // A 32-pixel picture, so its scale factor is 4 and the page must both ask for crisp edges and
    // size it to 128 by 128.
    write_file(folder / "vl.Orvel.L4.bmp", bmp_file(32, 32));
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

// Every character that markup or an address gives meaning to appears in the folder name and in
// file names, so each must come out escaped.
TEST(gallery_page, names_and_folders_are_escaped) {
    temp_dir dir;
    const fs::path folder = dir / "d<&\"'>";
    fs::create_directory(folder);
    // Header-only files are enough, since only the name and the header size are read here.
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
    // Three files with picture extensions but no program's naming are counted as other files;
    // notes.txt is not counted at all.
    EXPECT_NE(run.page.find("1 picture (0 level maps, 1 room picture) from 1 dungeon: "
                            "<a href=\"#Thurn\">Thurn</a>. <a href=\"#other-files\">3 other "
                            "files</a> listed below."),
              std::string::npos)
        << run.page;
    // The other files are listed in byte order: upper-case "VL" sorts before "a", which sorts
    // before "vl". Their links are percent-escaped and their text markup-escaped.
    EXPECT_EQ(all_of(run.page, "<li>(.*)</li>"),
              (std::vector<std::string>{
                  "<a href=\"VL.THURN.L1.BMP\">VL.THURN.L1.BMP</a>",
                  "<a href=\"a%3Cb%26%22c%27.bmp\">a&lt;b&amp;&quot;c&#39;.bmp</a>",
                  "<a href=\"vl.Thurn.L1%20%28copy%29%20%232%3F.png\">vl.Thurn.L1 (copy) "
                  "#2?.png</a>"}));
    EXPECT_EQ(run.page.find("notes.txt"), std::string::npos);
    EXPECT_EQ(run.page.find("a<b"), std::string::npos);
    EXPECT_EQ(run.page.find("d<&"), std::string::npos);
    // An existing entity is escaped again, so "&amp;" turns into "&amp;amp;", and single quotes
    // become &#39;.
    EXPECT_EQ(vl::markup_escaped("<a href='x'>&amp;\"</a>"),
              "&lt;a href=&#39;x&#39;&gt;&amp;amp;&quot;&lt;/a&gt;");
    EXPECT_EQ(url_escaped("javascript:alert(1)"), "javascript%3Aalert%281%29");
    // Each byte at 0x80 or above becomes its own %XX, while letters and the marks ~ _ - . stay as
    // they are.
    EXPECT_EQ(url_escaped("\xC3\xA9 ~_-.x"), "%C3%A9%20~_-.x");
}

TEST(gallery_page, partial_and_empty_folders) {
    struct folder_case {
        const char* what;
        std::vector<std::string> files;
        std::vector<std::string> headings;  // the h3 lines in order
        const char* summary;
    };
    // Each folder is filled with header-only BMP files of 88 by 88; only names decide where each
    // file goes.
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
    // Each case gets its own temporary folder, so no page or file from an earlier case can show up
    // in a later one.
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
    // 19 bytes of text that start with "BM": too short for a size, so its img carries no width or
    // height and its caption says why, yet it still counts as a level map.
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

// Level picture number i (0 to 63) with the extension, dungeons in the game's order.
std::string level_picture(std::size_t i, const std::string& extension) {
    // Index i picks dungeon i / 8 and level i % 8 + 1: i = 10 gives vl.Morrowe.L3; indices past 63
    // would read past the table.
    static const char* const dungeons[] = {"Vespar",   "Morrowe", "Keldran",  "Thurn",
                                           "Haldweir", "Orvel",   "Zarnholt", "Umbre"};
    return "vl." + std::string(dungeons[i / 8]) + ".L" + std::to_string(i % 8 + 1) + extension;
}

// What the page says under the picture's name: the caption of its figure after
// the name, "(missing)" when the page has no figure for it.
std::string caption_after(const std::string& page, const std::string& name) {
    // The search skips any place where the name continues, so a longer name beginning with this
    // one is not mistaken for it.
    const std::string start = "<figcaption>" + name;
    std::size_t at = page.find(start);
    while (at != std::string::npos && page.compare(at + start.size(), 1, "<") != 0)
        at = page.find(start, at + 1);
    // The caption is whatever follows the name up to the closing tag: empty for a whole picture, a
    // note or a map link otherwise.
    if (at == std::string::npos) return "(missing)";
    const std::size_t end = page.find("</figcaption>", at);
    return page.substr(at + start.size(), end - at - start.size());
}

// Whether the picture's img element carries a size, as only whole pictures do.
bool sized_on_page(const std::string& page, const std::string& name) {
    // Relies on the page writing width straight after alt, as the figures checked earlier do.
    return page.find("alt=\"" + name + "\" width=\"") != std::string::npos;
}

// The caption note expected under each picture found shorter than its header promises.
const std::string cut_short_note = "<br>(damaged: the file is cut short)";

// Each helper takes its file by value and returns the changed copy, so cases can be built from one
// base file without altering it.
bytes cut(bytes file, std::size_t length) {
    file.resize(length);
    return file;
}

bytes with_le32(bytes file, std::size_t at, std::uint32_t value) {
    store_le32(file, at, value);
    return file;
}

bytes with_be32(bytes file, std::size_t at, std::uint32_t value) {
    // Most significant byte first, as PNG stores lengths; at() throws if the field would run past
    // the file.
    for (std::size_t i = 0; i < 4; ++i)
        file.at(at + i) = static_cast<std::uint8_t>(value >> (24 - 8 * i));
    return file;
}

bytes followed_by(bytes file, const bytes& more) {
    file.insert(file.end(), more.begin(), more.end());
    return file;
}

// Where the PNG chunk of the type starts (at its length field).
std::size_t chunk_at(const bytes& png, std::string_view type) {
    // Takes the first place the four type letters appear and steps back 4 bytes to the length
    // field; throws if they never appear.
    const auto found = std::search(png.begin(), png.end(), type.begin(), type.end());
    if (found == png.end()) throw std::runtime_error("no such chunk");
    return static_cast<std::size_t>(found - png.begin()) - 4;
}

struct whole_case {
    std::string what;
    bytes file;
    bool whole;
};

// Writes each case's file as a picture of its own (BMP or PNG by its content),
// runs vlgallery once, and checks that exactly the whole files show as pictures
// and every other one is captioned as cut short.
void expect_shown_as(const std::vector<whole_case>& cases) {
    temp_dir dir;
    const fs::path folder = dir / "pictures";
    fs::create_directory(folder);
    std::vector<std::string> names;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        // 0x89 is the first byte of the PNG signature; anything else, an empty file included, is
        // named as a BMP.
        const bool png = !cases[i].file.empty() && cases[i].file[0] == 0x89;
        // Every case takes a different level slot, so one run of the program covers the whole
        // list, which is limited to 64 cases.
        names.push_back(level_picture(i, png ? ".png" : ".bmp"));
        write_file(folder / names.back(), cases[i].file);
    }
    const gallery_run run = run_gallery(folder);
    // Damaged files must never make the run fail; they only change their own caption.
    ASSERT_EQ(run.result.status, 0) << run.result.output;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const whole_case& c = cases[i];
        // A whole file has an empty caption after its name, any other has exactly the cut-short
        // note.
        EXPECT_EQ(caption_after(run.page, names[i]), c.whole ? "" : cut_short_note)
            << c.what << " (" << c.file.size() << " bytes)";
        EXPECT_EQ(sized_on_page(run.page, names[i]), c.whole) << c.what;
    }
}

TEST(gallery_page, bmp_files_shorter_than_their_header_says_show_as_damaged) {
    // 5 pixels × 3 bytes = 15, padded to 16 bytes a row.
    const bytes rgb = bmp_file(5, 3);         // 54 + 3 rows of 16 bytes = 102
    // At 8 bits 5 pixels take 5 bytes, padded to 8.
    const bytes indexed = bmp_file(5, 3, 8);  // 54 + 1024 palette + 3 rows of 8 = 1102
    // The height field at byte 22 becomes -3, so the same bytes are read as top-down rows.
    const bytes top_down = with_le32(rgb, 22, static_cast<std::uint32_t>(-3));
    // RLE8 pixels: compression 1 and their stored size, 10 bytes here, less than
    // 3 plain rows would take; the length field follows.
    const bytes rle = with_le32(with_le32(with_le32(cut(indexed, 1088), 30, 1), 34, 10), 2, 1088);
    // The old 12-byte header: 2 × 2 pixels of 24 bits, rows of 8 bytes from byte 26.
    bytes core = {'B', 'M', 42, 0, 0, 0, 0, 0, 0, 0, 26, 0,  0,
                  0,   12,  0,  0, 0, 2, 0, 2, 0, 1, 0,  24, 0};
    // resize fills the 16 pixel bytes with zeros.
    core.resize(42);
    // 2^30 pixels of 16384 bits make rows of 2^41 bytes; 2^23 of them, 2^64
    // bytes, wrap to 0 in unchecked 64-bit arithmetic: a 54-byte file then
    // seemed to hold them all.
    bytes huge = bmp_header(1 << 30, 1 << 23);
    huge.resize(54);
    // The length field claims just the 54 bytes present; bytes 26 and 28 then set 1 plane and
    // 16384 bits a pixel.
    store_le32(huge, 2, 54);
    store_le16(huge, 26, 1);
    store_le16(huge, 28, 16384);
    // Damage is found both from the file's own length field and from the sizes the header implies:
    // a length field of 0 or a matching one does not hide a cut file.
    const std::vector<whole_case> cases = {
        {"whole, 24 bits", rgb, true},
        {"whole, 8 bits with palette", indexed, true},
        {"whole, rows top-down", top_down, true},
        {"whole, with bytes after the pixels", followed_by(rgb, {0, 0}), true},
        {"whole, RLE8 as long as its stored size", rle, true},
        {"whole, old 12-byte header", core, true},
        {"cut one byte short", cut(rgb, 101), false},
        {"cut inside the pixels", cut(rgb, 70), false},
        {"cut after the first row", cut(rgb, 54 + 16), false},
        {"cut after the 54-byte header", cut(rgb, 54), false},
        {"cut after 26 good header bytes", cut(rgb, 26), false},
        {"cut after 26 header bytes, length field 0", with_le32(cut(rgb, 26), 2, 0), false},
        {"cut after 26 header bytes, length field and data offset 0",
         with_le32(with_le32(cut(rgb, 26), 2, 0), 10, 0), false},
        {"cut inside the palette", cut(indexed, 54 + 512), false},
        {"cut inside the pixels, length field 0", with_le32(cut(rgb, 90), 2, 0), false},
        {"cut inside the pixels, rows top-down", cut(top_down, 101), false},
        {"length field one byte more than the file", with_le32(rgb, 2, 103), false},
        {"data offset one byte later", with_le32(rgb, 10, 55), false},
        {"RLE8 cut inside its stored size", with_le32(cut(rle, 1087), 2, 1087), false},
        {"RLE8 whose stored size runs past the end", with_le32(rle, 34, 11), false},
        {"old 12-byte header, cut one byte short", cut(core, 41), false},
        {"old 12-byte header, length field 0, cut", with_le32(cut(core, 41), 2, 0), false},
        {"2^64 bytes of rows", huge, false},
    };
    expect_shown_as(cases);
}

TEST(gallery_page, png_files_without_a_whole_iend_at_their_end_show_as_damaged) {
    const bytes rgb = png_file(5, 3);
    const bytes indexed = png_file(5, 3, 8);  // with a PLTE chunk
    const std::size_t idat = chunk_at(rgb, "IDAT");
    // IEND carries no data, so its chunk is the last 12 bytes: length, type and CRC.
    const std::size_t iend = rgb.size() - 12;
    ASSERT_EQ(chunk_at(rgb, "IEND"), iend);
    bytes bad_crc = rgb;
    // Flipping the low bit of the last byte spoils IEND's CRC and nothing else.
    bad_crc.back() ^= 1;
    const std::vector<whole_case> cases = {
        {"whole, RGB", rgb, true},
        {"whole, palette", indexed, true},
        {"cut after IHDR", cut(rgb, 33), false},
        {"cut inside IDAT's length", cut(rgb, idat + 2), false},
        {"cut inside IDAT's data", cut(rgb, idat + 10), false},
        {"cut inside IDAT's CRC", cut(rgb, iend - 2), false},
        {"cut just before IEND", cut(rgb, iend), false},
        {"cut inside IEND", cut(rgb, iend + 8), false},
        {"cut one byte short", cut(rgb, rgb.size() - 1), false},
        {"IEND with a wrong CRC", bad_crc, false},
        {"IEND holding a byte",
         followed_by(with_be32(cut(rgb, iend + 8), iend, 1), {0, 0, 0, 0, 0}), false},
        {"a byte after IEND", followed_by(rgb, {0}), false},
        {"a second IEND after IEND", followed_by(rgb, bytes(rgb.end() - 12, rgb.end())), false},
        {"IDAT longer than the file", with_be32(rgb, idat, 0x7FFFFFFF), false},
        {"IDAT length of 2^31 or more", with_be32(rgb, idat, 0x80000000), false},
        {"IDAT length that wraps 32 bits", with_be32(rgb, idat, 0xFFFFFFF4), false},
    };
    expect_shown_as(cases);
}

// Pictures of an independent writer, whole and cut: PNG with its ancillary
// chunks around IDAT, BMP with the 40- and 124-byte headers, RLE8 pixels
// shorter than their plain rows would be.
TEST(gallery_page, pictures_imagemagick_wrote_whole_and_cut) {
    VL_REQUIRE_TOOL("convert");
    temp_dir dir;
    // The last word of each entry is the ImageMagick format, anything before it extra options; the
    // RLE entry must stay last for the check after the loop.
    const char* const formats[] = {"PNG", "BMP3", "BMP", "-type palette -compress RLE BMP3"};
    std::vector<whole_case> cases;
    for (const std::string format : formats) {
        const fs::path made = dir / "made";
        // For "PNG" rfind finds no space and npos + 1 wraps to 0, so the prefix is the whole word
        // and the options are empty.
        const std::string prefix = format.substr(format.rfind(' ') + 1);
        const std::string options = format.substr(0, format.size() - prefix.size());
        const std::string command = find_tool("convert") + " -size 37x13 gradient:red-blue " +
                                    options + "'" + prefix + ":" + made.string() + "' 2>&1";
        // The same file is overwritten by each format and read straight after, before the next
        // command runs.
        ASSERT_EQ(run_shell(command), 0) << command;
        const bytes file = read_file(made);
        // Each file goes in whole, cut by one byte and cut in half: three cases a format, twelve
        // in all.
        cases.push_back({format, file, true});
        cases.push_back({format + " cut one byte short", cut(file, file.size() - 1), false});
        cases.push_back({format + " cut in half", cut(file, file.size() / 2), false});
    }
    // The last case is the cut-in-half copy of the RLE file; its compression field at byte 30 must
    // read 1, or ImageMagick did not write RLE8 pixels.
    const bytes& rle = cases.back().file;
    ASSERT_EQ(load_le32(rle, 30), 1u) << "not RLE8";
    expect_shown_as(cases);
}

TEST(gallery_page, pictures_link_the_tiled_map_of_their_name_beside_them) {
    temp_dir dir;
    const fs::path folder = dir / "pictures";
    fs::create_directory(folder);
    write_file(folder / "vl.Vespar.L1.bmp", bmp_file(8, 8));
    write_file(folder / "vl.Vespar.L2.png", png_file(8, 8));
    // 60 of the 246 bytes (54 + 8 rows of 24) stay, so this picture is cut short yet still gets
    // its map link.
    write_file(folder / "vl.Vespar.L3.bmp", cut(bmp_file(8, 8), 60));
    write_file(folder / "vl.Vespar.R01.bmp", bmp_file(8, 8));
    write_file(folder / "vl.Vespar.R02.bmp", bmp_file(8, 8));
    // Maps of the first and the cut-short picture; names near the others' that
    // are not theirs; a folder with a map's name.
    const char* const maps[] = {"vl.Vespar.L1.tmx", "vl.Vespar.L3.tmx"};
    for (const char* map : maps) write_text(folder / map, "<map/>");
    // Names that differ from a picture's name plus .tmx in extension, case, spacing, number or
    // entrance, or that match no picture, must get no link.
    for (const char* other : {"vl.Vespar.L2.png.tmx", "vl.Vespar.L2.TMX", "vl.Vespar.L2 .tmx",
                              "vl.Vespar.L4.tmx", "vl.Vespar.R01.North.tmx", "vl.Vespar.R1.tmx"})
        write_text(folder / other, "<map/>");
    // A folder with a map's name is not a map, so vl.Vespar.R02.bmp gets no link.
    fs::create_directory(folder / "vl.Vespar.R02.tmx");

    const gallery_run with_maps = run_gallery(folder);
    ASSERT_EQ(with_maps.result.status, 0) << with_maps.result.output;
    EXPECT_EQ(all_of(with_maps.page, "<a href=\"([^\"]*)\">Tiled map</a>"),
              (std::vector<std::string>{"vl.Vespar.L1.tmx", "vl.Vespar.L3.tmx"}));
    EXPECT_EQ(caption_after(with_maps.page, "vl.Vespar.L1.bmp"),
              "<br><a href=\"vl.Vespar.L1.tmx\">Tiled map</a>");
    EXPECT_EQ(caption_after(with_maps.page, "vl.Vespar.L3.bmp"),
              cut_short_note + "<br><a href=\"vl.Vespar.L3.tmx\">Tiled map</a>");
    for (const char* name : {"vl.Vespar.L2.png", "vl.Vespar.R01.bmp", "vl.Vespar.R02.bmp"})
        EXPECT_EQ(caption_after(with_maps.page, name), "") << name;
    // Map files are not counted as pictures.
    EXPECT_NE(with_maps.result.output.find(": 5 pictures\n"), std::string::npos);

    // Without the maps the page is the same but for the links.
    for (const char* map : maps) fs::remove(folder / map);
    const gallery_run without = run_gallery(folder);
    std::string expected = with_maps.page;
    for (const char* map : maps) {
        const std::string link = "<br><a href=\"" + std::string(map) + "\">Tiled map</a>";
        // Each link must appear on the page exactly where it was; a missing link makes erase throw
        // instead of passing.
        expected.erase(expected.find(link), link.size());
    }
    EXPECT_EQ(without.page, expected);
}

// The command line as values: the folder, or the lines and status the run ends with.
TEST(gallery_command_line, gives_the_folder_or_the_end_of_the_run) {
    struct case_row {
        std::vector<std::string_view> args;
        std::optional<std::string> folder;  // when the run goes on
        std::vector<std::string> lines;     // else printed before status 1
    };
    // The usage text that --help ends the run with, line by line.
    const std::vector<std::string> usage = {
        "usage: vlgallery [options] [DIR]\n",
        "        --help                    print usage\n",
        "        --version                 print version\n",
        "\n",
        "write DIR/index.html, a page showing the pictures 'vl.*.bmp' and 'vl.*.png'\n",
        "in DIR, grouped by dungeon; DIR is the current folder if not specified\n",
    };
    // Arguments are read left to right and the first one that ends the run decides: --help after a
    // folder wins over a later -x, while -x before --help is reported instead.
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
            EXPECT_EQ(parsed.ending().lines, c.lines);
            // Every ending of the command line, help and version included, has status 1.
            EXPECT_EQ(parsed.ending().status, 1);
        }
    }
}

TEST(gallery_run, failures_and_command_lines_end_with_their_status) {
    temp_dir dir;
    const fs::path folder = dir / "pictures";
    fs::create_directory(folder);
    write_file(folder / "vl.Vespar.L1.bmp", bmp_header(8, 8));
    const fs::path blocked = dir / "blocked";
    // index.html is made a directory, so opening the page for writing fails.
    fs::create_directories(blocked / "index.html");
    const fs::path full = dir / "full";
    fs::create_directory(full);
    // Writes into /dev/full fail with "No space left on device".
    fs::create_symlink("/dev/full", full / "index.html");
    // Dropping the 9 letters of "vlchamber" leaves the version text, which vlgallery must print
    // after its own name.
    const std::string version =
        run_program(vlchamber_path, {"--version"}, dir.path()).output.substr(9);

    struct run_case {
        std::vector<std::string> args;
        int status;
        std::string output;
    };
    // Messages end with the system's error text for the failing call, and each failure has status
    // 1.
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

// A page cut short by a size limit is removed: with SIGXFSZ ignored the
// write fails and the run ends with its message; by default the signal ends
// the run. Either way no index.html is left, wherever the limit falls.
TEST(gallery_run, a_size_limit_leaves_no_page_cut_short) {
    VL_REQUIRE_TOOL("prlimit");
    const std::string prlimit = find_tool("prlimit");
    temp_dir dir;
    const fs::path folder = dir / "pictures";
    fs::create_directory(folder);
    for (int level = 1; level <= 8; ++level)
        write_file(folder / ("vl.Vespar.L" + std::to_string(level) + ".bmp"), bmp_file(8, 8));
    // A clean run gives the full page size that the limits below are set against.
    const gallery_run clean = run_gallery(folder);
    ASSERT_EQ(clean.result.status, 0) << clean.result.output;
    const auto size = static_cast<std::int64_t>(clean.page.size());
    // Above 1000 bytes, both the 100-byte limit and half the size fall inside the page.
    ASSERT_GT(size, 1000);
    // Removed so that an index.html found after a failing run can only be one that run left
    // behind.
    fs::remove(folder / "index.html");

    struct limit_case {
        const char* what;
        std::int64_t limit;
    };
    const limit_case cases[] = {
        {"no byte fits", 0},
        {"inside the head", 100},
        {"inside the pictures", size / 2},
        {"all but the last byte", size - 1},
    };
    for (const limit_case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string fsize = "--fsize=" + std::to_string(c.limit);
        // The shell ignores SIGXFSZ and execs prlimit, which keeps the ignored action and execs
        // vlgallery; "sh" fills $0 so "$@" is prlimit and its arguments.
        const run_result failed = run_program(
            "/bin/sh",
            {"-c", "trap '' XFSZ; exec \"$@\"", "sh", prlimit, fsize, vlgallery_path, "pictures"},
            dir.path());
        EXPECT_EQ(failed.status, 1);
        // With the signal ignored the write fails with EFBIG, whose text is "File too large".
        EXPECT_EQ(failed.output, "error: write 'pictures/index.html': File too large\n");
        EXPECT_FALSE(fs::exists(folder / "index.html")) << "left half-written";

        // Started under prlimit directly, SIGXFSZ keeps its default action and ends the run, which
        // is checked from the wait status.
        const int status =
            wait_program(start_program(prlimit, {fsize, vlgallery_path, "pictures"}, dir.path()));
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) << "status " << status;
        EXPECT_FALSE(fs::exists(folder / "index.html")) << "left half-written";
    }
    // A limit of the page's size lets it be written whole.
    const run_result whole = run_program(
        prlimit, {"--fsize=" + std::to_string(size), vlgallery_path, "pictures"}, dir.path());
    EXPECT_EQ(whole.status, 0) << whole.output;
    EXPECT_EQ(text_of(folder / "index.html"), clean.page);
}

}  // namespace
}  // namespace vl::test
