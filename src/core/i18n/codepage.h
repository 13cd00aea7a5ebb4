#pragma once
// Conversion between the station's internal UTF-8 and the system code page,
// the character set of everything exchanged with the outside: import files,
// CSV exports, ini files and file names. Every such edge converts here.
//
// The system code page is a process-wide setting. Until it is set it is the
// character set of the user's locale (LC_CTYPE from the environment), except
// that the plain C/POSIX locale, whose character set is ASCII, counts as
// UTF-8: ASCII cannot hold the station's Chinese texts and a bare container
// or service environment should not make every export fail.
//
// Two modes:
//  - Strict (the default, for data): input that is not valid in its code page
//    or a character the target cannot represent raises steelyard::Exception
//    naming the byte offset: sys_codepage_read_error with the source code
//    page when reading into UTF-8, else sys_codepage_error with both.
//  - Lossy (for display only, e.g. a file preview or a list of names): each
//    offending input character becomes one replacement character of the
//    target, U+FFFD in UTF-8 and "?" elsewhere; the result is never an error.
//
// All functions are thread-safe. Each thread keeps its own iconv descriptors
// (an iconv_t carries shift state and must not be shared without a lock).
#include <string>
#include <string_view>

namespace steelyard::i18n {

enum class Conversion { Strict, Lossy };

// The code page in force: the one set, else the locale's (see above).
std::string systemCodePage();

// The locale's character set as the default rule above decides it.
std::string localeCodePage();

// Sets the system code page by any name iconv knows ("GBK", "CP936",
// "UTF-8", ...). An unknown name raises sys_codepage_unknown and leaves the
// setting unchanged. An empty name returns to the locale's code page.
void setSystemCodePage(std::string_view name);

// True when iconv can convert between name and UTF-8 in both directions and
// ASCII is the same in it (the station's text files are split on ASCII).
bool isKnownCodePage(std::string_view name);

// UTF-8 -> system code page, and back.
std::string toSystem(std::string_view utf8, Conversion mode = Conversion::Strict);
std::string fromSystem(std::string_view bytes, Conversion mode = Conversion::Strict);

// Any code page to any other; the two above are this with the system code page.
std::string convert(std::string_view text, std::string_view fromCodePage, std::string_view toCodePage,
                    Conversion mode = Conversion::Strict);

}  // namespace steelyard::i18n
