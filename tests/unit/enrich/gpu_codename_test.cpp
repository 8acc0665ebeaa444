#include "enrich/gpu_codename.h"

#include <gtest/gtest.h>

#include <cctype>
#include <set>
#include <sstream>

#include "core/debugger.h"

namespace corvane {
namespace {

struct RecordShape {
  const char* table;
  const char* codename;
  std::size_t ids;
  const char* first;
  const char* last;
};

// Every record in table order: its codename, how many IDs it has, its first and last ID.
const RecordShape kShapes[] = {
    {"amd", "Tahiti", 13, "0x6780", "0x679f"},
    {"amd", "Pitcairn", 12, "0x6800", "0x6819"},
    {"amd", "Oland", 17, "0x6600", "0x6631"},
    {"amd", "Verde", 24, "0x6820", "0x683f"},
    {"amd", "Hainan", 6, "0x6660", "0x666f"},
    {"amd", "Kaveri", 22, "0x1304", "0x131d"},
    {"amd", "Bonaire", 11, "0x6640", "0x665f"},
    {"amd", "Hawaii", 12, "0x67a0", "0x67be"},
    {"amd", "Kabini", 16, "0x9830", "0x983f"},
    {"amd", "Mullins", 16, "0x9850", "0x985f"},
    {"amd", "Topaz", 5, "0x6900", "0x6907"},
    {"amd", "Tonga", 9, "0x6920", "0x6939"},
    {"amd", "Fiji", 2, "0x7300", "0x730f"},
    {"amd", "Carrizo", 5, "0x9870", "0x9877"},
    {"amd", "Stoney", 1, "0x98e4", "0x98e4"},
    {"amd", "Polaris 11", 9, "0x67e0", "0x67e9"},
    {"amd", "Polaris 10", 13, "0x67c0", "0x6fdf"},
    {"amd", "Polaris 12", 8, "0x6980", "0x699f"},
    {"amd", "Vegam", 3, "0x694c", "0x694f"},
    {"amd", "Vega 10", 15, "0x6860", "0x687f"},
    {"amd", "Vega 12", 5, "0x69a0", "0x69af"},
    {"amd", "Vega 20", 7, "0x66a0", "0x66af"},
    {"amd", "Raven", 2, "0x15dd", "0x15d8"},
    {"amd", "Arcturus", 4, "0x738c", "0x7390"},
    {"amd", "Navi 10", 8, "0x7310", "0x731f"},
    {"amd", "Navi 14", 4, "0x7340", "0x734f"},
    {"amd", "Renoir", 4, "0x15e7", "0x164c"},
    {"amd", "Navi 12", 2, "0x7360", "0x7362"},
    {"amd", "Sienna Cichlid", 13, "0x73a0", "0x73bf"},
    {"amd", "Vangogh", 1, "0x163f", "0x163f"},
    {"amd", "Yellow Carp", 2, "0x164d", "0x1681"},
    {"amd", "Navy Flounder", 9, "0x73c0", "0x73df"},
    {"amd", "Dimgrey Cavefish", 12, "0x73e0", "0x73ff"},
    {"amd", "Aldebaran", 4, "0x7408", "0x7410"},
    {"amd", "Cyan Skillfish", 1, "0x13fe", "0x13fe"},
    {"amd", "Beige Goby", 5, "0x7420", "0x743f"},
    {"nvidia", "Curie", 9, "0x0040", "0x0290"},
    {"nvidia", "Tesla", 244, "0x0190", "0x08a4"},
    {"nvidia", "Fermi", 119, "0x06c0", "0x1140"},
    {"nvidia", "Kepler", 108, "0x1180", "0x12ba"},
    {"nvidia", "Maxwell", 20, "0x1380", "0x17f1"},
    {"nvidia", "Pascal", 33, "0x15f0", "0x1d02"},
    {"nvidia", "Turing", 34, "0x1e02", "0x21c4"},
    {"nvidia", "Ampere", 28, "0x20b0", "0x25b6"},
};

TEST(GpuTables, SizesAndEveryRecordsEnds) {
  std::size_t index = 0;
  for (const auto& [name, table, records, ids, vendor] :
       {std::tuple{"amd", gpu_tables::amd, 36u, 302u, "0x1002"},
        std::tuple{"nvidia", gpu_tables::nvidia, 8u, 595u, "0x10de"}}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(table.size(), records);
    std::size_t total = 0;
    for (const auto& record : table) {
      ASSERT_LT(index, std::size(kShapes));
      const auto& shape = kShapes[index++];
      SCOPED_TRACE(shape.codename);
      EXPECT_EQ(shape.table, std::string(name));
      EXPECT_EQ(record.codename, shape.codename);
      ASSERT_EQ(record.ids.size(), shape.ids);
      EXPECT_EQ(record.ids.front().device, shape.first);
      EXPECT_EQ(record.ids.back().device, shape.last);
      for (const auto& id : record.ids) {
        EXPECT_EQ(id.vendor, vendor);
        ASSERT_EQ(id.device.size(), 6u);
        EXPECT_EQ(id.device.substr(0, 2), "0x");
        for (const char c : id.device.substr(2)) {
          EXPECT_TRUE(std::isxdigit(static_cast<unsigned char>(c)) && !std::isupper(c))
              << id.device;
        }
      }
      total += record.ids.size();
    }
    EXPECT_EQ(total, ids);
  }
  EXPECT_EQ(index, std::size(kShapes));
}

TEST(GpuTables, NoPairRepeats) {
  std::set<std::pair<std::string_view, std::string_view>> seen;
  for (const auto table : {gpu_tables::amd, gpu_tables::nvidia}) {
    for (const auto& record : table) {
      for (const auto& id : record.ids) {
        EXPECT_TRUE(seen.emplace(id.vendor, id.device).second)
            << id.vendor << " " << id.device << " in " << record.codename;
      }
    }
  }
  EXPECT_EQ(seen.size(), 302u + 595u);
}

TEST(GpuCodename, Lookup) {
  struct Case {
    const char* dev;
    const char* ven;
    const char* codename;
    const char* line;  // a debug line that must appear
  };
  const Case cases[] = {
      {"0x67DF", "0x1002", "Polaris 10",
       "--> [GpuCodenameManager]: Successfully obtained codename 'Polaris 10'!"},
      {"0x1b80", "0x10DE", "Pascal", "--> [GpuCodenameManager]: NVIDIA vendor detected!"},
      {"0x743f", "0x1002", "Beige Goby", "--> [GpuCodenameManager]: AMD vendor detected!"},
      {"0x25b6", "0x10de", "Ampere", ""},
      {"0x6780", "0x1002", "Tahiti", ""},
      {"0x0040", "0x10de", "Curie", ""},
      {"0x6781", "0x1002", "",
       "--> [GpuCodenameManager]: Preliminary checks passed; attempting to fetch codename..."},
      {"0x9bc4", "0x8086", "", "--> [GpuCodenameManager]: Couldn't determine vendor – critical!"},
      {"", "0x1002", "",
       "--> [GpuCodenameManager]: No device or vendor ID provided! Cannot determine GPU codename – "
       "critical!"},
      {"0x67df", "", "", "No device or vendor ID provided!"},
      {"67df", "0x1002", "", ""},
      {"0x067df", "0x1002", "", ""},
      // The vendor picks the table by containment, but records match whole texts.
      {"0x67df", "1002", "", "AMD vendor detected!"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.dev) + "/" + c.ven);
    std::ostringstream out;
    Debugger.toggle(true);
    Debugger.set_output(out);
    const auto codename = gpu(c.dev, c.ven);
    Debugger.toggle(false);
    EXPECT_EQ(codename, c.codename);
    EXPECT_NE(out.str().find(c.line), std::string::npos) << out.str();
    EXPECT_EQ(out.str().find("Successfully obtained") != std::string::npos, *c.codename != 0);
    EXPECT_EQ(out.str().find("Couldn't determine vendor") != std::string::npos,
              std::string(c.ven) == "0x8086");
  }
}

}  // namespace
}  // namespace corvane
