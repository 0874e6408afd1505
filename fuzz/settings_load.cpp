// sources: platform/*.cpp core/*.cpp render/*.cpp runtime/*.cpp pages/*.cpp xml/*.cpp res/*.cpp tests/support/RecordingHost.cpp
// max_len: 4096
//
// Loads arbitrary bytes as a faceplate's archive record, then draws the object and saves it
// again. A short or damaged archive ends in the archive exception, which the host reports;
// everything else must run through without a crash, a leak or undefined behaviour. What a load
// gave survives save and load unchanged: the reloaded object saves the same record.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/IndicationWizard.h"
#include "platform/Archive.h"
#include "platform/DC.h"
#include "platform/RecordingSurface.h"
#include "tests/support/RecordingHost.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  RecordingHost host;
  host.values = {{"PV", 50.0}};
  CIndicationWizard object(&host);
  try {
    CArchive in(CArchive::load, std::vector<uint8_t>(data, data + size));
    object.Serialize(in);
  } catch (const CArchiveException&) {
    // The host's part: report and go on with what was read.
  }

  RecordingSurface surface;
  CDC dc(&surface);
  object.Draw(&dc);

  CArchive out(CArchive::store);
  object.Serialize(out);
  CIndicationWizard again(&host);
  CArchive reread(CArchive::load, out.Buffer());
  again.Serialize(reread);  // a record the object wrote itself always loads
  CArchive second(CArchive::store);
  again.Serialize(second);
  if (second.Buffer() != out.Buffer()) __builtin_trap();
  return 0;
}
