// Parse throughput of CXmlDocument::SetDocumentText on the settings document, a large
// generated document, one element with 100,000 attributes, a run of stray end tags and a real
// file, beside pugixml (interleaved in one benchmark, with the ratio), tinyxml2, libxml2 (DOM)
// and expat (SAX) parsing the same bytes.
#include <benchmark/benchmark.h>
#include <expat.h>
#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>
#include <libxml/parser.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <pugixml.hpp>
#include <sstream>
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

// A run of stray end tags: every one is searched for among 100,000 open elements.
std::string StrayEndTags(int count) {
  std::string s;
  s.reserve(size_t(count) * 7);
  for (int i = 0; i < count; ++i) s += "<a>";
  for (int i = 0; i < count; ++i) s += "</b>";
  return s;
}

// A real XML file of this machine: the first of these that exists.
std::string RealFile() {
  for (const char* path : {"/usr/share/mime/packages/freedesktop.org.xml", "/usr/share/xml/iso-codes/iso_639-3.xml",
                           "/usr/share/xml/iso-codes/iso_3166-1.xml"}) {
    std::ifstream in(path, std::ios::binary);
    if (!in) continue;
    std::stringstream ss;
    ss << in.rdbuf();
    std::string bytes = ss.str();
    if (!bytes.empty() && bytes.find('\0') == std::string::npos) return bytes;
  }
  return "<none/>";
}

// The settings element (without its declaration) repeated under one root, about 4 MiB.
std::string SettingsRepeated() {
  const std::string one = SettingsDocument();
  const std::string element = one.substr(one.find("<XML"));
  std::string s = "<display>\r\n";
  while (s.size() < (4u << 20)) s += element;
  return s + "</display>\r\n";
}

enum InputId { kSettings, kGenerated16, kGenerated32, kAttrs100k, kStrayEndTags, kRealFile, kSettingsRepeated, kInputCount };
const char* const kInputNames[] = {"settings", "generated16M", "generated32M", "attrs100k", "strayEndTags100k",
                                   "realFile", "settingsRepeated"};

const std::string& Input(int which) {
  static std::string inputs[kInputCount];
  std::string& in = inputs[which];
  if (in.empty()) {
    switch (which) {
      case kSettings: in = SettingsDocument(); break;
      case kGenerated16: in = GeneratedDocument(16u << 20); break;
      case kGenerated32: in = GeneratedDocument(32u << 20); break;
      case kAttrs100k: in = ManyAttributes(100000); break;
      case kStrayEndTags: in = StrayEndTags(100000); break;
      case kSettingsRepeated: in = SettingsRepeated(); break;
      default: in = RealFile(); break;
    }
  }
  return in;
}

void Label(benchmark::State& state, const std::string& in) {
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(in.size()));
  state.SetLabel(kInputNames[state.range(0)]);
}

// Bytes pugixml holds for a document, counted through its allocation hooks.
size_t g_pugiLive = 0;
void* PugiAllocate(size_t size) {
  auto* p = static_cast<size_t*>(std::malloc(size + sizeof(size_t) * 2));
  if (!p) return nullptr;
  *p = size;
  g_pugiLive += size;
  return p + 2;
}
void PugiDeallocate(void* ptr) {
  if (!ptr) return;
  auto* p = static_cast<size_t*>(ptr) - 2;
  g_pugiLive -= *p;
  std::free(p);
}

