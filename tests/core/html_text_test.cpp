#include "core/html_text.h"

#include <gtest/gtest.h>

namespace zelv {
namespace {

TEST(HtmlText, EscapesTheFiveCharactersWhereverTheyStand) {
  // Clean runs of eight bytes and more are passed over whole: a character right after one, or
  // in the tail after it, must still be escaped.
  const std::pair<const char*, const char*> cases[] = {
      {"", ""},
      {"plain name.jpg", "plain name.jpg"},
      {"<>&\"'", "&lt;&gt;&amp;&quot;&#39;"},
      {"12345678<", "12345678&lt;"},
      {"12345678'9", "12345678&#39;9"},
      {"1234567&", "1234567&amp;"},
      {"/a/long/clean/path/x\"y", "/a/long/clean/path/x&quot;y"},
      {"caf\xC3\xA9 \xE6\x97\xA5 & <b>", "caf\xC3\xA9 \xE6\x97\xA5 &amp; &lt;b&gt;"},
  };
  for (const auto& [text, escaped] : cases) {
    EXPECT_EQ(HtmlEscape(text), escaped) << text;
    std::string out = "kept";
    AppendHtmlEscaped(out, text);
    EXPECT_EQ(out, std::string("kept") + escaped);
  }
}

}  // namespace
}  // namespace zelv
