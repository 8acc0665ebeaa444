#include "enrich/gpu_codename.h"

#include <gtest/gtest.h>

#include <cctype>
#include <set>
#include <sstream>
#include <string>
#include <tuple>

#include "core/debugger.h"
#include "support/run_binary.h"
#include "support/temp_dir.h"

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
      // Intel has only a generated table; an ID it lacks ends after the preliminary line.
      {"0x9bc4", "0x8086", "Comet Lake", "--> [GpuCodenameManager]: Intel vendor detected!"},
      {"0x0001", "0x8086", "", "Preliminary checks passed"},
      {"0x9bc4", "0x1af4", "", "--> [GpuCodenameManager]: Couldn't determine vendor – critical!"},
      // The generated tables also match whole texts only.
      {"9bc4", "0x8086", "", "Intel vendor detected!"},
      {"0x9bc4", "8086", "", "Intel vendor detected!"},
      {"0x09bc4", "0x8086", "", ""},
      {"0x9bcg", "0x8086", "", ""},
      {"0x9BC4", "0X8086", "Comet Lake", "Intel vendor detected!"},
      {"0x1d10", "0x10DE", "Pascal",
       "--> [GpuCodenameManager]: Successfully obtained codename 'Pascal'!"},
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
              std::string(c.ven) == "0x1af4");
  }
}

// Real IDs of each vendor, old and new, with the codename a user should see: the hand-kept
// tables' answers where they hold the ID (0x67df stays "Polaris 10", not the database's
// "Ellesmere"), the generated tables' otherwise, and nothing for chipset, bridge and audio parts.
TEST(GpuCodename, KnownIds) {
  struct Case {
    const char* dev;
    const char* ven;
    const char* codename;
  };
  const Case cases[] = {
      {"0x5917", "0x8086", "Kaby Lake"},
      {"0x3ea5", "0x8086", "Coffee Lake"},
      {"0x9a49", "0x8086", "Tiger Lake"},
      {"0x46a6", "0x8086", "Alder Lake"},
      {"0xa7a0", "0x8086", "Raptor Lake"},
      {"0x7d55", "0x8086", "Meteor Lake"},
      {"0x64a0", "0x8086", "Lunar Lake"},
      {"0x56a0", "0x8086", "Alchemist"},
      {"0xe20b", "0x8086", "Battlemage"},
      {"0x5a84", "0x8086", "Apollo Lake"},
      {"0x0116", "0x8086", "Sandy Bridge"},
      {"0x7121", "0x8086", "Whitney"},
      {"0x3577", "0x8086", "Almador"},
      {"0x2562", "0x8086", "Brookdale"},
      {"0x27a2", "0x8086", "Calistoga"},
      {"0x29c2", "0x8086", "Bearlake"},
      {"0x2a02", "0x8086", "Crestline"},
      {"0x2a42", "0x8086", "Cantiga"},
      {"0x2e22", "0x8086", "Eaglelake"},
      {"0xa011", "0x8086", "Pineview"},
      {"0x0046", "0x8086", "Ironlake"},
      {"0x0166", "0x8086", "Ivy Bridge"},
      {"0x0416", "0x8086", "Haswell"},
      {"0x0f31", "0x8086", "Bay Trail"},
      {"0x1616", "0x8086", "Broadwell"},
      {"0x22b0", "0x8086", "Cherry Trail"},
      {"0x1916", "0x8086", "Skylake"},
      {"0x3185", "0x8086", "Gemini Lake"},
      {"0x87c0", "0x8086", "Amber Lake"},
      {"0x87ca", "0x8086", "Amber Lake"},
      {"0x3ea0", "0x8086", "Whiskey Lake"},
      {"0x9bc4", "0x8086", "Comet Lake"},
      {"0x5a52", "0x8086", "Cannon Lake"},
      {"0x8a52", "0x8086", "Ice Lake"},
      {"0x4571", "0x8086", "Elkhart Lake"},
      {"0x4e55", "0x8086", "Jasper Lake"},
      {"0x4c8a", "0x8086", "Rocket Lake"},
      {"0x4905", "0x8086", "DG1"},
      {"0x4680", "0x8086", "Alder Lake"},
      {"0x46d1", "0x8086", "Alder Lake"},
      {"0xa780", "0x8086", "Raptor Lake"},
      {"0xa721", "0x8086", "Raptor Lake"},
      {"0x56c0", "0x8086", "Arctic Sound"},
      {"0x7d51", "0x8086", "Arrow Lake"},
      {"0x0bd5", "0x8086", "Ponte Vecchio"},
      {"0xb080", "0x8086", "Panther Lake"},
      {"0xfd80", "0x8086", "Wildcat Lake"},
      {"0xd740", "0x8086", "Nova Lake"},
      {"0xd754", "0x8086", "Nova Lake"},
      {"0x674c", "0x8086", "Crescent Island"},
      {"0x9bc3", "0x8086", ""},
      {"0x1237", "0x8086", ""},
      {"0x1d10", "0x10de", "Pascal"},
      {"0x2560", "0x10de", "Ampere"},
      {"0x2684", "0x10de", "Ada Lovelace"},
      {"0x2b85", "0x10de", "Blackwell"},
      {"0x1db6", "0x10de", "Volta"},
      {"0x0322", "0x10de", "Rankine"},
      {"0x1c8d", "0x10de", "Pascal"},
      {"0x1c03", "0x10de", "Pascal"},
      {"0x1f36", "0x10de", "Turing"},
      {"0x0040", "0x10de", "Curie"},
      {"0x28e0", "0x10de", "Ada Lovelace"},
      {"0x2704", "0x10de", "Ada Lovelace"},
      {"0x2330", "0x10de", "Hopper"},
      {"0x2520", "0x10de", "Ampere"},
      {"0x1f99", "0x10de", "Turing"},
      {"0x1c8c", "0x10de", "Pascal"},
      {"0x139b", "0x10de", "Maxwell"},
      {"0x1187", "0x10de", "Kepler"},
      {"0x1244", "0x10de", "Fermi"},
      {"0x0a65", "0x10de", "Tesla"},
      {"0x0391", "0x10de", "Curie"},
      {"0x0045", "0x10de", "Curie"},
      {"0x0301", "0x10de", "Rankine"},
      {"0x2c02", "0x10de", "Blackwell"},
      {"0x2d04", "0x10de", "Blackwell"},
      {"0x0240", "0x10de", ""},
      {"0x0260", "0x10de", ""},
      {"0x744c", "0x1002", "Navi 31"},
      {"0x7480", "0x1002", "Navi 33"},
      {"0x7550", "0x1002", "Navi 48"},
      {"0x15bf", "0x1002", "Phoenix"},
      {"0x164e", "0x1002", "Raphael"},
      {"0x150e", "0x1002", "Strix"},
      {"0x68f9", "0x1002", "Cedar"},
      {"0x67df", "0x1002", "Polaris 10"},
      {"0x73ff", "0x1002", "Dimgrey Cavefish"},
      {"0x1638", "0x1002", "Renoir"},
      {"0x15d8", "0x1002", "Raven"},
      {"0x1900", "0x1002", "HawkPoint"},
      {"0x1114", "0x1002", "Krackan"},
      {"0x9440", "0x1002", "RV770"},
      {"0x9401", "0x1002", "R600"},
      {"0x7590", "0x1002", "Navi 44"},
      {"0x6719", "0x1002", "Cayman"},
      {"0x6739", "0x1002", "Barts"},
      {"0x68b8", "0x1002", "Juniper"},
      {"0x74a1", "0x1002", "Aqua Vanjaram"},
      {"0x13f9", "0x1002", "Oberon"},
      {"0x1435", "0x1002", "Sephiroth"},
      {"0x699f", "0x1002", "Polaris 12"},
      // A digit inside a word stays: only one that ends a chip's word ("Phoenix1") goes.
      {"0x5452", "0x1002", "Rage 128 PRO Ultra4XL VR-R AGP"},
      {"0x1478", "0x1002", ""},
      {"0xab38", "0x1002", ""},
      {"0x4383", "0x1002", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.ven) + ":" + c.dev);
    EXPECT_EQ(gpu(c.dev, c.ven), c.codename);
  }
}

