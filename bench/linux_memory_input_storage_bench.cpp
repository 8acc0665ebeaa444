// Memory, input and storage discovery: the parsers on large inputs and the whole steps on a
// fixture machine.
#include <benchmark/benchmark.h>

#include <string>

#include "platform/linux/dmi_decode.h"
#include "platform/linux/input_devices.h"
#include "support/temp_dir.h"
#include "unit/linux/manager_rig.h"
#include "unit/linux/type17_builder.h"

namespace {

std::string device_list(int devices) {
  std::string text;
  for (int i = 0; i < devices; ++i) {
    text +=
        "I: Bus=0003 Vendor=046d Product=c33a Version=0111\nN: Name=\"Keyboard " +
        std::to_string(i) + "\"\nP: Phys=usb-0000:0f:00.3-1/input0\nS: Sysfs=/devices/" +
        "pci0000:00/0000:00:08.3/0000:0f:00.3/usb3/3-1/3-1:1.0/0003:046D:C33A.0001/input/input" +
        std::to_string(i) + "\nU: Uniq=\nH: Handlers=sysrq kbd leds event2 \nB: PROP=0\n" +
        "B: EV=120013\nB: KEY=1000000000007 ff9f207ac14057ff febeffdfffefffff\n\n";
  }
  return text;
}

void BM_ParseInputDevices(benchmark::State& state) {
  const std::string text = device_list(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    benchmark::DoNotOptimize(corvane::linux::parse_input_devices(text));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ParseInputDevices)->Arg(32)->Arg(4096);

void BM_DecodeType17(benchmark::State& state) {
  const std::string raw = corvane::testing::Type17{}.bytes();
  for (auto _ : state) {
    const auto strings = corvane::linux::string_set(raw);
    benchmark::DoNotOptimize(corvane::linux::mentions_dimm(raw));
    benchmark::DoNotOptimize(
        corvane::linux::string_field(raw, strings, corvane::linux::type17::kPartNumber));
    benchmark::DoNotOptimize(corvane::linux::memory_type(raw));
    benchmark::DoNotOptimize(corvane::linux::memory_capacity(raw));
  }
}
BENCHMARK(BM_DecodeType17);

void BM_MemoryInputStorageOnFixture(benchmark::State& state) {
  for (auto _ : state) {
    corvane::testing::ManagerRig rig(corvane::testing::fixture("linux/amd-desktop"), true, {"y"});
    rig.manager.mem_info();
    rig.manager.input_info();
    rig.manager.block_info();
    benchmark::DoNotOptimize(rig.info);
  }
}
BENCHMARK(BM_MemoryInputStorageOnFixture);

}  // namespace
