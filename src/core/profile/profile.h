#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// The company profile's logo pipeline. Input is untrusted: the bytes of a file the user picked, checked by
// content (magic bytes), never by the name or type the page reports.
namespace fenira::profile {

inline constexpr std::size_t LOGO_MAX_FILE_BYTES = 5 * 1024 * 1024;
// An SVG is kept as it is up to this size; a larger one is refused.
inline constexpr std::size_t LOGO_MAX_SVG_BYTES = 200 * 1024;
// Raster logos are scaled to fit these sides (px).
inline constexpr int LOGO_MAX_HEIGHT = 600;
inline constexpr int LOGO_MAX_WIDTH = 1400;
// Data-URL lengths (characters): above the first a PNG becomes a JPEG; above the second the logo is refused.
inline constexpr std::size_t LOGO_PNG_LIMIT = 400 * 1024;
inline constexpr std::size_t LOGO_FINAL_LIMIT = 600 * 1024;

enum class LogoKind { Png, Jpeg, Svg, Unknown };

// What the bytes are, by their signature (an SVG by its first element after an optional XML prolog).
LogoKind sniffLogo(std::string_view bytes);

struct LogoOutcome {
    std::string dataUrl; // set on success: the value stored in config.logo
    std::string errorKey; // set on refusal: brand.large_file or brand.invalid_file
    int width = 0; // raster result size in px (0 for SVG)
    int height = 0;
    bool ok() const { return errorKey.empty(); }
};

// The logo as it is stored: a file over 5 MB is too large; an SVG up to 200 KB that librsvg can read is
// kept byte for byte (it is only ever shown through an image element, where scripts do not run); a PNG or
// JPEG is scaled by min(1, 600 / height, 1400 / width) and stored as PNG, or, when that data URL exceeds
// 400 KB, flattened on white and stored as JPEG at quality 85, lowered by 10 while still over 400 KB and
// above 45; a result over 600 KB is refused. Anything unreadable is brand.invalid_file.
LogoOutcome processLogo(std::string_view bytes);

// The same from a "data:<type>;base64,<data>" text as the page sends a picked file.
LogoOutcome processLogoDataUrl(std::string_view dataUrl);

// The decoded bytes of a base64 data URL; empty when it is none.
std::string decodeDataUrl(std::string_view dataUrl);

// The pixel size of a stored raster or SVG logo data URL ({0, 0} when unreadable), for previews and tests.
struct PixelSize {
    int width = 0;
    int height = 0;
};
PixelSize logoPixelSize(std::string_view dataUrl);

}
