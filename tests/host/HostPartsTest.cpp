// The host's own parts: scripts, palette files, tags, display files and settings documents.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>

#include "host/Commands.h"
#include "host/Display.h"
#include "host/DisplayFile.h"
#include "host/Palette.h"
#include "host/Script.h"
#include "host/SettingsRecord.h"
#include "host/Tags.h"
#include "xml/XmlDocument.h"

namespace orv {
namespace {

// Statements may be separated by a semicolon or a line break, and white space around the parts is
// skipped. Were the trail byte 0x5C taken for a backslash, it would escape the closing quote and
// the last script would never end.
TEST(ScriptTest, ParsesDisplayStatementsWithEscapes) {
  struct Case {
    const char* source;
    std::vector<std::string> displays;
  };
  const Case cases[] = {
      {R"(display("Trend1"))", {"Trend1"}},
      {R"(display("a\"b"); display("c\\d"))", {"a\"b", "c\\d"}},
      {"  display ( \"x\" )\ndisplay(\"y\")\n", {"x", "y"}},
      {"", {}},
      // 936 text whose trail byte is a backslash (0x5C) stays one character.
      {"display(\"\xD5\x5C\")", {"\xD5\x5C"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    Result<Script> script = ParseScript(c.source);
    ASSERT_TRUE(script.ok()) << script.error().Describe();
    ASSERT_EQ(script->size(), c.displays.size());
    for (size_t i = 0; i < c.displays.size(); ++i) EXPECT_EQ((*script)[i].argument, c.displays[i]);
  }
}

// The offset is the byte where reading could not go on. In display("a"b") the string closes at 10,
// so the b at 11 is the error; an unclosed string is reported at the end of the text, 13; an
// unknown escape is reported at its backslash.
TEST(ScriptTest, RejectsMalformedScriptsWithTheirPlace) {
  struct Case {
    const char* source;
    int64_t offset;
  };
  const Case cases[] = {
      {R"(display("a"b"))", 11}, {"display(\"open", 13}, {R"(show("x"))", 0},
      {R"(display(x))", 8},      {R"(display("\n"))", 9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    Result<Script> script = ParseScript(c.source);
    ASSERT_FALSE(script.ok());
    EXPECT_EQ(script.error().offset, c.offset) << script.error().Describe();
  }
}

// Compile returns an error or nothing, so a false result means success. A script that fails to
// compile is not stored at all: neither Find nor Sources knows the name u.
TEST(ScriptStoreTest, KeepsCompiledScriptsUnderTheirName) {
  ScriptStore store;
  EXPECT_FALSE(store.Compile("t", R"(display("T1"))"));
  EXPECT_TRUE(store.Compile("u", "display(").has_value());
  ASSERT_NE(store.Find("t"), nullptr);
  EXPECT_EQ(store.Find("t")->at(0).argument, "T1");
  EXPECT_EQ(store.Find("u"), nullptr);
  EXPECT_EQ(store.Sources(), (std::map<std::string, std::string>{{"t", R"(display("T1"))"}}));
}

// Several of these indexes are the ones a new object uses, such as 192 for the panel, 32 for the
// normal state, 232 for high and low, and 0 for the outer limits. An index below the table gives
// black instead of reading outside it.
TEST(PaletteTest, DefaultMakesADefaultFaceplateLookRight) {
  const Palette& p = Palette::Default();
  EXPECT_EQ(Palette::Hex(p.Color(0)), "#ff0000");
  EXPECT_EQ(Palette::Hex(p.Color(32)), "#00c000");
  EXPECT_EQ(Palette::Hex(p.Color(192)), "#c0c0c0");
  EXPECT_EQ(Palette::Hex(p.Color(200)), "#e0e0e0");
  EXPECT_EQ(Palette::Hex(p.Color(224)), "#000000");
  EXPECT_EQ(Palette::Hex(p.Color(232)), "#ffff00");
  EXPECT_EQ(Palette::Hex(p.Color(1024)), "#a6caf0");
  for (int i = 0; i < 1280; ++i) EXPECT_TRUE(p.Has(i)) << i;
  EXPECT_EQ(p.Color(-1), RGB(0, 0, 0));
}

TEST(PaletteTest, ParseErrorsNameLineAndOffset) {
  struct Case {
    const char* text;
    const char* message;
    int64_t offset;
  };
  const Case cases[] = {
      {"0 #ff0000\n1 ff0000\n", "line 2", 10},
      {"; c\nx #000000\n", "not a number", 4},
      {"40000 #000000", "outside", 0},
      {"5 #00zz00", "non-hex", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Result<Palette> p = Palette::Parse(c.text);
    ASSERT_FALSE(p.ok());
    EXPECT_NE(p.error().message.find(c.message), std::string::npos) << p.error().message;
    EXPECT_EQ(p.error().offset, c.offset);
  }
  Result<Palette> ok = Palette::Parse("7 #102030 ; comment\n");
  ASSERT_TRUE(ok.ok());
  EXPECT_EQ(ok->Color(7), RGB(0x10, 0x20, 0x30));
}

// Defining a name again keeps its id and replaces the value. A failed Read leaves the caller's
// variable alone, so 42 stays.
TEST(TagStoreTest, IdsStayReadsOfUnknownNamesLeaveTheValue) {
  TagStore tags;
  const int a = tags.Define("A", 1.5);
  const int b = tags.Define("B", 2.0);
  EXPECT_EQ(tags.Define("A", 3.0), a);
  EXPECT_NE(a, b);
  double v = 42.0;
  EXPECT_FALSE(tags.Read("missing", &v));
  EXPECT_EQ(v, 42.0);
  EXPECT_TRUE(tags.Read("A", &v));
  EXPECT_EQ(v, 3.0);
  // Empties the list of changes, so that what is taken below comes from the two writes alone.
  tags.TakeChanged();
  EXPECT_EQ(tags.Write("B", 5.0), 2.0);
  // Writing an unknown name creates the tag and returns no previous value, whereas writing B
  // returned its old 2.0. Taking the changes gives them in the order of writing and clears the
  // list.
  EXPECT_EQ(tags.Write("C", 1.0), std::nullopt);
  EXPECT_EQ(tags.TakeChanged(), (std::vector<int>{b, tags.Id("C")}));
  EXPECT_TRUE(tags.TakeChanged().empty());
}

// Twenty ticks of one second are run for each seed. The sine has a period of 4, so it has gone
// round five times and is back at its offset. The random walk has to stay within its bounds,
// repeat exactly for the same seed and differ for another.
TEST(TagStoreTest, GeneratorsFollowTheirRuleAndTheSeed) {
  auto run = [](uint64_t seed) {
    TagStore tags(seed);
    Generator ramp{Generator::Ramp};
    ramp.rate = 2.0;
    ramp.min = 0;
    ramp.max = 10;
    Generator sine{Generator::Sine};
    sine.offset = 50;
    sine.amplitude = 10;
    sine.period = 4;
    Generator walk{Generator::RandomWalk};
    walk.step = 1;
    walk.min = -2;
    walk.max = 2;
    tags.Define("ramp", 9, ramp);
    tags.Define("sine", 50, sine);
    tags.Define("walk", 0, walk);
    tags.Define("still", 7, Generator{Generator::Constant});
    std::vector<double> walkValues;
    for (int i = 0; i < 20; ++i) {
      tags.Tick(1.0);
      walkValues.push_back(tags.Find("walk")->value);
    }
    EXPECT_NEAR(tags.Find("ramp")->value, 9.0, 1e-9);  // 9 + 40 wraps in [0, 10) back to 9
    EXPECT_NEAR(tags.Find("sine")->value, 50.0, 1e-9);  // whole periods
    EXPECT_EQ(tags.Find("still")->value, 7.0);
    for (double w : walkValues) EXPECT_TRUE(w >= -2 && w <= 2) << w;
    return walkValues;
  };
  EXPECT_EQ(run(7), run(7));
  EXPECT_NE(run(7), run(8));
}

// The sample includes an empty record, a negative coordinate and a script with an empty name,
// which the format must be able to carry.
TEST(DisplayFileTest, RoundTripsAndFindsEveryCut) {
  DisplayFileData data;
  data.objects.push_back({"OrvantideIndication", RECT{1, 2, 3, 4}, {9, 8, 7, 6, 5}, 0});
  data.objects.push_back({"OrvantideIndication", RECT{-5, 0, 10, 17}, {}, 0});
  data.scripts = {{"", "display(\"FIC101_H.drw\")"}, {"\xC7\xF7", "display(\"b\")"}};
  const std::vector<uint8_t> bytes = EncodeDisplayFile(data);
  Result<DisplayFileData> back = ParseDisplayFile(bytes);
  ASSERT_TRUE(back.ok()) << back.error().Describe();
  ASSERT_EQ(back->objects.size(), 2u);
  EXPECT_EQ(back->objects[0].record, data.objects[0].record);
  EXPECT_EQ(back->objects[1].rect.left, -5);
  EXPECT_EQ(back->scripts, data.scripts);
  // Every shorter prefix is an error, never a crash or a success.
  for (size_t n = 0; n < bytes.size(); ++n) {
    std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + ptrdiff_t(n));
    Result<DisplayFileData> r = ParseDisplayFile(cut);
    EXPECT_FALSE(r.ok()) << n;
    if (!r.ok()) {
      // An error may point at the end of the cut data but not beyond it, so the offset can be used
      // as a place in the file.
      EXPECT_LE(r.error().offset, int64_t(n));
    }
  }
}

TEST(DisplayFileTest, ReadsFormatOneWithoutScriptsAndChecksTheScripts) {
  DisplayFileData data;
  data.objects.push_back({"T", RECT{1, 2, 3, 4}, {1, 2, 3}, 0});
  std::vector<uint8_t> one = EncodeDisplayFile(data);
  // The format version is stored at byte 8. With no scripts, the script section is just the last
  // four bytes, which are taken off below.
  one[8] = 1;
  one.resize(one.size() - 4);  // a version 1 file ends after its objects
  Result<DisplayFileData> old = ParseDisplayFile(one);
  ASSERT_TRUE(old.ok()) << old.error().Describe();
  EXPECT_EQ(old->objects.size(), 1u);
  EXPECT_TRUE(old->scripts.empty());

  data.scripts = {{"n", "display(\"x\")"}};
  std::vector<uint8_t> flipped = EncodeDisplayFile(data);
  // One changed bit leaves every length as it was, so the layout can still be read and the
  // checksum has to notice the damage.
  flipped[flipped.size() - 6] ^= 0x01;  // inside the source
  Result<DisplayFileData> bad = ParseDisplayFile(flipped);
  ASSERT_FALSE(bad.ok());
  EXPECT_NE(bad.error().message.find("script 0 fails its checksum"), std::string::npos) << bad.error().message;
}

TEST(DisplayFileTest, ImplausibleCountsAndLengthsAreRefused) {
  DisplayFileData data;
  data.objects.push_back({"T", RECT{}, {1, 2, 3}, 0});
  std::vector<uint8_t> bytes = EncodeDisplayFile(data);
  std::vector<uint8_t> count = bytes;
  // Bytes 12 to 15 hold the object count, low byte first, so this announces 2147483647 objects.
  count[12] = 0xFF, count[13] = 0xFF, count[14] = 0xFF, count[15] = 0x7F;
  EXPECT_NE(ParseDisplayFile(count).error().message.find("implausible"), std::string::npos);
  std::vector<uint8_t> length = bytes;
  // The sum walks through the first object: 16 bytes of header, 2 for the length of the name, 1
  // for the name T and 16 for the rectangle. The record then claims 255 bytes where 3 were stored.
  length[16 + 2 + 1 + 16] = 0xFF;  // record length
  EXPECT_NE(ParseDisplayFile(length).error().message.find("announces a record"), std::string::npos);
}

// Setting an attribute returns an error or nothing, so the first call succeeds and the next two
// fail. A key that is not found is an error and is not added, which is why three attributes
// remain.
TEST(SettingsRecordTest, EditsAnAttributeByItsKeyWithMarkupEscaped) {
  std::string doc = "<?xml version=\"1.0\"?>\r\n<XML Title=\"Indication\" devNumFont=\"00\" DevNum=\"T\"></XML>\r\n";
  EXPECT_FALSE(SetDocumentAttribute(doc, "Title", "a<b&\"c\""));
  EXPECT_NE(doc.find("Title=\"a&lt;b&amp;&quot;c&quot;\""), std::string::npos) << doc;
  EXPECT_TRUE(SetDocumentAttribute(doc, "devnumfont", "1").has_value()) << "keys are case-sensitive";
  EXPECT_TRUE(SetDocumentAttribute(doc, "Dev", "1").has_value()) << "whole keys only";
  auto attributes = DocumentAttributes(doc);
  ASSERT_EQ(attributes.size(), 3u);
  EXPECT_EQ(UnescapeMarkup(attributes[0].second), "a<b&\"c\"");

  SettingsRecord record{1, doc};
  Result<SettingsRecord> back = DecodeSettingsRecord(EncodeSettingsRecord(record));
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(back->documentAnsi, doc);
  std::vector<uint8_t> cut = EncodeSettingsRecord(record);
  cut.resize(cut.size() - 3);
  EXPECT_FALSE(DecodeSettingsRecord(cut).ok());
}

// The limit applies to the escaped value, and the check comes before the edit, so a refused value
// leaves the text exactly as it was.
TEST(SettingsRecordTest, AValueTheRecordCannotHoldIsRefusedAndChangesNothing) {
  std::string doc = "<?xml version=\"1.0\"?>\r\n<XML Title=\"Indication\" Unit=\"%\"></XML>\r\n";
  const std::string before = doc;
  Status status = SetDocumentAttribute(doc, "Title", std::string(1000000, '&'));  // 5 MB escaped
  ASSERT_TRUE(status.has_value());
  EXPECT_NE(status->message.find("'Title' is too long"), std::string::npos) << status->message;
  EXPECT_EQ(doc, before);
  EXPECT_FALSE(SetDocumentAttribute(doc, "Title", std::string(100000, '&')));  // half a megabyte fits
}

// The object itself judges the last bytes: a real written out in full can carry the start tag
// past the record's limit on the next save.
class OversizeSettings : public ::testing::Test {
 protected:
  void SetUp() override {
    Result<std::unique_ptr<ModuleLibrary>> loaded = ModuleLibrary::Load(ORV_MODULE_PATH);
    ASSERT_TRUE(loaded.ok()) << loaded.error().Describe();
    module = std::move(loaded.value());
    display = std::make_unique<Display>(*module, host);
    ASSERT_NE(display->Add(), nullptr);
  }

