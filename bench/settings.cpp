// Saving and loading the settings record: one object, and a display's worth from one archive;
// one object's load beside a floor of pugixml reading the same document.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <cstdlib>
#include <pugixml.hpp>
#include <string>
#include <vector>

#include "core/IndicationWizard.h"
#include "platform/Archive.h"
#include "platform/Codepage.h"

namespace {

// A host that answers every call at once, so that only the object's own work is measured.
class QuietHost : public CWizardHost {
 public:
  const char* BrowseVariable(int, int, const char*) override { return nullptr; }
  ColorIndex ChooseColor(ColorIndex c) override { return c; }
  COLORREF GetPaletteColor(ColorIndex) override { return 0; }
  BOOL IsRuntime() override { return FALSE; }
  BOOL CompileScript(const char*, const char*) override { return TRUE; }
  BOOL RunScript(const char*) override { return TRUE; }
  BOOL CheckScript(const char*) override { return TRUE; }
  // Reports success but keeps nothing; a later `ReadVariable` still answers FALSE.
  BOOL WriteVariable(const char*, double) override { return TRUE; }
  // Returns without setting the double, so its content means nothing to the caller.
  BOOL ReadVariable(const char*, double*) override { return FALSE; }
  void Invalidate() override {}
  CWnd* GetHostWindow() override { return nullptr; }
  int GetUserLevel() override { return 0; }
  void CheckVariable(const char*) override {}
  BOOL ChooseSafetyArea(CString*, CString) override { return FALSE; }
  BOOL IsInSafetyArea(CString) override { return TRUE; }
  void AddPropertyPage(CPropertyPage*) override {}
  void BeginPropertySheet() override {}
  int RunPropertySheet() override { return 0; }
  int GetVariableId(CString) override { return -1; }
  void SetObjectFlags(int) override {}
};

// A faceplate as an engineer leaves it: bound, with Chinese texts and every limit in use.
void Configure(CIndicationWizard& w) {
  w.Title = cp936::Ansi("锅炉汽包液位");
  w.DevNum = "LIC2031";
  w.Fail = "LIC2031_MES.FAIL";
  w.Pv = "LIC2031_MES.PV";
  // Follows the change of `DevNum`, here and wherever a benchmark gives an object a new number;
  // keep that order.
  w.UpdateLimitTags();
  w.Unit = "mm";
  w.NormalSafeArea = cp936::Ansi("锅炉区");
  w.bMhhOn = w.bMhOn = w.bMlOn = w.bMllOn = w.bFailOn = w.bTrendOn = 1;
  w.Trend = "display(\"LIC2031_trend\")";
  w.WndName = "LIC2031_trend";
  // The limits keep their order inside the range: -300 < -250 < -150 < 150 < 250 < 300.
  w.Start = -300, w.End = 300, w.MHH = 250, w.MH = 150, w.ML = -150, w.MLL = -250;
  w.Decimal = 1;
}

// `Serialize` both saves and loads; the mode of the archive decides which. The reference is
// therefore not const, even though this call only stores.
std::vector<uint8_t> Record(CIndicationWizard& w) {
  CArchive ar(CArchive::store);
  w.Serialize(ar);
  return ar.TakeBuffer();
}

void BM_SaveOne(benchmark::State& state) {
  QuietHost host;
  CIndicationWizard w(&host);
  Configure(w);
  size_t bytes = 0;
  for (auto _ : state) {
    // A new archive each time: with a shared one the records would pile up, and `bytes` would no
    // longer be the size of one. Growing the buffer from empty is thus part of the measured time.
    CArchive ar(CArchive::store);
    w.Serialize(ar);
    bytes = ar.Buffer().size();
    benchmark::DoNotOptimize(ar.Buffer().data());
  }
  state.counters["record_bytes"] = double(bytes);
}
BENCHMARK(BM_SaveOne);

void BM_LoadOne(benchmark::State& state) {
  QuietHost host;
  CIndicationWizard source(&host);
  Configure(source);
  const std::vector<uint8_t> record = Record(source);
  // One object takes every load, so from the second iteration on the values are written over equal
  // ones. `BM_LoadDisplay` covers loading into new objects.
  CIndicationWizard w(&host);
  for (auto _ : state) {
    // Reading moves through the archive, so each load needs a new one that starts at the beginning
    // of the record.
    CArchive ar(CArchive::load, record);
    w.Serialize(ar);
    benchmark::DoNotOptimize(w.MHH);
  }
}
BENCHMARK(BM_LoadOne);

// The floor for one load: pugixml parses the document, then the 47 attributes are read and
// converted as the load converts them (i int, s short, d real, t text, f font of 60 bytes).
struct FloorKey {
  const char* key;
  char type;
};
// The position in this table is also the index into the arrays of `FloorValues`.
// `BM_LoadOneVsFloor` reads `reals[19]`, which is "MHH"; inserting a key before it moves that
// index.
const FloorKey kFloorKeys[] = {
    {"Version", 'i'}, {"FColor", 'i'}, {"LColor", 'i'}, {"PulseTime", 'i'}, {"TitleFont", 'f'},
    {"devNumFont", 'f'}, {"ButtonFont", 'f'}, {"PanelColor", 's'}, {"Title", 't'}, {"TitleColor", 's'},
    {"TitleBkColor", 's'}, {"ButtonColor", 's'}, {"ButtonBkColor", 's'}, {"NormalSafeArea", 't'},
    {"NormalControl", 'i'}, {"DevNumColor", 's'}, {"DevNum", 't'}, {"Fail", 't'}, {"Pv", 't'}, {"MHH", 'd'},
    {"MH", 'd'}, {"ML", 'd'}, {"MLL", 'd'}, {"Unit", 't'}, {"NormalBkColor", 's'}, {"MHBkColor", 's'},
    {"MHHBkColor", 's'}, {"MLBkColor", 's'}, {"MLLBkColor", 's'}, {"Start", 'd'}, {"End", 'd'},
    {"Decimal", 's'}, {"bTrendOn", 'i'}, {"Trend", 't'}, {"WndName", 't'}, {"bFailOn", 'i'}, {"bMllOn", 'i'},
    {"bMlOn", 'i'}, {"bMhhOn", 'i'}, {"bMhOn", 'i'}, {"Rate", 'd'}, {"csMHH", 't'}, {"csMH", 't'},
    {"csML", 't'}, {"csMLL", 't'}, {"csStart", 't'}, {"csEnd", 't'}};
// The number 47 is repeated in the arrays of `FloorValues` and in the loop of `FloorLoad`; this
// stops the build when the table grows or shrinks without them.
static_assert(sizeof kFloorKeys / sizeof kFloorKeys[0] == 47);

// Each array but `fonts` has a slot for every key, and only the slot in the array of the key's
// type is filled. Fonts are numbered in the order they are met, so there must be a row for each
// 'f' entry of the table, now three.
struct FloorValues {
  int32_t ints[47];
  double reals[47];
  CString texts[47];
  unsigned char fonts[3][60];
};

// Takes both cases: '7' gives 7, 'B' and 'b' give 11. Anything else gives -1, which `FloorLoad`
// does not test for, so it relies on font texts being pure hex.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

void FloorLoad(const std::string& text, FloorValues& out) {
  pugi::xml_document doc;
  // `load_buffer` parses a copy of its own, so `text` stays unchanged and can be parsed again in
  // the next round.
  doc.load_buffer(text.data(), text.size());
  pugi::xml_node e = doc.child("XML");
  int font = 0;
  for (int k = 0; k < 47; ++k) {
    // A missing attribute yields an empty string in pugixml, never null, so the conversions below
    // give 0 or an empty text.
    const char* v = e.attribute(kFloorKeys[k].key).value();
    switch (kFloorKeys[k].type) {
      case 'i': out.ints[k] = std::atoi(v); break;
      // Narrowed to 16 bits and then widened again, as a value stored in a short would be: 65535
      // comes out as -1.
      case 's': out.ints[k] = int16_t(std::atoi(v)); break;
      case 'd': out.reals[k] = std::strtod(v, nullptr); break;
      case 't': out.texts[k] = v; break;
      default: {
        // Two hex digits make a byte: "1F" is 1 * 16 + 15 = 31. The first digit is tested before
        // the second, so the loop never reads past the terminator; a single digit left at the end
        // is dropped, and bytes not reached keep their former content.
        for (int b = 0; b < 60 && v[2 * b] && v[2 * b + 1]; ++b)
          out.fonts[font][b] = static_cast<unsigned char>(HexDigit(v[2 * b]) * 16 + HexDigit(v[2 * b + 1]));
        ++font;
      }
    }
  }
}

// One object's load from its record and the floor, in turns; load_per_floor is their time ratio.
void BM_LoadOneVsFloor(benchmark::State& state) {
  QuietHost host;
  CIndicationWizard source(&host);
  Configure(source);
  const std::vector<uint8_t> record = Record(source);
  // Taken from the same configured object as `record`, so both sides read the same settings.
  const std::string text = source.SaveSettings().str();
  CIndicationWizard w(&host);
  // Lives across the rounds like `w`, so both sides write into values that already exist.
  FloorValues floor;
  using Clock = std::chrono::steady_clock;
  double ours = 0, pugi = 0;
  bool flip = false;
  for (auto _ : state) {
    for (int turn = 0; turn < 2; ++turn) {
      auto t0 = Clock::now();
      // True in the first turn while `flip` is false and in the second while it is true. Each
      // round thus runs both sides once, and neither always goes first.
      if ((turn == 0) != flip) {
        CArchive ar(CArchive::load, record);
        w.Serialize(ar);
        benchmark::DoNotOptimize(w.MHH);
        ours += std::chrono::duration<double>(Clock::now() - t0).count();
      } else {
        FloorLoad(text, floor);
        benchmark::DoNotOptimize(floor.reals[19]);
        pugi += std::chrono::duration<double>(Clock::now() - t0).count();
      }
    }
    flip = !flip;
  }
  // Both sums cover the same number of rounds, so their ratio needs no division by the iterations.
  state.counters["load_per_floor"] = ours / pugi;
  state.counters["load_us"] = ours / double(state.iterations()) * 1e6;
  state.counters["floor_us"] = pugi / double(state.iterations()) * 1e6;
}
BENCHMARK(BM_LoadOneVsFloor);

// One object's save and its load, in turns; save_per_load is their time ratio.
void BM_SaveOneVsLoad(benchmark::State& state) {
  QuietHost host;
  CIndicationWizard source(&host);
  Configure(source);
  const std::vector<uint8_t> record = Record(source);
  CIndicationWizard w(&host);
  using Clock = std::chrono::steady_clock;
  double save = 0, load = 0;
  bool flip = false;
  for (auto _ : state) {
    for (int turn = 0; turn < 2; ++turn) {
      auto t0 = Clock::now();
      if ((turn == 0) != flip) {
        CArchive ar(CArchive::store);
        // Saves `source` while the other branch loads into `w`, so a load never touches the object
        // being saved.
        source.Serialize(ar);
        benchmark::DoNotOptimize(ar.Buffer().data());
        save += std::chrono::duration<double>(Clock::now() - t0).count();
      } else {
        CArchive ar(CArchive::load, record);
        w.Serialize(ar);
        benchmark::DoNotOptimize(w.MHH);
        load += std::chrono::duration<double>(Clock::now() - t0).count();
      }
    }
    flip = !flip;
  }
  state.counters["save_per_load"] = save / load;
  state.counters["save_us"] = save / double(state.iterations()) * 1e6;
  state.counters["load_us"] = load / double(state.iterations()) * 1e6;
}
BENCHMARK(BM_SaveOneVsLoad);

// Saving N objects into one archive, N = 100 and 1,000 in turns; per_object_ratio is the time
// per object of the larger over that of the smaller (1 when the save is linear in N).
void BM_SaveDisplayLinear(benchmark::State& state) {
  QuietHost host;
  std::vector<std::unique_ptr<CIndicationWizard>> objects;
  for (int i = 0; i < 1000; ++i) {
    objects.push_back(std::make_unique<CIndicationWizard>(&host));
    Configure(*objects.back());
    // `Configure` gives every object the same number; this makes them LIC0000 to LIC0999. `Fail`
    // and `Pv` keep the LIC2031 names.
    objects.back()->DevNum.Format("LIC%04d", i);
    objects.back()->UpdateLimitTags();
  }
  using Clock = std::chrono::steady_clock;
  double small = 0, large = 0;
  bool flip = false;
  // Saves the first n objects into one new archive and returns the seconds. The clock is read
  // before `ar` is destroyed, so freeing its buffer is not counted.
  auto save = [&](size_t n) {
    auto t0 = Clock::now();
    CArchive ar(CArchive::store);
    for (size_t i = 0; i < n; ++i) objects[i]->Serialize(ar);
    benchmark::DoNotOptimize(ar.Buffer().data());
    return std::chrono::duration<double>(Clock::now() - t0).count();
  };
  for (auto _ : state) {
    if (flip) {
      large += save(1000);
      small += save(100);
    } else {
      small += save(100);
      large += save(1000);
    }
    flip = !flip;
  }
  // If 1,000 objects take 20 ms and 100 take 2 ms, both cost 0.02 ms each and the ratio is 1; a
  // cost that grows with the archive pushes it above 1.
  state.counters["per_object_ratio"] = (large / 1000) / (small / 100);
  state.counters["per_object_us"] = large / 1000 / double(state.iterations()) * 1e6;
}
BENCHMARK(BM_SaveDisplayLinear)->Unit(benchmark::kMillisecond);

// A display of 1,000 faceplates read from one archive into new objects, as a host opens it.
void BM_LoadDisplay(benchmark::State& state) {
  const int count = int(state.range(0));
  QuietHost host;
  CArchive store(CArchive::store);
  // Each object lives only until its record is written; the records lie one after another in the
  // same archive.
  for (int i = 0; i < count; ++i) {
    CIndicationWizard w(&host);
    Configure(w);
    w.DevNum.Format("LIC%04d", i);
    w.UpdateLimitTags();
    w.Serialize(store);
  }
  const std::vector<uint8_t> display = store.TakeBuffer();
  for (auto _ : state) {
    CArchive ar(CArchive::load, display);
    std::vector<CIndicationWizard*> objects;
    objects.reserve(size_t(count));
    // Must read exactly as many objects as were stored. Each `Serialize` goes on where the one
    // before it stopped, and creating the object is part of the time.
    for (int i = 0; i < count; ++i) {
      objects.push_back(new CIndicationWizard(&host));
      objects.back()->Serialize(ar);
    }
    // Deleting the objects is kept out of the time. They are raw pointers so that this happens
    // here, at a chosen point, and not at the end of the iteration with the timer running.
    state.PauseTiming();
    for (CIndicationWizard* o : objects) delete o;
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * count);
  // The flags multiply `count` by the iterations, divide by the time and invert the result, which
  // gives seconds per object: 1,000 objects in 20 ms show as 20 us.
  state.counters["per_object"] =
      benchmark::Counter(double(count), benchmark::Counter::kIsIterationInvariantRate |
                                            benchmark::Counter::kInvert);
}
BENCHMARK(BM_LoadDisplay)->Arg(1000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