// Every ID of the hand-kept tables keeps the answer of its own record: a generated table never
// overrides them, and the first record holding an ID wins.
TEST(GpuCodename, HandKeptTablesAnswerFirst) {
  for (const auto table : {gpu_tables::amd, gpu_tables::nvidia}) {
    for (const auto& record : table) {
      for (const auto& id : record.ids) {
        SCOPED_TRACE(std::string(id.vendor) + ":" + std::string(id.device));
        EXPECT_EQ(gpu(id.device, id.vendor), record.codename);
      }
    }
  }
}

TEST(GpuTables, GeneratedTablesAreSortedAndComplete) {
  for (const auto& [name, table, at_least] :
       {std::tuple{"intel", &gpu_tables::intel_generated, 400u},
        std::tuple{"nvidia", &gpu_tables::nvidia_generated, 1000u},
        std::tuple{"amd", &gpu_tables::amd_generated, 700u}}) {
    SCOPED_TRACE(name);
    EXPECT_GE(table->ids.size(), at_least);
    EXPECT_FALSE(table->version.empty());
    for (std::size_t i = 0; i < table->ids.size(); ++i) {
      ASSERT_LT(table->ids[i].codename, table->codenames.size());
      if (i > 0) {
        EXPECT_LT(table->ids[i - 1].device, table->ids[i].device);
      }
      // The binary search finds every listed ID.
      EXPECT_EQ(find_generated(*table, table->ids[i].device),
                table->codenames[table->ids[i].codename]);
    }
    for (const auto codename : table->codenames) EXPECT_FALSE(codename.empty());
  }
  EXPECT_EQ(find_generated(gpu_tables::intel_generated, 0x0000), "");
  EXPECT_EQ(find_generated(gpu_tables::intel_generated, 0xffff), "");
}

// The committed tables are exactly what the generator makes of the committed inputs, so a hand
// edit of a table, or an input changed without regenerating, fails here.
TEST(GpuTables, RegeneratedTablesAreIdentical) {
  testing::TempDir out;
  const std::string source = CORVANE_SOURCE_DIR;
  testing::RunOptions options;
  options.args = {source + "/scripts/gen-gpu-tables", "--out", out.str()};
  options.timeout_seconds = 120;
  const auto run = testing::run_binary(options, CORVANE_PYTHON3);
  ASSERT_EQ(run.status, 0) << run.err;
  for (const char* file :
       {"gpu_generated_intel.cpp", "gpu_generated_nvidia.cpp", "gpu_generated_amd.cpp"}) {
    SCOPED_TRACE(file);
    const auto committed = testing::read_file(source + "/src/enrich/" + file);
    ASSERT_FALSE(committed.empty());
    EXPECT_TRUE(testing::read_file(out.path() / file) == committed)
        << "run scripts/gen-gpu-tables and commit its output";
  }
}

}  // namespace
}  // namespace corvane
