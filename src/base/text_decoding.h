#pragma once
// Decoding the bytes of a text file, GEDCOM files in particular.
#include <string>
#include <string_view>

namespace base {

// The text of a file's bytes as UTF-8. In this order:
// - a UTF-16 byte-order mark (FF FE or FE FF) decodes the rest as UTF-16
//   little- or big-endian (an unpaired surrogate or a lone last byte gives
//   U+FFFD);
// - one leading UTF-8 byte-order mark (EF BB BF) is skipped, and the rest is
//   taken as it is when it is well-formed UTF-8;
// - otherwise the character set named by the GEDCOM header's "1 CHAR" line
//   decides: ANSEL (combining marks, which ANSEL writes before their base
//   letter, are placed after it and the text is composed to NFC; a byte
//   ANSEL does not define, or a mark with no letter to stand on, gives
//   U+FFFD), IBMPC (code page 437), anything else or no CHAR line at all
//   Windows-1252 (the five bytes it leaves undefined read as Latin-1).
// Never fails.
std::string decodeText(std::string_view bytes);
// The same for bytes the caller hands over: well-formed UTF-8 (the usual
// case) is returned in the same buffer, without a copy.
std::string decodeText(std::string&& bytes);

// The character set named by the "1 CHAR" line of the header record at the
// start of `bytes` (read as ASCII), trimmed; empty when there is none.
std::string declaredCharacterSet(std::string_view bytes);

// The single decodings `decodeText` chooses among, for callers that know the
// encoding.
std::string decodeUtf16(std::string_view bytes, bool bigEndian);
std::string decodeAnsel(std::string_view bytes);
std::string decodeCodePage437(std::string_view bytes);
std::string decodeWindows1252(std::string_view bytes);

}  // namespace base
