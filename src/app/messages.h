// Every text the program shows, in code page 437 (0x81 is u-umlaut, 0x84
// a-umlaut, 0x94 o-umlaut, 0xB0..0xB2 the three shading characters), and the
// one place that turns a failure into its message and exit code.
#pragma once

#include <cstdint>
#include <string_view>

#include "app/console.h"

namespace kolvex {

namespace texts {
inline constexpr std::string_view banner = "\n\xB0\xB1\xB2 Kolvex V1.00 \xB2\xB1\xB0\n";
inline constexpr std::string_view usage =
    "\n"
    "Kolvex macht das Dithering monochromer PCX-Bilder r\x81"
    "ckg\x84"
    "ngig und erzeugt so\n"
    "echte Graustufenbilder mit 16 Abstufungen.\n"
    "\n"
    "Aufruf: KOLVEX infile outfile [/D:Faktor][/H:Faktor]\n"
    "        Infile ist das geditherte PCX-Bild, outfile ist das Graustufenbild.\n"
    "        /D verdunkelt das Bild um den angegebenen Faktor, /H erhellt es.\n"
    "\n";
inline constexpr std::string_view echo_input = "\nGedithertes Bild : ";
inline constexpr std::string_view echo_output = "\nGraustufenbild   : ";
inline constexpr std::string_view echo_end = "\n";
inline constexpr std::string_view brightness_before = "Bild wird um ";
inline constexpr std::string_view brighter_after = " Grad heller\n";
inline constexpr std::string_view darker_after = " Grad dunkler\n";
inline constexpr std::string_view done = "\nFertig.\n";
} // namespace texts

enum class Failure : std::uint8_t {
    usage,            // fewer than two file names
    not_monochrome,   // the input is no monochrome PCX image
    damaged_header,   // monochrome, but the header describes no image
    input_open,       // the input cannot be opened as a file
    output_open,      // the output cannot be created
    same_file,        // the output names the input itself
    output_write,     // the output refused bytes or failed to close
    input_incomplete, // the image data ended early (the output is written)
};

struct FileNames {
    std::string_view input;  // as shown: upper-cased
    std::string_view output;
};

// Shows the failure's message and returns its exit code.
int report(Console& console, Failure failure, const FileNames& names);

} // namespace kolvex
