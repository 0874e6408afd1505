// One drawing pass of a default faceplate onto the recording surface, with a host that only
// answers the palette and the PV. The surface is cleared each time so that it does not grow.
#include <benchmark/benchmark.h>

#include "bench/QuietHost.h"
#include "core/IndicationWizard.h"
#include "platform/DC.h"
#include "platform/RecordingSurface.h"

namespace {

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
