#pragma once

#include <string>
#include <string_view>

// The interface page and its files, compiled into the binary and served unchanged by both hosts.
namespace fenira::host {

struct Asset {
    std::string_view bytes;
    std::string_view contentType;
};

// path: absolute, as the page asks for it ("/app.css"); "/" is the page. Null when there is no such file.
const Asset* findAsset(std::string_view path);

// The page with its runtime tags in place of the marker: the serve host links the scripts and the
// token; the desktop host injects the runtime into an isolated world and adds nothing.
std::string indexPage(std::string_view runtimeTags);

// The runtime as one script (the DOM morph library, then runtime.js) for the desktop user script.
std::string runtimeScript();

std::string_view contentTypeFor(std::string_view path);

}
