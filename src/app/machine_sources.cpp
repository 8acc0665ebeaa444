#include "app/machine_sources.h"

#include "capture/capture_file_system.h"
#include "capture/capture_runner.h"
#include "capture/macos_record.h"
#include "capture/macos_replay.h"
#include "capture/recorder.h"
#include "capture/windows_recorder.h"
#include "capture/windows_replay.h"
#include "capture/windows_usb_hubs.h"
#include "core/exit_request.h"
#include "sys/fs_root.h"
#include "sys/text.h"

namespace corvane {

namespace {

/// The machine type a tree standing in for a machine (CORVANE_SYSROOT) gives where the kernel
/// gives it, proc/sys/kernel/arch; "" when the tree has none, and the host's then stands.
std::string tree_machine_type(const std::string& sysroot) {
  const auto text = FsRoot(sysroot).read_bytes("/proc/sys/kernel/arch");
  if (!text) return {};
  return std::string(trim(std::string_view(*text).substr(0, 64)));
}

}  // namespace

/// The replay backends of the captured system: one bundle per section.
struct MachineSources::Replay {
  explicit Replay(const Capture& capture) : runner(capture.commands()) {
    if (const auto* section = capture.section("linux")) {
      linux_fs = std::make_unique<CaptureFileSystem>(*section);
      linux = std::make_unique<LinuxBackends>(LinuxBackends{*linux_fs, runner});
    }
    if (const auto* section = capture.section("windows")) {
      wmi = std::make_unique<WmiReplay>(*section);
      nodes = std::make_unique<DeviceNodesReplay>(*section);
      cpuid = std::make_unique<CpuidReplay>(*section);
      hubs = std::make_unique<UsbHubsReplay>(*section);
      windows =
          std::make_unique<WindowsBackends>(WindowsBackends{*wmi, *nodes, *cpuid, hubs.get()});
    }
    if (const auto* section = capture.section("macos")) {
      registry = std::make_unique<IoRegistryReplay>(*section);
      macos = std::make_unique<MacBackends>(MacBackends{*registry, runner});
    }
  }

  Backends backends() const {
    return Backends{.linux = linux.get(), .windows = windows.get(), .macos = macos.get()};
  }

  CaptureRunner runner;
  std::unique_ptr<CaptureFileSystem> linux_fs;
  std::unique_ptr<LinuxBackends> linux;
  std::unique_ptr<WmiReplay> wmi;
  std::unique_ptr<DeviceNodesReplay> nodes;
  std::unique_ptr<CpuidReplay> cpuid;
  std::unique_ptr<UsbHubsReplay> hubs;
  std::unique_ptr<WindowsBackends> windows;
  std::unique_ptr<IoRegistryReplay> registry;
  std::unique_ptr<MacBackends> macos;
};

/// Record mode's wrappers around the sources in use.
struct MachineSources::Recording {
  Recording(CaptureRecorder& recorder, Backends inner) : backends(inner) {
    if (inner.linux != nullptr) {
      fs = std::make_unique<RecordingFileSystem>(inner.linux->fs, recorder);
      runner = std::make_unique<RecordingRunner>(inner.linux->runner, recorder);
      linux = std::make_unique<LinuxBackends>(LinuxBackends{*fs, *runner});
      backends.linux = linux.get();
    }
    if (inner.windows != nullptr) {
      windows_record = std::make_shared<WindowsRecord>(recorder);
      recorder.add_section("windows", [kept = windows_record] { return kept->json(); });
      wmi = std::make_unique<RecordingWmi>(inner.windows->wmi, *windows_record);
      nodes = std::make_unique<RecordingDeviceNodes>(inner.windows->nodes, *windows_record);
      cpuid = std::make_unique<RecordingCpuid>(inner.windows->cpuid, *windows_record);
      if (inner.windows->hubs != nullptr) {
        hubs = std::make_unique<RecordingUsbHubs>(*inner.windows->hubs, *windows_record);
      }
      windows =
          std::make_unique<WindowsBackends>(WindowsBackends{*wmi, *nodes, *cpuid, hubs.get()});
      backends.windows = windows.get();
    }
    if (inner.macos != nullptr) {
      registry = std::make_unique<RecordingIoRegistry>(inner.macos->registry, recorder);
      mac_runner = std::make_unique<RecordingRunner>(inner.macos->runner, recorder);
      macos = std::make_unique<MacBackends>(MacBackends{*registry, *mac_runner});
      backends.macos = macos.get();
    }
  }

  Backends backends;
  std::unique_ptr<RecordingFileSystem> fs;
  std::unique_ptr<RecordingRunner> runner;
  std::unique_ptr<LinuxBackends> linux;
  std::shared_ptr<WindowsRecord> windows_record;
  std::unique_ptr<RecordingWmi> wmi;
  std::unique_ptr<RecordingDeviceNodes> nodes;
  std::unique_ptr<RecordingCpuid> cpuid;
  std::unique_ptr<RecordingUsbHubs> hubs;
  std::unique_ptr<WindowsBackends> windows;
  std::unique_ptr<RecordingIoRegistry> registry;
  std::unique_ptr<RecordingRunner> mac_runner;
  std::unique_ptr<MacBackends> macos;
};

MachineSources::MachineSources(const Settings& settings, const HostInfo& host) : machine_(host) {
  if (!settings.capture.empty()) {
    capture_ = load_capture(settings.capture);
    const auto& system = capture_->system();
    machine_.system = system.at("name").get<std::string>();
    machine_.release = system.at("release").get<std::string>();
    machine_.version = system.value("version", std::string());
    machine_.machine = system.at("machine").get<std::string>();
    // A system without a section is one no platform manager serves: the program stops as on
    // such a system, before anything else.
    bool known = false;
    for (const auto& section : capture_sections())
      known = known || section.system == machine_.system;
    if (!known) {
      throw ExitRequest{1, "Unknown OS/kernel type \u2013 this is not supposed to happen."};
    }
  }
  if (settings.capture.empty() && !settings.sysroot.empty() && settings.sysroot != "/") {
    if (auto type = tree_machine_type(settings.sysroot); !type.empty()) {
      machine_.machine = std::move(type);
    }
  }
  if (!settings.record.empty()) {
    recorder_ = std::make_unique<CaptureRecorder>(settings.record, machine_);
  }
}

MachineSources::~MachineSources() = default;

Backends MachineSources::backends(Backends live) {
  Backends sources = live;
  if (capture_) {
    replay_ = std::make_unique<Replay>(*capture_);
    sources = replay_->backends();
  }
  if (recorder_) {
    recording_ = std::make_unique<Recording>(*recorder_, sources);
    sources = recording_->backends;
  }
  return sources;
}

DumpObserver* MachineSources::after_dump() { return recorder_.get(); }

void MachineSources::finish(Logger& logger, Console& console) noexcept {
  if (!recorder_) return;
  try {
    recorder_->finish(logger, console);
  } catch (...) {
    // The run's own outcome stands; a capture that cannot be written is no failure of it.
  }
}

}  // namespace corvane
