#pragma once

#include <cairo.h>

#include <memory>
#include <string_view>

// Logos from the profile: untrusted input. PNG and JPEG through gdk-pixbuf, SVG through librsvg from memory
// (no base location, so an SVG cannot pull in files or URLs); bounded in bytes and pixels. A logo that does
// not load is simply absent.
namespace fenira::docs {

inline constexpr std::size_t MAX_IMAGE_BYTES = 4 * 1024 * 1024;
inline constexpr int MAX_IMAGE_SIDE = 6000;

class Image {
public:
    virtual ~Image() = default;
    virtual double aspect() const = 0; // width / height
    // Draws the image stretched to the w x h mm box at (x, y).
    virtual void draw(cairo_t* cr, double x, double y, double w, double h) const = 0;
};

// From a data URL ("data:image/png;base64,...") or raw bytes. nullptr when unreadable or too large.
std::shared_ptr<Image> loadImage(std::string_view dataUrlOrBytes);

}
