// The engine described once, for the web page to build its form from: the
// programs' options (with their help, kinds, ranges and defaults), the ports,
// the sector orders, the picture formats, the dungeons, the sheets' roles and
// grids and the page's output folder. The page holds no copy of any of it.
#pragma once

#include <string>
#include <string_view>

namespace vl {

// The folder the page's runs write into (and the gallery's title).
inline constexpr std::string_view page_output_folder = "valorn-maps";

// The description as one JSON object:
//   {"output_folder":"valorn-maps",
//    "programs":[{"name":"vlatlas","options":[OPTION,...]},...],
//    "ports":[{"id":"pc","option":"--pc","name":"PC/AT","default":true,
//              "image":null}],
//    "orders":[{"option":"--do","name":"DOS 3.3"},...],
//    "formats":[{"name":"PNG","extensions":[".png"],"media_type":"image/png",
//                "option":"--png","reads":true,"writes":true,"default":false}],
//    "dungeons":["Vespar",...],
//    "sheets":[{"role":"levels","name":"level sheet","columns":16,"rows":20,
//               "program":"vlatlas"}]}
// where an OPTION is {"name":"--scale","usage":"--scale N","help":"...",
// "listed":true,"output":true,"kind":"number","count":1,"group":"files",
// "exclusive":false,"min":1,"max":16,"default":"1"}: kind is "none" (no
// values), "number", "choice", "digits", "file" or "folder"; min and max only
// for the kinds with a range; default only where the option stands for a
// value without it; group is where a form shows it (null: the form sets it
// itself or does not offer it), and the options of an exclusive group exclude
// each other.
std::string engine_description();

}  // namespace vl
