#pragma once

#include <string>
#include <vector>

#include <pango/pangocairo.h>

// The document faces are compiled into the binary and reached through a private fontconfig
// configuration, so a PDF made on any machine uses exactly these faces and never an installed one.
namespace fenira::docs::detail {

// This thread's font map over the embedded faces only (pango font maps are not shared across threads).
PangoFontMap* threadFontMap();

// This thread's pango context: no hinting, no metric rounding, so measures in millimetres are the same on
// every surface (PDF, PNG at any resolution, printer).
PangoContext* threadContext();

// File names of the embedded faces (for checks).
std::vector<std::string> embeddedFontFiles();

}
