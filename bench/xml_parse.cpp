// Parse throughput of CXmlDocument::SetDocumentText on the settings document, a large
// generated document and one element with 100,000 attributes, beside pugixml, tinyxml2,
// libxml2 (DOM) and expat (SAX) parsing the same bytes.
#include <benchmark/benchmark.h>
#include <expat.h>
#include <libxml/parser.h>

#include <pugixml.hpp>
#include <string>
#include <tinyxml2.h>

#include "xml/XmlDocument.h"

namespace {

// The settings document as the save writes it: a declaration, then XML with 47 attributes.
std::string SettingsDocument() {
  static const char* const kKeys[] = {
      "Version", "FColor", "LColor", "PulseTime", "TitleFont", "devNumFont", "ButtonFont", "PanelColor",
      "Title", "TitleColor", "TitleBkColor", "ButtonColor", "ButtonBkColor", "NormalSafeArea",
      "NormalControl", "DevNumColor", "DevNum", "Fail", "Pv", "MHH", "MH", "ML", "MLL", "Unit",
      "NormalBkColor", "MHBkColor", "MHHBkColor", "MLBkColor", "MLLBkColor", "Start", "End", "Decimal",
      "bTrendOn", "Trend", "WndName", "bFailOn", "bMllOn", "bMlOn", "bMhhOn", "bMhOn", "Rate", "csMHH",
      "csMH", "csML", "csMLL", "csStart", "csEnd"};
  CXmlDocument doc;
  doc.SetDocumentText("<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n");
  doc.AddElement("XML", "", 0);
  const int e = doc.GetCurrentPosition();
  unsigned char font[60];
  for (int i = 0; i < 60; ++i) font[i] = static_cast<unsigned char>(i * 7);
  int k = 0;
  for (const char* key : kKeys) {
    if (std::string(key).find("Font") != std::string::npos)
      doc.SetAttribute(e, key, CXmlDocument::BytesToHex(font, 60).GetString());
    else if (k % 3 == 0)
      doc.SetAttribute(e, key, k * 11);
    else if (k % 3 == 1)
      doc.SetAttribute(e, key, 12.5 * k);
    else
      doc.SetAttribute(e, key, "PT_1001_MES.PV");
    ++k;
  }
  return doc.GetDocumentText().str();
}

// Nested groups of items with attributes, character data with references, and CDATA.
std::string GeneratedDocument(size_t bytes) {
  std::string s = "<?xml version=\"1.0\"?>\n<root generator=\"bench\">\n";
  s.reserve(bytes + 4096);
  int group = 0;
  while (s.size() < bytes) {
    s += "  <group id=\"" + std::to_string(group) + "\" name='g" + std::to_string(group) + "'>\n";
    for (int i = 0; i < 8; ++i) {
      s += "    <item index=\"" + std::to_string(i) + "\" value=\"" + std::to_string(group * 31 + i) +
           ".25\" unit=\"kPa\">";
      if (i % 3 == 0)
        s += "<![CDATA[raw <data> & more]]>";
      else
        s += "text &amp; more text " + std::to_string(i);
      s += "<leaf a=\"1\" b=\"two\"/></item>\n";
    }
    s += "    <!-- group " + std::to_string(group) + " -->\n  </group>\n";
    ++group;
  }
  s += "</root>\n";
  return s;
}

std::string ManyAttributes(int count) {
  std::string s = "<e";
  for (int i = 0; i < count; ++i) s += " a" + std::to_string(i) + "=\"" + std::to_string(i) + "\"";
  s += "/>";
  return s;
}

const std::string& Input(int which) {
  static const std::string settings = SettingsDocument();
  static const std::string big16 = GeneratedDocument(16u << 20);
  static const std::string big32 = GeneratedDocument(32u << 20);
  static const std::string attrs = ManyAttributes(100000);
  switch (which) {
    case 0: return settings;
    case 1: return big16;
    case 2: return big32;
    default: return attrs;
  }
}

const char* const kInputNames[] = {"settings", "generated16M", "generated32M", "attrs100k"};

void Label(benchmark::State& state, const std::string& in) {
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(in.size()));
  state.SetLabel(kInputNames[state.range(0)]);
}

void BM_CXmlDocument(benchmark::State& state) {
  const std::string& in = Input(int(state.range(0)));
  CXmlDocument doc;  // reused, as the faceplate reuses its settings document
  for (auto _ : state) {
    bool ok = doc.SetDocumentText(in.c_str());
    benchmark::DoNotOptimize(ok);
  }
  state.counters["records"] = double(doc.GetNextFree());
  // What the document holds beside the caller's bytes: its text and its record storage.
  state.counters["mem_per_byte"] =
      double(int64_t(doc.GetCapacity()) * int64_t(sizeof(ElementRecord)) + doc.DocumentText().GetAllocLength()) /
      double(in.size());
  Label(state, in);
}

void BM_pugixml(benchmark::State& state) {
  const std::string& in = Input(int(state.range(0)));
  for (auto _ : state) {
    pugi::xml_document doc;
    auto r = doc.load_buffer(in.data(), in.size());
    benchmark::DoNotOptimize(r.status);
  }
  Label(state, in);
}

void BM_tinyxml2(benchmark::State& state) {
  const std::string& in = Input(int(state.range(0)));
  for (auto _ : state) {
    tinyxml2::XMLDocument doc;
    auto r = doc.Parse(in.data(), in.size());
    benchmark::DoNotOptimize(r);
  }
  Label(state, in);
}

void BM_libxml2(benchmark::State& state) {
  const std::string& in = Input(int(state.range(0)));
  for (auto _ : state) {
    xmlDocPtr doc = xmlReadMemory(in.data(), int(in.size()), "bench.xml", nullptr, XML_PARSE_NONET | XML_PARSE_HUGE);
    benchmark::DoNotOptimize(doc);
    xmlFreeDoc(doc);
  }
  Label(state, in);
}

void OnStart(void* data, const XML_Char*, const XML_Char**) { ++*static_cast<long*>(data); }

void BM_expat(benchmark::State& state) {
  const std::string& in = Input(int(state.range(0)));
  for (auto _ : state) {
    long elements = 0;
    XML_Parser p = XML_ParserCreate(nullptr);
    XML_SetUserData(p, &elements);
    XML_SetStartElementHandler(p, OnStart);
    XML_Parse(p, in.data(), int(in.size()), 1);
    XML_ParserFree(p);
    benchmark::DoNotOptimize(elements);
  }
  Label(state, in);
}

}  // namespace

#define XML_INPUTS DenseRange(0, 3)->Unit(benchmark::kMicrosecond)
BENCHMARK(BM_CXmlDocument)->XML_INPUTS;
BENCHMARK(BM_pugixml)->XML_INPUTS;
BENCHMARK(BM_expat)->XML_INPUTS;
// tinyxml2 and libxml2 check attribute uniqueness pairwise: 100,000 attributes take them
// tens of seconds, so that input runs once.
BENCHMARK(BM_tinyxml2)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_tinyxml2)->Arg(3)->Iterations(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_libxml2)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_libxml2)->Arg(3)->Iterations(1)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