  // A title that leaves the start tag ten bytes short of the limit; MHH 1e300 then takes the
  // saved start tag three hundred bytes past it.
  std::vector<std::pair<std::string, std::string>> FillingChanges() {
    Result<SettingsRecord> record = display->Settings(0);
    const std::string& doc = record->documentAnsi;
    const size_t begin = doc.find("<XML"), end = doc.find('>', begin);
    // The length of the start tag, both angle brackets included, without the ten characters of the
    // present title. The new title is made of plain letters, so escaping does not lengthen it.
    const size_t others = end - begin + 1 - std::string("Indication").size();
    const size_t title = size_t(CXmlDocument::kMaxStartTagLength) - 10 - others;
    return {{"Title", std::string(title, 'x')}, {"MHH", "1e300"}};
  }

  // Title is the ninth attribute of a saved document, hence index 8; MHH is at 19. Both numbers
  // follow the order in which the object writes its keys.
  std::string Title() { return DocumentAttributes(display->Settings(0)->documentAnsi)[8].second; }

  HostApp host;
  std::unique_ptr<ModuleLibrary> module;
  std::unique_ptr<Display> display;
};

// Two different checks refuse here. The first value is already too long for the edit. The second
// set of changes passes the edit and fails only when the object is asked to save, so its former
// settings have to be put back: both the title and MHH are as before.
TEST_F(OversizeSettings, SetRefusesAValueTheObjectCannotSaveAndKeepsItsSettings) {
  auto refused = SetSettings(*display, 0, {{"Title", std::string(1000000, '&')}});
  ASSERT_FALSE(refused.ok());
  EXPECT_NE(refused.error().message.find("'Title' is too long"), std::string::npos) << refused.error().message;
  EXPECT_EQ(Title(), "Indication");

  auto grown = SetSettings(*display, 0, FillingChanges());
  ASSERT_FALSE(grown.ok());
  EXPECT_NE(grown.error().message.find("does not fit in the settings record"), std::string::npos)
      << grown.error().message;
  EXPECT_EQ(Title(), "Indication");
  EXPECT_EQ(DocumentAttributes(display->Settings(0)->documentAnsi)[19].second, "95.000000");
}

TEST_F(OversizeSettings, ASaveThatWouldDropASettingFailsAndLeavesTheFileAlone) {
  const std::filesystem::path path =
      std::filesystem::temp_directory_path() / ("orvantide-oversize-" + std::to_string(getpid()) + ".orvd");
  // A good file is saved first, so there is something that the failing save could damage.
  ASSERT_FALSE(display->SaveFile(path.string()));
  auto read = [&] {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  };
  const std::string before = read();

  const auto changes = FillingChanges();
  Result<SettingsRecord> record = display->Settings(0);
  // The record is edited and loaded directly, not through SetSettings, which would have refused
  // it. This brings the object into a state that it can hold but cannot save.
  for (const auto& [key, value] : changes) ASSERT_FALSE(SetDocumentAttribute(record->documentAnsi, key, value));
  ASSERT_FALSE(display->LoadSettings(0, record.value()));  // the object takes it as it stands
  EXPECT_FALSE(display->Settings(0).ok());  // it cannot give its settings back either

  Status saved = display->SaveFile(path.string());
  ASSERT_TRUE(saved.has_value());
  // The message is checked in two parts, leaving open which setting it names between them.
  EXPECT_NE(saved->message.find("object 0: saving failed: the setting "), std::string::npos) << saved->message;
  EXPECT_NE(saved->message.find(" does not fit in the settings record"), std::string::npos) << saved->message;
  // The whole file is compared, so a save that had emptied it or begun to write before failing
  // would be seen.
  EXPECT_EQ(read(), before);
  std::filesystem::remove(path);
}

}  // namespace
}  // namespace orv
