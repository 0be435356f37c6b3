#pragma once

#include <cairo.h>
#include <pango/pangocairo.h>

#include <memory>
#include <string>
#include <string_view>

// Drawing primitives of the document engine. Every length is in millimetres; the cairo context handed to
// a draw function has its user space in millimetres with the origin at the sheet's top-left corner.
namespace fenira::docs {

inline constexpr double MM_PER_PT = 25.4 / 72.0;
inline constexpr double PT_PER_MM = 72.0 / 25.4;
// A CSS pixel (1/96 in) in millimetres, for the few rules the design gives in px.
inline constexpr double PX_MM = 25.4 / 96.0;

struct Rgb {
    double r = 0, g = 0, b = 0;
};

// "#rgb" or "#rrggbb"; anything else gives `fallback` (colours come from the profile, i.e. from outside).
Rgb parseColor(std::string_view text, Rgb fallback);
Rgb grey(int level);

enum class Align { Left, Center, Right };
enum class Wrap { Word, Anywhere };

struct TextStyle {
    std::string family = "Geist";
    double sizePt = 10;
    int weight = 400;
    bool italic = false;
    // Line pitch as a multiple of the size (CSS line-height); each line sits centred in its pitch.
    double lineHeight = 1.3;
    Rgb color {};
    Align align = Align::Left;
    Wrap wrap = Wrap::Word;
    double letterSpacingEm = 0;
    // Lines of a wrapped paragraph fill the width (the last line stays as aligned).
    bool justify = false;
    // Tabular figures cost a second font subset per face in the PDF (see canvas.cpp): the documents do without.
    bool tabularFigures = false;
};

// A measured paragraph: the text laid out at a width (0 = no wrapping).
class TextBox {
public:
    TextBox(std::string_view text, const TextStyle& style, double widthMm);
    ~TextBox();
    TextBox(const TextBox&) = delete;
    TextBox& operator=(const TextBox&) = delete;

    double height() const { return m_lines * m_pitch; }
    // The widest line's ink-free logical width.
    double width() const { return m_width; }
    int lineCount() const { return m_lines; }
    double pitch() const { return m_pitch; }
    const std::string& text() const { return m_text; }

    // Draws the whole box with its top-left corner at (x, y); `firstLine`/`lineCount` draw a slice.
    void draw(cairo_t* cr, double x, double y) const;
    void drawLines(cairo_t* cr, double x, double y, int firstLine, int count) const;

private:
    PangoLayout* m_layout = nullptr;
    std::string m_text;
    TextStyle m_style;
    double m_pitch = 0;
    double m_width = 0;
    int m_lines = 0;
};

using Text = std::shared_ptr<TextBox>;
Text makeText(std::string_view text, const TextStyle& style, double widthMm = 0);

void setColor(cairo_t* cr, const Rgb& color);
void fillRect(cairo_t* cr, double x, double y, double w, double h, const Rgb& color);
void strokeLine(
    cairo_t* cr, double x1, double y1, double x2, double y2, double widthMm, const Rgb& color, double dashMm = 0);
void strokeRect(cairo_t* cr, double x, double y, double w, double h, double widthMm, const Rgb& color);

}
