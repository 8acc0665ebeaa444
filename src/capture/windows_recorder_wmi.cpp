// The WMI seam of record mode: what the program's WMI calls answer goes into the record.
#include "capture/windows_recorder.h"

#include <memory>

#include "capture/windows_record_json.h"
#include "capture/windows_record_parts.h"
#include "capture/windows_replay.h"

namespace corvane {

namespace {

using windows_record::device_property_json;

class RecordingObject final : public WmiObject {
 public:
  RecordingObject(std::shared_ptr<const WmiObject> inner,
                  std::shared_ptr<WindowsRecord::Instance> instance, WindowsRecord& record)
      : inner_(std::move(inner)), instance_(std::move(instance)), record_(record) {}

  WmiValue get(std::string_view name) const override { return inner_->get(name); }

  std::vector<WmiDeviceProperty> get_device_properties(
      const std::vector<std::string>& keys) const override {
    auto found = inner_->get_device_properties(keys);
    for (const auto& property : found) {
      if (!instance_->device_properties.contains(property.key_name)) {
        instance_->device_properties[property.key_name] = device_property_json(property);
        record_.touch();
      }
    }
    return found;
  }

 private:
  std::shared_ptr<const WmiObject> inner_;
  std::shared_ptr<WindowsRecord::Instance> instance_;
  WindowsRecord& record_;
};

class RecordingConnection final : public WmiConnection {
 public:
  RecordingConnection(std::unique_ptr<WmiConnection> inner, WindowsRecord::Namespace& name_space,
                      WindowsRecord& record)
      : inner_(std::move(inner)), name_space_(name_space), record_(record) {}

  WmiObjects instances(std::string_view name) override {
    return listing(name, [&] { return inner_->instances(name); });
  }

  WmiObjects query(std::string_view wql) override {
    const auto parsed = parse_wql(wql);
    // A query of another form names no class the capture can hold: answered, not written.
    if (!parsed) return inner_->query(wql);
    if (!parsed->property) {
      return listing(parsed->class_name, [&] { return inner_->query(wql); });
    }
    WindowsRecord::Class& cls = record_.wmi_class(name_space_, parsed->class_name);
    const WmiObjects found = answer(cls, [&] { return inner_->query(wql); });
    WmiObjects out;
    for (const auto& object : found) {
      auto instance = read_instance(cls, *object);
      instance->read(*object, *parsed->property);  // what the look-up selects by
      cls.selected.push_back(instance);
      out.push_back(std::make_shared<RecordingObject>(object, std::move(instance), record_));
    }
    return out;
  }

 private:
  template <typename Call>
  WmiObjects answer(WindowsRecord::Class& cls, Call&& call) {
    try {
      WmiObjects found = call();
      cls.answered = true;
      record_.touch();
      return found;
    } catch (const WmiError& e) {
      if (!cls.error) cls.error = e;
      record_.touch();
      throw;
    }
  }

  std::shared_ptr<WindowsRecord::Instance> read_instance(const WindowsRecord::Class& cls,
                                                         const WmiObject& object) {
    auto instance = std::make_shared<WindowsRecord::Instance>();
    for (const auto property : recorded_properties(cls.name)) instance->read(object, property);
    return instance;
  }

  /// All instances of a class: the first listing is the class's list; a later one answers
  /// through the same records, position by position.
  template <typename Call>
  WmiObjects listing(std::string_view name, Call&& call) {
    WindowsRecord::Class& cls = record_.wmi_class(name_space_, name);
    const WmiObjects found = answer(cls, std::forward<Call>(call));
    const bool first = !cls.listed;
    cls.listed = true;
    WmiObjects out;
    for (std::size_t i = 0; i < found.size(); ++i) {
      std::shared_ptr<WindowsRecord::Instance> instance;
      if (first || i >= cls.instances.size()) {
        instance = read_instance(cls, *found[i]);
        cls.instances.push_back(instance);
      } else {
        instance = cls.instances[i];
      }
      out.push_back(std::make_shared<RecordingObject>(found[i], std::move(instance), record_));
    }
    return out;
  }

  std::unique_ptr<WmiConnection> inner_;
  WindowsRecord::Namespace& name_space_;
  WindowsRecord& record_;
};

}  // namespace

RecordingWmi::RecordingWmi(Wmi& inner, WindowsRecord& record) : inner_(inner), record_(record) {}

std::unique_ptr<WmiConnection> RecordingWmi::connect(std::string_view name_space) {
  // A namespace that cannot be connected to is not written: the replay refuses it too.
  auto connection = inner_.connect(name_space);
  return std::make_unique<RecordingConnection>(std::move(connection),
                                               record_.name_space(name_space), record_);
}

}  // namespace corvane
