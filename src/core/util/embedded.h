#pragma once

#include <span>
#include <string_view>

namespace fenira::embedded {

// A file compiled into the binary (see fenira_embed in cmake/FeniraHelpers.cmake).
struct File {
    std::string_view path;
    std::string_view bytes;
};

}
