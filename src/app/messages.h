// Every text the program shows, in code page 437 (0x81 is u-umlaut, 0x84
// a-umlaut, 0x94 o-umlaut, 0xB0..0xB2 the three shading characters), and the
// one place that turns a failure or an outcome into its message and exit
// code.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "app/brightness.h"
#include "app/console.h"
#include "pcx/outcome.h"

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
inline constexpr std::string_view done = "\nFertig.\n";
} // namespace texts

// What only the program knows can go wrong; how a conversion ended is the
// core's Outcome.
enum class Failure : std::uint8_t {
    usage,       // fewer than two file names
    input_open,  // the input cannot be opened as a file
    output_open, // the output cannot be created
    same_file,   // the output names the input itself
    other_pcx,   // the output is a PCX image this tool did not write
};

// A name as the messages show it: upper-cased, the letters a to z only. The
// files are opened under the names as typed: the file system may well tell
// case apart.
std::string shown_name(const char* name);

// The room a shown name has from the start. On DOS it is the longest
// command tail, so that what a name takes of the one data segment's heap
// does not depend on the name; elsewhere a name takes what it needs.
#if defined(KOLVEX_DOS)
inline constexpr std::size_t kNameRoom = 126;
#else
inline constexpr std::size_t kNameRoom = 0;
#endif

struct FileNames {
    std::string_view input; // as shown: upper-cased
    std::string_view output;
};

// "\nGedithertes Bild : IN\nGraustufenbild   : OUT\n"
void show_names(Console& console, const FileNames& names);

// What the switch tells the user ("Bild wird um 5 Grad heller\n"); empty
// when it does nothing.
std::string brightness_text(const BrightnessSwitch& s);

// "\r 42% konvertiert" after a row; a single row is the whole image. The
// line reaches the reader at once when its percentage differs from the one
// shown before (kept in `shown`, -1 before the first row); lines that only
// repeat it are gathered and go with the next change.
void show_progress(Console& console, std::uint32_t row, std::uint32_t last_row, int& shown);

// The text of an outcome that names no file; empty for one that does.
std::string_view text_of(Outcome outcome);

// Shows how a run ended, the program's failure or the conversion's outcome
// ("\nFertig.\n" included), and returns the exit code; out of memory,
// wherever it happened, is told here.
int report(Console& console, Failure failure, const FileNames& names);
int report(Console& console, Outcome outcome, const FileNames& names);

} // namespace kolvex
