// The environment's text as a run sees it on Windows (NO87's value): control characters as their
// own bytes, everything else in the console's code page, a character the code page lacks as '?'.
#include <gtest/gtest.h>

#include <string>

#include "platform/windows/console_session.hpp"

namespace torvek::platform {
namespace {

struct InCodePageCase {
  const wchar_t* text;
  UINT code_page;
  std::string bytes;
};

TEST(Environment, ControlsAsThemselvesTheRestInTheCodePage) {
  const InCodePageCase cases[] = {
      {L"a\tb", 437, "a\tb"},
      {L"\x01\x1b\n\r\x7f", 437, "\x01\x1b\n\r\x7f"},  // never the code page's glyphs for them
      {L"\u00e9t\u00e9", 437, "\x82t\x82"},            // é in code page 437
      {L"\u00e9", 850, "\x82"},
      {L"\u00e9", 1252, "\xe9"},
      {L"\u20ac", 437, "?"},  // € is not in code page 437
      {L"\u20ac", 1252, "\x80"},
      {L"\u0101", 437, "?"},  // ā: no "best fit" a
      {L"\u00e9\t\u20ac", 65001, "\xc3\xa9\t\xe2\x82\xac"},
  };
  for (const InCodePageCase& c : cases) {
    SCOPED_TRACE(c.code_page);
    EXPECT_EQ(InCodePage(c.text, c.code_page), c.bytes);
  }
}

}  // namespace
}  // namespace torvek::platform
