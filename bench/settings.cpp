// Saving and loading the settings record: one object, and a display's worth from one archive.
#include <benchmark/benchmark.h>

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
  BOOL WriteVariable(const char*, double) override { return TRUE; }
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
  w.UpdateLimitTags();
  w.Unit = "mm";
  w.NormalSafeArea = cp936::Ansi("锅炉区");
  w.bMhhOn = w.bMhOn = w.bMlOn = w.bMllOn = w.bFailOn = w.bTrendOn = 1;
  w.Trend = "display(\"LIC2031_trend\")";
  w.WndName = "LIC2031_trend";
  w.Start = -300, w.End = 300, w.MHH = 250, w.MH = 150, w.ML = -150, w.MLL = -250;
  w.Decimal = 1;
}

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
  CIndicationWizard w(&host);
  for (auto _ : state) {
    CArchive ar(CArchive::load, record);
    w.Serialize(ar);
    benchmark::DoNotOptimize(w.MHH);
  }
}
BENCHMARK(BM_LoadOne);

// A display of 1,000 faceplates read from one archive into new objects, as a host opens it.
void BM_LoadDisplay(benchmark::State& state) {
  const int count = int(state.range(0));
  QuietHost host;
  CArchive store(CArchive::store);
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
    for (int i = 0; i < count; ++i) {
      objects.push_back(new CIndicationWizard(&host));
      objects.back()->Serialize(ar);
    }
    state.PauseTiming();
    for (CIndicationWizard* o : objects) delete o;
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * count);
  state.counters["per_object"] =
      benchmark::Counter(double(count), benchmark::Counter::kIsIterationInvariantRate |
                                            benchmark::Counter::kInvert);
}
BENCHMARK(BM_LoadDisplay)->Arg(1000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
