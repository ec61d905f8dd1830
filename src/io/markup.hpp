// Text for HTML and XML documents (the gallery page, Tiled maps).
#pragma once

#include <string>
#include <string_view>

namespace vl {

// text with &, <, >, " and ' as character references, so that it can stand as
// content or in an attribute value of either kind of document. ' becomes
// &#39;, which HTML and XML both read. Other bytes are kept as they are.
std::string markup_escaped(std::string_view text);

}  // namespace vl
