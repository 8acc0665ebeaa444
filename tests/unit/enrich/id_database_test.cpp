#include "enrich/id_database.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "core/style.h"
#include "enrich/fallback_names.h"
#include "enrich/id_lists.h"
#include "support/debug_capture.h"
#include "support/run_binary.h"
#include "support/temp_dir.h"

namespace corvane {
namespace {

struct DeviceCase {
  const char* what;
  std::uint16_t vendor;
  std::uint16_t device;
  std::optional<std::string> name;  // as the list gives it; absent when it does not know it
};

// Real devices, their names copied by hand from pci.ids 2026.08.22.
const DeviceCase kPciDevices[] = {
    {"old GPU", 0x10de, 0x0020, "NV4 [Riva TNT]"},
    {"old GPU", 0x1002, 0x5159, "RV100 [Radeon 7000 / Radeon VE]"},
    {"GPU", 0x10de, 0x1c82, "GP107 [GeForce GTX 1050 Ti]"},
    {"GPU", 0x8086, 0x0166, "Ivy Bridge mobile GT2 [HD Graphics 4000]"},
    {"new GPU", 0x10de, 0x2684, "AD102 [GeForce RTX 4090]"},
    {"new GPU", 0x1002, 0x73bf, "Navi 21 [Radeon RX 6800/6800 XT / 6900 XT]"},
    {"new GPU", 0x8086, 0x7d55, "Meteor Lake-P [Intel Arc Graphics]"},
    {"NIC", 0x10ec, 0x8168, "RTL8111/8168/8211/8411 PCI Express Gigabit Ethernet Controller"},
    {"NIC", 0x8086, 0x100e, "82540EM Gigabit Ethernet Controller"},
    {"NIC", 0x8086, 0x15bc, "Ethernet Connection (7) I219-V"},
    {"NIC", 0x8086, 0x125c, "Ethernet Controller I226-V"},
    {"NIC", 0x14e4, 0x1677, "NetXtreme BCM5751 Gigabit Ethernet PCI Express"},
    {"virtual NIC", 0x1af4, 0x1041, "Virtio 1.0 network device"},
    {"Wi-Fi", 0x8086, 0x2723, "Wi-Fi 6 AX200"},
    {"Wi-Fi", 0x8086, 0x51f0, "Alder Lake-P PCH CNVi WiFi"},
    {"Wi-Fi", 0x8086, 0xa840, "BE200 Series Wi-Fi 7"},
    {"Wi-Fi", 0x17cb, 0x1107, "WCN785x Wi-Fi 7(802.11be) 320MHz 2x2 [FastConnect 7800]"},
    {"Wi-Fi", 0x168c, 0x003e, "QCA6174 802.11ac Wireless Network Adapter"},
    {"Wi-Fi", 0x14e4, 0x43a0, "BCM4360 802.11ac Dual Band Wireless Network Adapter"},
    {"Wi-Fi", 0x14c3, 0x0616, "MT7922 802.11ax PCI Express Wireless Network Adapter"},
    {"HD Audio", 0x8086, 0x1e20, "7 Series/C216 Chipset Family High Definition Audio Controller"},
    {"HD Audio", 0x8086, 0x7e28, "Meteor Lake-P HD Audio Controller"},
    {"HD Audio", 0x1022, 0x1487, "Starship/Matisse HD Audio Controller"},
    {"HD Audio", 0x1002, 0xab38, "Navi 10 HDMI Audio"},
    {"NVMe", 0x144d, 0xa808, "NVMe SSD Controller SM981/PM981/PM983"},
    {"NVMe", 0x15b7, 0x5006,
     "SanDisk Extreme Pro / WD Black SN750 / PC SN730 / Red SN700 NVMe SSD"},
    {"NVMe", 0x1987, 0x5012, "E12 NVMe Controller"},
    {"NVMe", 0xc0a9, 0x540a, "P2 [Nick P2] / P3 / P3 Plus NVMe PCIe SSD (DRAM-less)"},
    {"NVMe", 0x1e0f, 0x0001, "NVMe SSD Controller BG4 (DRAM-less)"},
    // UTF-8 in a name, and a name with two blanks inside it, kept as they are.
    {"Wi-Fi, UTF-8", 0x1b4b, 0x2b42,
     "88W8997 2.4/5 GHz Dual-Band 2x2 Wi-Fi\u00ae 5 (802.11ac) + Bluetooth\u00ae 5.3 Solution"},
    {"two blanks inside", 0x10b5, 0x8516, "PEX 8516  Versatile PCI Express Switch"},
    {"question marks", 0x109e, 0x036c, "Bt879(\?\?) Video Capture"},
    // The list's first and last devices; 0xffff, its last vendor, has none.
    {"first device", 0x0010, 0x8139, "AT-2500TX V3 Ethernet"},
    {"last device", 0xfffe, 0x0710, "Virtual SVGA"},
    {"last vendor, no devices", 0xffff, 0x0000, std::nullopt},
    {"first vendor, no devices", 0x0001, 0x0000, std::nullopt},
    {"unknown vendor", 0x0000, 0x0001, std::nullopt},
    {"unknown vendor", 0xabcd, 0x1c82, std::nullopt},
    {"known vendor, unknown device", 0x10de, 0x0000, std::nullopt},
    {"known vendor, unknown device", 0x8086, 0xffff, std::nullopt},
    // An HD Audio codec's IDs (macOS and Windows look codecs up as PCI devices): not in the list.
    {"codec", 0x10ec, 0x0892, std::nullopt},
};

// Real devices, their names copied by hand from usb.ids 2026.06.26.
const DeviceCase kUsbDevices[] = {
    {"keyboard", 0x046d, 0xc31c, "Keyboard K120"},
    {"keyboard", 0x413c, 0x2113, "KB216 Wired Keyboard"},
    {"keyboard", 0x05ac, 0x024f, "Aluminium Keyboard (ANSI)"},
    {"keyboard", 0x17ef, 0x6047, "ThinkPad Compact Keyboard with TrackPoint"},
    {"mouse", 0x046d, 0xc077, "Mouse"},
    {"mouse", 0x1532, 0x0084, "RZ01-0321 Gaming Mouse [DeathAdder V2]"},
    {"mouse", 0x093a, 0x2510, "Optical Mouse"},
    {"receiver", 0x046d, 0xc52b, "Unifying Receiver"},
    {"receiver", 0x046d, 0xc548, "Logi Bolt Receiver"},
    {"hub", 0x1d6b, 0x0002, "2.0 root hub"},
    {"hub", 0x1d6b, 0x0003, "3.0 root hub"},
    {"hub", 0x05e3, 0x0610, "Hub"},
    {"network adapter", 0x0bda, 0x8153, "RTL8153 Gigabit Ethernet Adapter"},
    {"Bluetooth", 0x8087, 0x0026, "AX201 Bluetooth"},
    {"UTF-8", 0x091e, 0x2353, "N\u00fcvi 205T"},
    // Three blanks after the ID in the list: the name starts after them.
    {"three blanks after the ID", 0x0ccd, 0x10ad, "Cinergy H5 Rev. 2"},
    {"first device", 0x0001, 0x7778, "Counterfeit flash drive [Kingston]"},
    {"last device", 0xffee, 0x0100, "Card Reader Controller RTS5101/RTS5111/RTS5116"},
    {"unknown vendor", 0x0000, 0x0001, std::nullopt},
    {"known vendor, unknown device", 0x04f2, 0xb6dd, std::nullopt},
    {"known vendor, unknown device", 0x046d, 0x0000, std::nullopt},
};

struct VendorCase {
  std::uint16_t vendor;
  std::optional<std::string> name;
};

const VendorCase kPciVendors[] = {
    {0x8086, "Intel Corporation"},
    {0x10de, "NVIDIA Corporation"},
    {0x144d, "Samsung Electronics Co Ltd"},
    {0xc0a9, "Micron/Crucial Technology"},
    {0x15cf, "Hilscher Gesellschaft f\u00fcr Systemautomation mbH"},
    {0x1507, "Motorola \?\? / HTEC"},
    {0x0001, "SafeNet (wrong ID)"},  // first
    {0xffff, "Illegal Vendor ID"},   // last
    {0x0000, std::nullopt},
    {0x0bda, std::nullopt},  // a USB vendor only
};

const VendorCase kUsbVendors[] = {
    {0x046d, "Logitech, Inc."},
    {0x0bda, "Realtek Semiconductor Corp."},
    {0x09e8, "AKAI  Professional M.I. Corp."},
    {0x0001, "Fry's Electronics"},  // first
    {0xffee, "FNK Tech"},           // last
    {0x0000, std::nullopt},
};

TEST(IdDatabase, NamesDevicesAsTheListsGiveThem) {
  for (const auto& c : kPciDevices) {
    SCOPED_TRACE(std::string("pci ") + c.what);
    EXPECT_EQ(ids::pci_device_name(c.vendor, c.device), c.name);
  }
  for (const auto& c : kUsbDevices) {
    SCOPED_TRACE(std::string("usb ") + c.what);
    EXPECT_EQ(ids::usb_product_name(c.vendor, c.device), c.name);
  }
}

TEST(IdDatabase, NamesVendors) {
  for (const auto& c : kPciVendors) {
    SCOPED_TRACE(c.vendor);
    EXPECT_EQ(ids::pci_vendor_name(c.vendor), c.name);
  }
  for (const auto& c : kUsbVendors) {
    SCOPED_TRACE(c.vendor);
    EXPECT_EQ(ids::usb_vendor_name(c.vendor), c.name);
  }
}

TEST(IdDatabase, VersionsAreThoseOfTheListHeaders) {
  EXPECT_EQ(ids::pci_ids_version(), "2026.08.22");
  EXPECT_EQ(ids::usb_ids_version(), "2026.06.26");
}

TEST(IdDatabase, ListsAreSortedAndEveryEntryIsFound) {
  for (const auto* list : {&ids::pci_list, &ids::usb_list}) {
    SCOPED_TRACE(list == &ids::pci_list ? "pci" : "usb");
    ASSERT_GT(list->vendors.size(), 2000u);
    ASSERT_GT(list->device_ids.size(), 20000u);
    ASSERT_EQ(list->device_ids.size(), list->device_names.size());
    const auto in_names = [&](std::uint32_t name) {
      return (name & 0xff) > 0 && (name >> 8) + (name & 0xff) <= list->names.size();
    };
    const bool pci = list == &ids::pci_list;
    for (std::size_t v = 0; v < list->vendors.size(); ++v) {
      const auto& vendor = list->vendors[v];
      ASSERT_TRUE(in_names(vendor.name));
      if (v > 0) {
        ASSERT_LT(list->vendors[v - 1].id, vendor.id);
      }
      const std::size_t end = v + 1 < list->vendors.size() ? list->vendors[v + 1].first_device
                                                           : list->device_ids.size();
      ASSERT_LE(vendor.first_device, end);
      for (std::size_t d = vendor.first_device; d < end; ++d) {
        ASSERT_TRUE(in_names(list->device_names[d]));
        if (d > vendor.first_device) {
          ASSERT_LT(list->device_ids[d - 1], list->device_ids[d]);
        }
        const auto name = pci ? ids::pci_device_name(vendor.id, list->device_ids[d])
                              : ids::usb_product_name(vendor.id, list->device_ids[d]);
        ASSERT_TRUE(name.has_value()) << vendor.id << ":" << list->device_ids[d];
        ASSERT_EQ(*name,
                  list->names.substr(list->device_names[d] >> 8, list->device_names[d] & 0xff));
      }
    }
  }
}

TEST(IdDatabase, ReadsIdsAsTheLookupsTakeThem) {
  const struct {
    const char* text;
    std::optional<std::uint16_t> id;
  } cases[] = {
      {"10de", 0x10de},
      {"10DE", 0x10de},
      {"892", 0x0892},  // a macOS codec's device ID, leading zeros dropped
      {"0", 0x0000},
      {"ffff", 0xffff},
      {"", std::nullopt},
      {"10de0", std::nullopt},
      // The lookups take IDs without "0x": a text that still has one is no ID to them either.
      {"0x10de", std::nullopt},
      {"0x", std::nullopt},
      {"QCOM", std::nullopt},
      {" 10de", std::nullopt},
      {"10de ", std::nullopt},
      {"-1", std::nullopt},
      {"Unable to detect.", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ids::parse_id(c.text), c.id);
  }
}

// The one debug line a step writes when the list names a device or vendor, and none when the
// list does not know it (the fallback then stays).
TEST(IdDatabase, NamingInPlaceOfAFallbackWritesOneLine) {
  testing::DebugCapture debug;
  EXPECT_EQ(ids::name_in_place_of_fallback(ids::Bus::kPci, "10de", "1c82", "GPU"),
            "GP107 [GeForce GTX 1050 Ti]");
  EXPECT_EQ(debug.text(),
            color_text("--> [GPU]: Named from the built-in PCI ID database (2026.08.22)", "green") +
                "\n");
  debug.clear();
  EXPECT_EQ(ids::name_in_place_of_fallback(ids::Bus::kUsb, "046d", "C52B", "Input"),
            "Unifying Receiver");
  EXPECT_EQ(
      debug.text(),
      color_text("--> [Input]: Named from the built-in USB ID database (2026.06.26)", "green") +
          "\n");
  debug.clear();
  EXPECT_EQ(ids::vendor_in_place_of_empty(ids::Bus::kPci, "144d", "Storage"),
            "Samsung Electronics Co Ltd");
  EXPECT_EQ(debug.text(),
            color_text("--> [Storage]: Vendor named from the built-in PCI ID database (2026.08.22)",
                       "green") +
                "\n");
  debug.clear();
  // Unknown IDs, a USB ID asked of the PCI list, and texts that are no IDs: nothing.
  EXPECT_EQ(ids::name_in_place_of_fallback(ids::Bus::kPci, "10de", "0000", "GPU"), std::nullopt);
  EXPECT_EQ(ids::name_in_place_of_fallback(ids::Bus::kPci, "0bda", "8153", "Network"),
            std::nullopt);
  EXPECT_EQ(ids::name_in_place_of_fallback(ids::Bus::kPci, "Unable to detect.", "Unable to detect.",
                                           "Audio"),
            std::nullopt);
  EXPECT_EQ(ids::name_in_place_of_fallback(ids::Bus::kPci, "0x10de", "0x1c82", "GPU"),
            std::nullopt);
  EXPECT_EQ(ids::vendor_in_place_of_empty(ids::Bus::kPci, "0000", "Storage"), std::nullopt);
  EXPECT_EQ(debug.text(), "");
}

// The committed sources are exactly what the generator makes of the committed lists, so a hand
// edit of a source, or a list changed without regenerating, fails here.
TEST(IdDatabase, RegeneratedSourcesAreIdentical) {
  testing::TempDir out;
  const std::string source = CORVANE_SOURCE_DIR;
  testing::RunOptions options;
  options.args = {source + "/scripts/gen-id-database", "--out", out.str()};
  options.timeout_seconds = 120;
  const auto run = testing::run_binary(options, CORVANE_PYTHON3);
  ASSERT_EQ(run.status, 0) << run.err;
  for (const char* file : {"ids_generated_pci.cpp", "ids_generated_usb.cpp"}) {
    SCOPED_TRACE(file);
    const auto committed = testing::read_file(source + "/src/enrich/" + file);
    ASSERT_FALSE(committed.empty());
    EXPECT_TRUE(testing::read_file(out.path() / file) == committed)
        << "run scripts/gen-id-database and commit its output";
  }
}

// Trimming a full list keeps its header (version, licence) and its vendor and device lines
// only; the committed inputs are the trimmed lists, and trimming one again changes nothing.
TEST(IdDatabase, TrimmingKeepsHeaderVendorsAndDevices) {
  testing::TempDir dir;
  const std::string source = CORVANE_SOURCE_DIR;
  const std::string full =
      "#\n#\tList of PCI IDs\n#\n#\tVersion: 2099.01.01\n#\n\n"
      "# Syntax:\n# vendor  vendor_name\n\n"
      "0001  First\n"
      "# a comment inside\n"
      "\t0002  Device\n"
      "\t\t0001 0003  Subsystem\n"
      "0004  Second\n"
      "\t0005   Three blanks\n"
      "C 00  Unclassified device\n"
      "\t00  Non-VGA unclassified device\n";
  dir.write("full.ids", full);
  dir.write("data/usb.ids", "# Version: 2099.02.02\n\n0001  Vendor\n\t0002  Product\n");
  testing::RunOptions options;
  options.args = {source + "/scripts/gen-id-database", "--data",
                  (dir.path() / "data").string(),      "--out",
                  (dir.path() / "out").string(),       "--trim-pci-ids",
                  (dir.path() / "full.ids").string()};
  options.timeout_seconds = 120;
  const auto run = testing::run_binary(options, CORVANE_PYTHON3);
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(testing::read_file(dir.path() / "data" / "pci.ids"),
            "#\n#\tList of PCI IDs\n#\n#\tVersion: 2099.01.01\n#\n\n"
            "# Syntax:\n# vendor  vendor_name\n\n"
            "0001  First\n\t0002  Device\n0004  Second\n\t0005   Three blanks\n");
  const auto generated = testing::read_file(dir.path() / "out" / "ids_generated_pci.cpp");
  EXPECT_NE(generated.find("\"Three blanks\"  // 0004:0005"), std::string::npos);
  EXPECT_NE(generated.find("const IdList pci_list{\"2099.01.01\""), std::string::npos);
  EXPECT_EQ(generated.find("Subsystem"), std::string::npos);
  EXPECT_EQ(generated.find("Unclassified"), std::string::npos);

  for (const char* list : {"pci.ids", "usb.ids"}) {
    SCOPED_TRACE(list);
    const std::string committed = source + "/src/enrich/data/" + list;
    options.args = {source + "/scripts/gen-id-database",
                    "--data",
                    (dir.path() / "data").string(),
                    "--out",
                    (dir.path() / "out").string(),
                    std::string("--trim-") + (list[0] == 'p' ? "pci" : "usb") + "-ids",
                    committed};
    ASSERT_EQ(testing::run_binary(options, CORVANE_PYTHON3).status, 0);
    EXPECT_TRUE(testing::read_file(dir.path() / "data" / list) == testing::read_file(committed));
  }
}

}  // namespace
}  // namespace corvane
