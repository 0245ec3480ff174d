// Code page 866 and Unicode: the transcription at the host's boundary.
#pragma once

#include <string>
#include <string_view>

namespace tavrin::host {

// The Unicode character of a code page 866 byte. Codes 1 to 31 and 127 give
// the PC screen's glyphs (code 4 is U+2666), 0 a blank, 255 the no-break space.
char32_t UnicodeOfCp866(unsigned char code);

// The code page 866 byte of a Unicode character; fallback for one the code
// page lacks. Control glyphs map back to their codes, U+0000..U+007F to themselves.
unsigned char Cp866OfUnicode(char32_t c, unsigned char fallback = '?');

// UTF-8 text as code page 866: "?" for a character the code page lacks and
// for every malformed byte sequence. With blankAs255 a blank becomes code
// 255 (the DOS view of a host name: the program removes blanks from names).
std::string Cp866OfUtf8(std::string_view utf8, bool blankAs255 = false);

// Code page 866 text as UTF-8; with glyphs, codes below 32 and 127 become
// their PC glyphs, else they stay as they are. Code 255 becomes U+00A0.
std::string Utf8OfCp866(std::string_view cp866, bool glyphs = false);

// Appends the UTF-8 encoding of c.
void AppendUtf8(std::string& out, char32_t c);

// Decodes one UTF-8 character at the start of text: its length in bytes
// (0 for an empty text, 1 for a malformed byte, which gives U+FFFD), and c.
std::size_t DecodeUtf8(std::string_view text, char32_t& c);

}  // namespace tavrin::host
