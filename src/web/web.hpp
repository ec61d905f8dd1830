// The programs as the web page calls them: plain functions on files of the
// in-memory file system (the page puts the bytes it was given there and
// takes the files the runs write), each answering in JSON.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

namespace vl {

// Runs vlatlas, vlchamber, vlgallery or vlsheet (by that name) on the
// arguments, as its command line would, and answers with its exit status and
// the lines it printed, one element a line without its line end, each with
// its stream ("out": the lines scripts read; "err": hints), as JSON:
//   {"status":1,"lines":[{"stream":"out","text":"error: read 'x.bmp'"},
//     {"stream":"err","text":"hint: ..."}]}
// A name that is none of the programs: status 2 and the line that says so.
// pictures, when given, is told of each picture written (line_sink::pictures).
std::string run_program(std::string_view program, std::span<const std::string_view> args,
                        void (*pictures)(std::size_t written, std::size_t total) = nullptr);

// What the file at path is, as a JSON object:
//   {"kind":"disk","port":"a2","container":"WOZ 2","order":"DOS 3.3","what":"...",
//    "usable":true,"info":["file system: ...","game's files: ...","vlatlas: ..."]}
// where usable and info are what vlinfo says of the disk (its lines after the
// first, without their indent)
//   {"kind":"pc-file","port":"pc","what":"the PC/AT dungeon files"}
//   {"kind":"picture","format":"PNG","width":256,"height":320,"bits":8,"role":"levels"}
//   {"kind":"unknown","lines":["..."]}
// role tells which sheet a picture is by its cell grid: "levels" (16 x 20
// square cells), "rooms" (16 x 16), "mask" (16 x 16 at one bit), "" (neither).
std::string identify_file(const std::string& path);

// The files at paths, in that order, as a JSON array of identify_file's
// objects, each with "use": what the file is taken for until the user says
// otherwise: "data" for the first usable disk image and for every PC/AT dungeon
// file; for a picture its role when no picture before it took that role (a
// room-sized picture after the room sheet is the mask); "" for the rest.
std::string identify_files(std::span<const std::string> paths);

// Runs vlgallery on the arguments, as run_program does, and answers with its
// status and the grouping the page was written from, as JSON:
//   {"status":0,"lines":[...],"world":[PICTURE],"dungeons":[{"name":"Vespar",
//     "posters":[PICTURE],"levels":[PICTURE,...],
//     "rooms":[{"room":1,"pictures":[PICTURE,...]}]}],"others":["x.png",...]}
// where a PICTURE is {"name":"vl.Vespar.L1.png","width":128,"height":128,
// "scale":1,"map":"vl.Vespar.L1.tmx"}, without the size and scale when it is
// damaged, without the map when none lies beside it; the lines as run_program
// gives them; {"status":1,"lines":[...]} when no page was written (the lines
// say why).
std::string run_gallery(std::span<const std::string_view> args);

}  // namespace vl
