// One drawing pass of a default faceplate onto the recording surface, with a host that only
// answers the palette and the PV. The surface is cleared each time so that it does not grow.
#include <benchmark/benchmark.h>

#include "core/IndicationWizard.h"
#include "platform/DC.h"
#include "platform/RecordingSurface.h"
#include "tests/support/RecordingHost.h"

namespace {

// Keeps no call log, so the pass itself is what is measured.
class QuietHost : public RecordingHost {
 public:
  COLORREF GetPaletteColor(ColorIndex index) override { return RGB(index & 0xFF, (index >> 8) & 0xFF, 0x80); }
  BOOL ReadVariable(const char*, double* value) override {
    *value = 55.5;
    return TRUE;
  }
};

void DrawPass(benchmark::State& state, bool panelOpen) {
  QuietHost host;
  CIndicationWizard wizard(&host);
  wizard.bPanelOpen = panelOpen;
  wizard.bMhOn = wizard.bMhhOn = wizard.bMlOn = wizard.bMllOn = TRUE;
  RecordingSurface surface;
  CDC dc(&surface);
  for (auto _ : state) {
    surface.Clear();
    benchmark::DoNotOptimize(wizard.Draw(&dc));
    benchmark::ClobberMemory();
  }
  state.counters["primitives"] = double(surface.Primitives().size());
}

void BM_DrawDefaultFaceplate(benchmark::State& state) { DrawPass(state, false); }
void BM_DrawFaceplatePanelOpen(benchmark::State& state) { DrawPass(state, true); }

}  // namespace

BENCHMARK(BM_DrawDefaultFaceplate);
BENCHMARK(BM_DrawFaceplatePanelOpen);
BENCHMARK_MAIN();