// Ours and pugixml in turns within one process, a fresh document for every parse, the order
// swapped every round so that neither always meets the heap the other left. Also one memchr
// pass for '<' over the same bytes, the floor of any scanner. Counters:
//   ratio_vs_pugixml  throughput of ours / throughput of pugixml (above 1: ours is faster)
//   ratio_vs_memchr   throughput of ours / throughput of the memchr pass
//   mem_ratio         bytes ours holds per input byte / bytes pugixml holds per input byte
void BM_Interleaved(benchmark::State& state) {
  const std::string& in = Input(int(state.range(0)));
  using Clock = std::chrono::steady_clock;
  double ours = 0, pugi = 0, scan = 0;
  size_t oursBytes = 0, pugiBytes = 0;
  pugi::set_memory_management_functions(PugiAllocate, PugiDeallocate);
  auto runOurs = [&] {
    auto t0 = Clock::now();
    {
      CXmlDocument doc;
      bool ok = doc.SetDocumentText(in.c_str());
      benchmark::DoNotOptimize(ok);
      oursBytes = size_t(doc.GetCapacity()) * sizeof(ElementRecord) + size_t(doc.DocumentText().GetAllocLength());
    }
    ours += std::chrono::duration<double>(Clock::now() - t0).count();
  };
  auto runPugi = [&] {
    auto t0 = Clock::now();
    {
      pugi::xml_document doc;
      auto r = doc.load_buffer(in.data(), in.size());
      benchmark::DoNotOptimize(r.status);
      pugiBytes = g_pugiLive;
    }
    pugi += std::chrono::duration<double>(Clock::now() - t0).count();
  };
  auto runScan = [&] {
    auto t0 = Clock::now();
    size_t count = 0;
    const char* p = in.data();
    const char* end = p + in.size();
    while ((p = static_cast<const char*>(std::memchr(p, '<', size_t(end - p)))) != nullptr) {
      ++count;
      ++p;
    }
    benchmark::DoNotOptimize(count);
    scan += std::chrono::duration<double>(Clock::now() - t0).count();
  };
  bool flip = false;
  for (auto _ : state) {
    if (flip) {
      runPugi();
      runOurs();
    } else {
      runOurs();
      runPugi();
    }
    runScan();
    flip = !flip;
  }
  pugi::set_memory_management_functions(std::malloc, std::free);
  state.counters["ratio_vs_pugixml"] = pugi / ours;
  state.counters["ratio_vs_memchr"] = scan / ours;
  state.counters["ours_MBps"] = double(in.size()) * double(state.iterations()) / ours / 1e6;
  state.counters["pugixml_MBps"] = double(in.size()) * double(state.iterations()) / pugi / 1e6;
  state.counters["mem_ratio"] = pugiBytes ? double(oursBytes) / double(pugiBytes) : 0.0;
  state.SetLabel(kInputNames[state.range(0)]);
}

// One parse of a fresh document, ours (0) or pugixml's (1): seconds, and the bytes the
// document holds beside the caller's text.
struct OneParse {
  double seconds = 0;
  size_t bytes = 0;
};
OneParse ParseOnce(const std::string& in, int which) {
  using Clock = std::chrono::steady_clock;
  OneParse r;
  if (which == 0) {
    auto t0 = Clock::now();
    CXmlDocument doc;
    bool ok = doc.SetDocumentText(in.c_str());
    benchmark::DoNotOptimize(ok);
    r.seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    r.bytes = size_t(doc.GetCapacity()) * sizeof(ElementRecord) + size_t(doc.DocumentText().GetAllocLength());
  } else {
    pugi::set_memory_management_functions(PugiAllocate, PugiDeallocate);
    auto t0 = Clock::now();
    pugi::xml_document doc;
    auto status = doc.load_buffer(in.data(), in.size()).status;
    benchmark::DoNotOptimize(status);
    r.seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    r.bytes = g_pugiLive;
  }
  return r;
}

