// A run of SetAttribute calls on one element gives the text and tree that the same calls give
// when each one scans the tag afresh (an edit of another document between the calls forces
// that), whatever the start tag holds.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/xml/XmlTreeWalk.h"
#include "xml/XmlDocument.h"

namespace {

struct Step {
  const char* name;
  const char* value;
};

struct RunCase {
  const char* label;
  const char* text;  // the element to edit is the first one
};

void PrintTo(const RunCase& c, std::ostream* os) { *os << c.label; }

// Another document's edit between two calls: whatever the first call learnt is stale then.
void Disturb() {
  CXmlDocument other;
  other.SetDocumentText("<o/>");
}

class AttributeRun : public ::testing::TestWithParam<RunCase> {};

// Names new to every tag below, set and set again: a run that only appends and replaces.
const std::vector<Step> kNewNames = {{"p", "1"}, {"q", "2"}, {"p", "3"}, {"r", "4"}, {"q", ""}, {"s", "5"}, {"r", "6"}};
// Names of the tags too, prefixes, names the scanner splits, values that need escaping.
const std::vector<Step> kMixed = {{"a", "1"},  {"b", "two"}, {"a", "three"}, {"c", "<&>\"'"}, {"b", ""},
                                  {"a[1]", "x"}, {"a", "y"},   {"d", "\xB1\xED"}, {"c", "z"},   {"e f", "g"},
                                  {"b", "last"}, {"a=", "q"},   {"'q'", "r"}, {"h", "i"}, {"h", "j"}};

void RunSteps(const char* text, const std::vector<Step>& steps) {
  // The run: every call after the other on the one document, nothing in between.
  CXmlDocument run;
  run.SetDocumentText(text);
  ASSERT_TRUE(run.FindNextElement(nullptr));  // the first top-level element
  const int e = run.GetCurrentPosition();
  ASSERT_EQ(e, 1);
  std::vector<bool> results;
  std::vector<std::string> texts;
  for (const Step& step : steps) {
    results.push_back(run.SetAttribute(e, step.name, step.value));
    texts.push_back(run.DocumentText().str());
  }
  // The reference: the same calls, each after another document's edit.
  CXmlDocument fresh;
  fresh.SetDocumentText(text);
  ASSERT_TRUE(fresh.FindNextElement(nullptr));
  for (size_t i = 0; i < steps.size(); ++i) {
    Disturb();
    ASSERT_EQ(results[i], fresh.SetAttribute(e, steps[i].name, steps[i].value)) << "step " << i;
    ASSERT_EQ(texts[i], fresh.DocumentText().str()) << "step " << i;
  }
  EXPECT_EQ(xmltest::Flatten(run), xmltest::Flatten(fresh));
  for (const Step& step : steps)
    EXPECT_EQ(run.GetAttribute(e, step.name).str(), fresh.GetAttribute(e, step.name).str()) << step.name;
}

TEST_P(AttributeRun, SameAsScanningEachTime) {
  {
    SCOPED_TRACE("new names");
    RunSteps(GetParam().text, kNewNames);
  }
  {
    SCOPED_TRACE("mixed names");
    RunSteps(GetParam().text, kMixed);
  }
}

const RunCase kCases[] = {
    {"empty_tag", "<XML></XML>"},
    {"self_closing", "<XML/>"},
    {"self_closing_space", "<XML />"},
    {"existing_quoted", "<XML a=\"0\" b='1' c=\"2\">text</XML>"},
    {"unquoted_values", "<XML a=0 b=1>t</XML>"},
    {"bare_names", "<XML a b c>t</XML>"},
    {"equals_without_value", "<XML a= >t</XML>"},
    {"equals_at_end", "<XML a=>t</XML>"},
    {"spaced_equals", "<XML a = \"1\" b =2>t</XML>"},
    // Quotes that balance for the markup scanner but leave the attribute scanner in a quote.
    {"unclosed_quote_as_name", "<XML a=x\"y \"z>t</XML>"},
    {"unclosed_quote_after_value", "<XML a=x\"y b=\"z c=1 >t</XML>"},
    {"prefix_names", "<XML a[1]=\"p\" a=\"q\">t</XML>"},
    {"lead_bytes", "<XML \xB1=\"\xB1\xED\" a=\"\xB1\">t</XML>"},
    {"nested", "<XML a=\"1\"><c x=\"1\"/><c/></XML>"},
    {"processing_like", "<XML a=\"1\"?>t</XML>"},
    {"element_name_only", "<XML>"},
};

INSTANTIATE_TEST_SUITE_P(Tags, AttributeRun, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<RunCase>& info) { return std::string(info.param.label); });

// A document edited on one thread while another edits its own: each run stays its own.
TEST(AttributeRunTest, TwoDocumentsInTurn) {
  CXmlDocument a, b;
  a.SetDocumentText("<XML/>");
  b.SetDocumentText("<XML/>");
  a.FindNextElement("XML");
  b.FindNextElement("XML");
  for (int i = 0; i < 20; ++i) {
    const std::string key = "k" + std::to_string(i % 7);
    ASSERT_TRUE(a.SetAttribute(1, key.c_str(), i));
    ASSERT_TRUE(b.SetAttribute(1, key.c_str(), -i));
  }
  EXPECT_EQ(a.DocumentText().str(), "<XML k0=\"14\" k1=\"15\" k2=\"16\" k3=\"17\" k4=\"18\" k5=\"19\" k6=\"13\"/>");
  EXPECT_EQ(b.DocumentText().str(),
            "<XML k0=\"-14\" k1=\"-15\" k2=\"-16\" k3=\"-17\" k4=\"-18\" k5=\"-19\" k6=\"-13\"/>");
}

}  // namespace
