/*
 * Serves the interface files compiled into the binary. findAsset builds a map once, keyed by
 * absolute request paths ("/" plus each embedded file path), holding the file bytes and a content
 * type chosen from the path's suffix. It also adds "/" and "/verifier/" as aliases for their index
 * pages. indexPage and runtimeScript read through findAsset, so every lookup shares that one
 * table.
 */
#include "host/assets/assets.h"

#include <map>
#include <span>

#include "core/util/embedded.h"

namespace fenira::embedded {
std::span<const File> web_assets();
}

namespace fenira::host {

std::string_view contentTypeFor(std::string_view path)
{
    // Compares only the exact tail, so matching is case-sensitive: "/a.JS" falls through to
    // application/octet-stream.
    auto ends = [&](std::string_view suffix) {
        return path.size() >= suffix.size() && path.substr(path.size() - suffix.size()) == suffix;
    };
    if (ends(".html"))
        return "text/html; charset=utf-8";
    if (ends(".js"))
        return "text/javascript; charset=utf-8";
    if (ends(".css"))
        return "text/css; charset=utf-8";
    if (ends(".woff2"))
        return "font/woff2";
    if (ends(".svg"))
        return "image/svg+xml";
    if (ends(".png"))
        return "image/png";
    if (ends(".json"))
        return "application/json";
    return "application/octet-stream";
}

const Asset* findAsset(std::string_view path)
{
    // Built on the first call only and never changed afterwards, so the returned pointers into the
    // map stay valid for the rest of the run.
    static const std::map<std::string, Asset, std::less<>> table = [] {
        std::map<std::string, Asset, std::less<>> out;
        for (const auto& file : embedded::web_assets()) {
            std::string key = "/" + std::string(file.path);
            out[key] = Asset { file.bytes, contentTypeFor(key) };
        }
        // The aliases copy the Asset, and its views still point at the same embedded bytes; each
        // alias is added only when its index page exists.
        if (auto it = out.find("/index.html"); it != out.end())
            out["/"] = it->second;
        if (auto it = out.find("/verifier/index.html"); it != out.end())
            out["/verifier/"] = it->second;
        return out;
    }();
    auto found = table.find(path);
    return found == table.end() ? nullptr : &found->second;
}

std::string indexPage(std::string_view runtimeTags)
{
    const Asset* page = findAsset("/index.html");
    if (!page)
        return {};
    std::string text(page->bytes);
    static constexpr std::string_view marker = "<!--fenira:runtime-->";
    // Only the first marker is replaced; a page without the marker is returned unchanged, and a
    // missing page gives an empty string.
    if (auto at = text.find(marker); at != std::string::npos)
        text.replace(at, marker.size(), runtimeTags);
    return text;
}

std::string runtimeScript()
{
    std::string out;
    if (const Asset* morph = findAsset("/vendor/idiomorph.js"))
        out += std::string(morph->bytes) + "\n;\n";
    if (const Asset* runtime = findAsset("/runtime.js"))
        out += std::string(runtime->bytes);
    return out;
}

}