// The parse as a user's CLI process meets it (cold: a new process, whose heap has never held
// the pages) and as a long-running server does (warm: the heap keeps what it freed, so a new
// document reuses pages already touched). Cold runs each parse in a child of its own, ours
// and pugixml's in turns; warm runs them in turns in this process after the heap is told to
// keep its memory. Counters:
//   cold_vs_pugixml, warm_vs_pugixml  pugixml's time / ours (above 1: ours is faster)
//   warm_vs_memchr                    one memchr pass for '<' over the bytes / ours warm
//   mem_vs_pugixml                    bytes ours holds / bytes pugixml holds, per input byte
void BM_ColdAndWarm(benchmark::State& state) {
  const std::string& in = Input(int(state.range(0)));
  using Clock = std::chrono::steady_clock;
  double cold[2] = {0, 0}, warm[2] = {0, 0}, scan = 0;
  size_t bytes[2] = {0, 0};
  bool flip = false;
  for (auto _ : state) {
    for (int turn = 0; turn < 2; ++turn) {
      const int which = turn ^ int(flip);
      int fds[2];
      if (pipe(fds) != 0) return state.SkipWithError("no pipe");
      const pid_t child = fork();
      if (child == 0) {
        close(fds[0]);
        const OneParse r = ParseOnce(in, which);
        ssize_t wrote = write(fds[1], &r, sizeof r);
        _exit(wrote == ssize_t(sizeof r) ? 0 : 1);
      }
      close(fds[1]);
      OneParse r;
      const bool got = read(fds[0], &r, sizeof r) == ssize_t(sizeof r);
      close(fds[0]);
      int status = 0;
      waitpid(child, &status, 0);
      if (!got) return state.SkipWithError("child parse failed");
      cold[which] += r.seconds;
      bytes[which] = r.bytes;
    }
    flip = !flip;
  }
  // Warm: glibc keeps freed memory in the heap (no mmap for large blocks, no trimming).
  mallopt(M_MMAP_MAX, 0);
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
  const int64_t rounds = std::max<int64_t>(2 * state.iterations(), 6);
  ParseOnce(in, 0);
  ParseOnce(in, 1);
  for (int64_t k = 0; k < rounds; ++k) {
    for (int turn = 0; turn < 2; ++turn) {
      const int which = turn ^ int(k % 2);
      warm[which] += ParseOnce(in, which).seconds;
    }
    auto t0 = Clock::now();
    size_t count = 0;
    const char* p = in.data();
    const char* end = p + in.size();
    while ((p = static_cast<const char*>(std::memchr(p, '<', size_t(end - p)))) != nullptr) ++count, ++p;
    benchmark::DoNotOptimize(count);
    scan += std::chrono::duration<double>(Clock::now() - t0).count();
  }
  mallopt(M_MMAP_MAX, 65536);
  mallopt(M_TRIM_THRESHOLD, 128 * 1024);
  pugi::set_memory_management_functions(std::malloc, std::free);
  state.counters["cold_vs_pugixml"] = cold[1] / cold[0];
  state.counters["warm_vs_pugixml"] = warm[1] / warm[0];
  state.counters["warm_vs_memchr"] = scan / warm[0];
  state.counters["mem_vs_pugixml"] = bytes[1] ? double(bytes[0]) / double(bytes[1]) : 0.0;
  state.counters["ours_cold_MBps"] = double(in.size()) * double(state.iterations()) / cold[0] / 1e6;
  state.counters["ours_warm_MBps"] = double(in.size()) * double(rounds) / warm[0] / 1e6;
  state.counters["pugixml_warm_MBps"] = double(in.size()) * double(rounds) / warm[1] / 1e6;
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

// A fresh document for every parse: the text copy and the records meet new pages.
void BM_CXmlDocumentFresh(benchmark::State& state) {
  const std::string& in = Input(int(state.range(0)));
  for (auto _ : state) {
    CXmlDocument doc;
    bool ok = doc.SetDocumentText(in.c_str());
    benchmark::DoNotOptimize(ok);
  }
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

BENCHMARK(BM_ColdAndWarm)->Arg(kGenerated32)->Arg(kSettingsRepeated)->Arg(kRealFile)->Iterations(6)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Interleaved)->Arg(kSettings)->Arg(kGenerated32)->Arg(kRealFile)->Arg(kStrayEndTags)
    ->Unit(benchmark::kMicrosecond);
#define XML_INPUTS DenseRange(0, 3)->Unit(benchmark::kMicrosecond)
BENCHMARK(BM_CXmlDocument)->DenseRange(0, kInputCount - 1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CXmlDocumentFresh)->Arg(kSettings)->Arg(kGenerated32)->Arg(kRealFile)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_pugixml)->XML_INPUTS;
BENCHMARK(BM_expat)->XML_INPUTS;
// tinyxml2 and libxml2 check attribute uniqueness pairwise: 100,000 attributes take them
// tens of seconds, so that input runs once.
BENCHMARK(BM_tinyxml2)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_tinyxml2)->Arg(3)->Iterations(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_libxml2)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_libxml2)->Arg(3)->Iterations(1)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
