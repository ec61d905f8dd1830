// An open stream that is closed when it goes out of scope (the readers of this
// module keep at most one file open, and only while they load it).
#pragma once

#include <cstdio>
#include <memory>

namespace vl {

struct input_closer {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using input_handle = std::unique_ptr<std::FILE, input_closer>;

}  // namespace vl
