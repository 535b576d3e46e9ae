// The short error page of an answer and the block a failed page ends with,
// byte for byte: the HTTP side sends them as they are.
#include "vexlo/server/http/error_answer.h"

#include <gtest/gtest.h>

#include <string>

#include "vexlo/values/utf8.h"

namespace vexlo::server {
namespace {

// Compares the whole body byte for byte, so a change to the page's markup has to be made here too.
TEST(ErrorAnswer, EncodesTheMessageAsHtmlInUtf8) {
  struct Case {
    // A std::string and not a char pointer, so that the row with a NUL inside keeps all its 6
    // bytes.
    std::string message;
    // Each broken sequence becomes one U+FFFD (EF BF BD), as with the surrogate ED A0 80 or the
    // cut-off E2 82. C0 80 gives two, since C0 can start no sequence and 80 is then a stray byte
    // of its own.
    std::string shown;
  } cases[] = {
      {"Not found.", "Not found."},
      {"a <b> & \"c\" 'd'", "a &lt;b&gt; &amp; &quot;c&quot; &#39;d&#39;"},
      {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"},
      // Bytes that are not UTF-8 become U+FFFD as FromUtf8 makes them: the
      // page says it is UTF-8.
      {"a\xFF<", "a\xEF\xBF\xBD&lt;"},
      {"\xC0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"\xED\xA0\x80", "\xEF\xBF\xBD"},
      {"\xE2\x82", "\xEF\xBF\xBD"},
      {"\xF4\x90\x80\x80!", "\xEF\xBF\xBD!"},
      {std::string("nul\0in", 6), std::string("nul\0in", 6)},
  };
  for (const Case& c : cases) {
    HttpAnswer a = ErrorAnswer(404, c.message);
    EXPECT_EQ(a.status, 404);
    EXPECT_EQ(a.body,
              "<!DOCTYPE html>\r\n<html><head><meta charset=\"utf-8\"><title>404</title></head><body><h1>404</h1><p>" +
                  c.shown + "</p></body></html>\r\n")
        << c.message;
    // Stops the test here if the list is empty, since the next line reads its first element.
    ASSERT_EQ(a.headers.size(), 1u);
    EXPECT_EQ(a.headers[0].second, "text/html; charset=utf-8");
    // The log note keeps the message as it was passed in: neither the HTML encoding nor the
    // replacement of bad bytes is applied to it.
    EXPECT_EQ(a.logNote, c.message);
  }
}

// The block is built in UTF-16, so each result goes through ToUtf8 before it is compared.
TEST(ErrorBlock, SaysWhereWhatAndWhyEncoded) {
  constexpr std::string_view kStart =
      "\r\n<div class=\"vexlo-error\" style=\"border:1px solid #c00;padding:0.5em;font-family:monospace\">";
  // The page, the source and the description are each encoded on their own, while the tags around
  // them stay as markup. The euro sign U+20AC comes out as E2 82 AC.
  EXPECT_EQ(ToUtf8(ErrorBlock("/a&b.asp", 12, "5001 (0x800A1389)", u"Microsoft <VBScript>", u"bad 'x' \u20AC")),
            std::string(kStart) +
                "<p><b>Script error</b> in /a&amp;b.asp, line 12</p><p>Error 5001 (0x800A1389) from Microsoft "
                "&lt;VBScript&gt;: bad &#39;x&#39; \xE2\x82\xAC</p></div>\r\n");
  // No line, no source.
  EXPECT_EQ(ToUtf8(ErrorBlock("/p.asp", 0, "(page)", u"", u"an <%include> loops")),
            std::string(kStart) +
                "<p><b>Script error</b> in /p.asp</p><p>Error (page): an &lt;%include&gt; loops</p></div>\r\n");
  // A note on the place, and the line's code, encoded.
  EXPECT_EQ(ToUtf8(ErrorBlock("/p.asp", 7, "1002 (0x80004005)", u"", u"Syntax error", "the end of the page")),
            std::string(kStart) +
                "<p><b>Script error</b> in /p.asp, line 7 (the end of the page)</p><p>Error 1002 (0x80004005): "
                "Syntax error</p></div>\r\n");
  // The empty braces skip the note on the place, so no parentheses follow the line number. The
  // code gets a pre element of its own after the message.
  EXPECT_EQ(ToUtf8(ErrorBlock("/p.asp", 3, "11 (0x80020012)", u"", u"Division by zero", {}, u"x = \"<b>\" / 0")),
            std::string(kStart) +
                "<p><b>Script error</b> in /p.asp, line 3</p><p>Error 11 (0x80020012): Division by zero</p>"
                "<pre>x = &quot;&lt;b&gt;&quot; / 0</pre></div>\r\n");
}

// Two functions build the same block, one from UTF-8 and one from UTF-16. Checking them against
// each other shows when a change is made to just one.
TEST(ErrorBlock, InUtf8IsTheBytesOfTheBlockInUtf16) {
  struct Row {
    std::string_view page, number, source, description;
  } rows[] = {
      {"/a&b.asp", "(page)", "", "an <%include> loops"},
      {"/\xE4\xB8\xAD.asp", "5001 (0x800A1389)", "VB'Script", "caf\xC3\xA9 \xF0\x9F\x98\x80 \"x\""},
      {"/bad\xFF.asp", "0x80004005", "src\xC0\x80", "cut \xE2\x82"},
  };
  for (const Row& r : rows) {
    for (int line : {0, 7}) {
      // FromUtf8 has already replaced the bad bytes of the source and description on the UTF-16
      // side. The UTF-8 side gets them raw and must arrive at the same replacements.
      EXPECT_EQ(ErrorBlockUtf8(r.page, line, r.number, r.source, r.description),
                ToUtf8(ErrorBlock(r.page, line, r.number, FromUtf8(r.source), FromUtf8(r.description))))
          << r.page << " " << line;
    }
  }
}

TEST(ErrorBlock, NumbersAsAScriptSeesThem) {
  // With 800A as the upper half, the lower half is shown in decimal before the full code: 0x1389
  // is 5001. A lower half of zero is still shown, as 0.
  EXPECT_EQ(ErrorNumberText(static_cast<HRESULT>(0x800A1389u)), "5001 (0x800A1389)");
  EXPECT_EQ(ErrorNumberText(static_cast<HRESULT>(0x800A0000u)), "0 (0x800A0000)");
  EXPECT_EQ(ErrorNumberText(static_cast<HRESULT>(0x80004005u)), "0x80004005");
  EXPECT_EQ(ErrorNumberText(static_cast<HRESULT>(0x80040E02u)), "0x80040E02");
  // The upper half must be 800A as a whole: 000A, without the failure bit, gets the hexadecimal
  // form alone, as 8004 does.
  EXPECT_EQ(ErrorNumberText(static_cast<HRESULT>(0x000A0001u)), "0x000A0001");
}

}  // namespace
}  // namespace vexlo::server
