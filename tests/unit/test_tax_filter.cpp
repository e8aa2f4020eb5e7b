// The Indian GST question filter and the knowledge-base content test.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "core/regex_util.h"
#include "core/tax_filter.h"

namespace {

struct Row {
  std::string text;
  bool want;
};

}  // namespace

// A question needs a GST term and no UAE hint: "GST and VAT difference" fails on the hint "VAT",
// and "Tax for my shop in India" has no GST term. Word boundaries matter on both sides:
// "GSTIN27XYZ" is no GSTIN, and "E-Invoicing in GST" passes because the hint "e-invoice" does not
// match "e-invoicing".
TEST(TaxFilter, IndianGstQuestions) {
  const std::vector<Row> rows = {
      {"How do I file GSTR-3B?", true},
      {"GSTR3B", true},
      {"gstreturn", true},
      {"GSTR 9 annual return", true},
      {"What is my GSTIN?", true},
      {"GSTIN27XYZ", false},
      {"Indian GST rates for services", true},
      {"How do I set up GST?", true},
      {"GST and VAT difference", false},
      {"GSTR-1 for a company in the UAE", false},
      {"Registering for GST in Abu Dhabi", false},
      {"e-invoice under GST", false},
      {"E-Invoicing in GST", true},
      {"Goods and Services Tax in India", true},
      {"goods and services tax", false},
      {"gst portal down", true},
      {"GSTPortal login", false},
      {"Tax for my shop in India", false},
      {"Angstrom unit", false},
      {"CGST and SGST split", true},
      {"IGST on imports", true},
      {"filing my gst returns late", true},
      {"my gst\treturn", true},
      {"", false},
      {" \t\r\n ", false},
      // "." stops at a line feed: "goods and services tax" and "india" on different lines.
      {"goods and services tax\nindia", false},
      {"goods and services tax in indiana", true},
      {"   GSTIN   ", true},
      {"Dubai branch GSTR-1", false},
      {"gStIn", true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(tax_filter::is_indian_gst_question(row.text), row.want);
    EXPECT_EQ(tax_filter::is_tax_gst_question(row.text), row.want);
  }
  // A missing question is accepted as input and answered with false, like an empty one.
  EXPECT_FALSE(tax_filter::is_indian_gst_question(std::nullopt));
}

// Matching follows Unicode rules for word characters and white space but does not fold full-width
// letters to ASCII, so "ＧＳＴＩＮ" is no match. The last row passes its length of 7 so that the string
// keeps the NUL: text after it still counts, and the "vat" there turns the answer to false.
TEST(TaxFilter, UnicodeWordsAndSpaces) {
  const std::vector<Row> rows = {
      // Accented and Arabic letters are word characters, so no word boundary falls next to them.
      {"GSTINé", false},
      {"éGST", false},
      {"égstr-1", false},
      {"café GST", true},
      {"ما هو GSTIN الخاص بي؟", true},
      {"GSTINب", false},
      {"ضريبة القيمة المضافة في الإمارات", false},
      // A no-break space is white space, so the UAE hint "abu\s+dhabi" is found.
      {"Abu\u00A0Dhabi GST", false},
      {"GST\u3000portal", true},
      {"ＧＳＴＩＮ", false},
      {"GSTIN 😀", true},
      // Ill-formed UTF-8 is matched with U+FFFD in its place, never rejected as a whole.
      {"GSTR-1 \xFF\xFE", true},
      {"\xC3", false},
      {"\xED\xA0\x80 GSTIN", true},
      {std::string("gst\0vat", 7), false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(tax_filter::is_indian_gst_question(row.text), row.want);
  }
}

// Some hints need word boundaries and others do not: "uaex" and "Dubailand" fail, while
// "myemarataxaccount" matches in the middle of a word. Runs of blanks inside a hint are accepted,
// as in "abu   dhabi". The spelled-out "value added tax" is not a hint.
TEST(TaxFilter, UaeMarketHints) {
  const std::vector<Row> rows = {
      {"UAE", true},           {"fta rules", true},       {"myemarataxaccount", true}, {"Emirates NBD", true},
      {"Dubai", true},         {"abu   dhabi", true},     {"GCC VAT", true},           {"uae vat", true},
      {"Corporate  tax", true}, {"einvoice", true},       {"e invoice", true},          {"E-Invoice", true},
      {"e-invoicing", false},  {"PEPPOL network", true},  {"VAT201", true},             {"vat 201", true},
      {"my TRN", true},        {"vat", true},             {"uaex", false},              {"Dubailand", false},
      {"", false},             {"value added tax", false}, {"gifta", false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(tax_filter::_has_uae_market_context(row.text), row.want);
  }
}

// The GST term may come from the text, the URL or the category, and a UAE hint in another field
// cancels it: "GSTR-1 filing" with category "UAE" is false. Hints are matched more loosely than in
// questions: "giftable" contains "fta" and makes the GSTR-3B row false, though "gifta" is no
// market hint above.
TEST(TaxFilter, KnowledgeBaseContent) {
  struct KbRow {
    std::string text, url, category;
    bool want;
  };
  const std::vector<KbRow> rows = {
      {"GSTR-1 filing guide", "kb/articles/gstr-1", "returns", true},
      {"VAT 201 return", "", "uae-vat", false},
      {"GSTR-3B for giftable items", "", "", false},
      {"Cess on imports", "", "india-gst", true},
      {"Filing guide", "kb/gst-return-india", "", true},
      {"Filing guide", "KB/GSTIN-help", "", true},
      {"GSTR-1 filing", "", "UAE", false},
      {"Invoice layout", "kb/e-invoicing/setup", "", false},
      {"Bank reconciliation", "kb/bank", "banking", false},
      {"", "", "", false},
      {"How to set up GST", "", "", true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text + " | " + row.url + " | " + row.category);
    EXPECT_EQ(tax_filter::is_tax_related_content(row.text, row.url, row.category), row.want);
  }
  EXPECT_TRUE(tax_filter::is_tax_related_content("GSTR-1 filing guide"));
}

TEST(TaxFilter, RefusalTextAndConcurrentFirstUse) {
  EXPECT_STREQ(tax_filter::INDIAN_GST_REFUSAL_MESSAGE,
               "Indian GST (GSTR) is outside UAE support scope.\n\n"
               "For UAE VAT, e-invoicing, or corporate tax in Veltora, ask here.");
  EXPECT_STREQ(tax_filter::TAX_REFUSAL_MESSAGE, tax_filter::INDIAN_GST_REFUSAL_MESSAGE);

  // Eight threads make 400 calls each, 3200 in all, alternating a question that must match with
  // one that must not, to bring out unprotected state shared between calls.
  std::vector<std::thread> threads;
  std::atomic<int> wrong{0};
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&] {
      for (int k = 0; k < 200; ++k) {
        if (!tax_filter::is_indian_gst_question("What is my GSTIN?")) ++wrong;
        if (tax_filter::is_indian_gst_question("UAE VAT return")) ++wrong;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(wrong.load(), 0);
}

// The last pattern has an alternation at its top level: on "ab" the whole regex matches through
// "b" alone, while halves cut at ".*" would also demand an "x". Some texts repeat the first half,
// so a search that gives up after its first hit would miss a later line that matches.
TEST(TaxFilter, SplitPatternSearchesLikeTheWholeRegex) {
  // "X.*Y" is searched in two halves; it must agree with PCRE2 on the whole pattern.
  const std::vector<std::string> patterns = {R"(goods\s+and\s+services\s+tax.*india)", R"(india.*\bgst\b)",
                                             R"(ab+.*c)", R"(b|ab.*x)"};
  const std::vector<std::string> texts = {
      "",
      "goods and services tax india",
      "goods and services tax\nindia",
      "goods and\nservices tax india",
      "goods and services tax goods and services tax\nindia",
      "goods and services tax\nx goods and services tax, Indian rules",
      "india goods and services tax",
      "INDIA: the GST",
      "india\ngst",
      "indiagst",
      "india gst\n",
      "india india india\nindia x gst",
      "ab\nabbb c",
      "abx",
      "a\nb\nabx",
      "ébc india — gst",
  };
  for (const auto& p : patterns) {
    regex_util::Regex whole(p);
    regex_util::Pattern split(p);
    for (const auto& t : texts) {
      SCOPED_TRACE(p + " on " + t);
      EXPECT_EQ(split.search(t), whole.search(t));
    }
  }
  // The cases the table of questions cannot tell apart from the bare word "gst".
  EXPECT_TRUE(tax_filter::is_indian_gst_question("goods and\nservices tax for Indian firms"));
  // The first line has no "india" after the tax name, so the search has to go on to the second. In
  // the next check "India" stands on a line of its own, and in the last it comes before the tax
  // name; neither matches.
  EXPECT_TRUE(tax_filter::is_indian_gst_question("goods and services tax x\ngoods and services tax in India"));
  EXPECT_FALSE(tax_filter::is_indian_gst_question("goods and services tax, goods and services tax\nIndia"));
  EXPECT_FALSE(tax_filter::is_indian_gst_question("India goods and services tax"));
}
