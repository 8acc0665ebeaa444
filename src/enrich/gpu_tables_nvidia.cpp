// NVIDIA GPU codenames by PCI vendor and device ID, in table order.
#include "enrich/gpu_codename.h"

namespace corvane::gpu_tables {
namespace {

// clang-format off
constexpr std::string_view kVen = "0x10de";

constexpr GpuId kCurie[] = {
    {kVen, "0x0040"}, {kVen, "0x00f0"}, {kVen, "0x0220"}, {kVen, "0x0140"}, {kVen, "0x0160"},
    {kVen, "0x0090"}, {kVen, "0x01d0"}, {kVen, "0x0390"}, {kVen, "0x0290"},
};
constexpr GpuId kTesla[] = {
    {kVen, "0x0190"}, {kVen, "0x0191"}, {kVen, "0x0193"}, {kVen, "0x0194"}, {kVen, "0x019e"},
    {kVen, "0x019d"}, {kVen, "0x0400"}, {kVen, "0x0401"}, {kVen, "0x0402"}, {kVen, "0x0403"},
    {kVen, "0x0404"}, {kVen, "0x0405"}, {kVen, "0x0406"}, {kVen, "0x0407"}, {kVen, "0x0408"},
    {kVen, "0x0409"}, {kVen, "0x040a"}, {kVen, "0x040b"}, {kVen, "0x040c"}, {kVen, "0x040d"},
    {kVen, "0x040e"}, {kVen, "0x040f"}, {kVen, "0x0420"}, {kVen, "0x0421"}, {kVen, "0x0422"},
    {kVen, "0x0423"}, {kVen, "0x0424"}, {kVen, "0x0425"}, {kVen, "0x0426"}, {kVen, "0x0427"},
    {kVen, "0x0428"}, {kVen, "0x0429"}, {kVen, "0x042a"}, {kVen, "0x042b"}, {kVen, "0x042c"},
    {kVen, "0x042d"}, {kVen, "0x042e"}, {kVen, "0x042f"}, {kVen, "0x0410"}, {kVen, "0x0600"},
    {kVen, "0x0601"}, {kVen, "0x0602"}, {kVen, "0x0603"}, {kVen, "0x0604"}, {kVen, "0x0605"},
    {kVen, "0x0606"}, {kVen, "0x0607"}, {kVen, "0x0608"}, {kVen, "0x0609"}, {kVen, "0x060a"},
    {kVen, "0x060b"}, {kVen, "0x060c"}, {kVen, "0x060f"}, {kVen, "0x0610"}, {kVen, "0x0611"},
    {kVen, "0x0612"}, {kVen, "0x0613"}, {kVen, "0x0614"}, {kVen, "0x0615"}, {kVen, "0x0617"},
    {kVen, "0x0618"}, {kVen, "0x0619"}, {kVen, "0x061a"}, {kVen, "0x061b"}, {kVen, "0x061c"},
    {kVen, "0x061d"}, {kVen, "0x061e"}, {kVen, "0x061f"}, {kVen, "0x0621"}, {kVen, "0x0622"},
    {kVen, "0x0623"}, {kVen, "0x0624"}, {kVen, "0x0625"}, {kVen, "0x0626"}, {kVen, "0x0627"},
    {kVen, "0x0628"}, {kVen, "0x062a"}, {kVen, "0x062b"}, {kVen, "0x062c"}, {kVen, "0x062d"},
    {kVen, "0x062e"}, {kVen, "0x062f"}, {kVen, "0x0631"}, {kVen, "0x0635"}, {kVen, "0x0637"},
    {kVen, "0x0638"}, {kVen, "0x063a"}, {kVen, "0x0640"}, {kVen, "0x0641"}, {kVen, "0x0643"},
    {kVen, "0x0644"}, {kVen, "0x0645"}, {kVen, "0x0646"}, {kVen, "0x0647"}, {kVen, "0x0648"},
    {kVen, "0x0649"}, {kVen, "0x064a"}, {kVen, "0x064b"}, {kVen, "0x064c"}, {kVen, "0x0651"},
    {kVen, "0x0652"}, {kVen, "0x0653"}, {kVen, "0x0654"}, {kVen, "0x0655"}, {kVen, "0x0656"},
    {kVen, "0x0658"}, {kVen, "0x0659"}, {kVen, "0x065a"}, {kVen, "0x065b"}, {kVen, "0x065c"},
    {kVen, "0x065f"}, {kVen, "0x06e0"}, {kVen, "0x06e1"}, {kVen, "0x06e2"}, {kVen, "0x06e3"},
    {kVen, "0x06e4"}, {kVen, "0x06e5"}, {kVen, "0x06e6"}, {kVen, "0x06e7"}, {kVen, "0x06e8"},
    {kVen, "0x06e9"}, {kVen, "0x06ea"}, {kVen, "0x06eb"}, {kVen, "0x06ec"}, {kVen, "0x06ed"},
    {kVen, "0x06ef"}, {kVen, "0x06f1"}, {kVen, "0x06f8"}, {kVen, "0x06f9"}, {kVen, "0x06fa"},
    {kVen, "0x06fb"}, {kVen, "0x06fd"}, {kVen, "0x06ff"}, {kVen, "0x05e0"}, {kVen, "0x05e1"},
    {kVen, "0x05e2"}, {kVen, "0x05e3"}, {kVen, "0x05e6"}, {kVen, "0x05e7"}, {kVen, "0x05e9"},
    {kVen, "0x05ea"}, {kVen, "0x05eb"}, {kVen, "0x05ed"}, {kVen, "0x05ee"}, {kVen, "0x05ef"},
    {kVen, "0x05fd"}, {kVen, "0x05fe"}, {kVen, "0x05ff"}, {kVen, "0x0840"}, {kVen, "0x0844"},
    {kVen, "0x0845"}, {kVen, "0x0846"}, {kVen, "0x0847"}, {kVen, "0x0848"}, {kVen, "0x0849"},
    {kVen, "0x084a"}, {kVen, "0x084b"}, {kVen, "0x084c"}, {kVen, "0x084d"}, {kVen, "0x084f"},
    {kVen, "0x0860"}, {kVen, "0x0861"}, {kVen, "0x0862"}, {kVen, "0x0863"}, {kVen, "0x0864"},
    {kVen, "0x0865"}, {kVen, "0x0866"}, {kVen, "0x0867"}, {kVen, "0x0868"}, {kVen, "0x0869"},
    {kVen, "0x086a"}, {kVen, "0x086c"}, {kVen, "0x086d"}, {kVen, "0x086e"}, {kVen, "0x086f"},
    {kVen, "0x0870"}, {kVen, "0x0871"}, {kVen, "0x0872"}, {kVen, "0x0873"}, {kVen, "0x0874"},
    {kVen, "0x0876"}, {kVen, "0x087a"}, {kVen, "0x087d"}, {kVen, "0x087e"}, {kVen, "0x087f"},
    {kVen, "0x0ca0"}, {kVen, "0x0ca2"}, {kVen, "0x0ca3"}, {kVen, "0x0ca4"}, {kVen, "0x0ca5"},
    {kVen, "0x0ca7"}, {kVen, "0x0ca9"}, {kVen, "0x0cac"}, {kVen, "0x0caf"}, {kVen, "0x0cb0"},
    {kVen, "0x0cb1"}, {kVen, "0x0cbc"}, {kVen, "0x0a20"}, {kVen, "0x0a22"}, {kVen, "0x0a23"},
    {kVen, "0x0a26"}, {kVen, "0x0a27"}, {kVen, "0x0a28"}, {kVen, "0x0a29"}, {kVen, "0x0a2a"},
    {kVen, "0x0a2b"}, {kVen, "0x0a2c"}, {kVen, "0x0a2d"}, {kVen, "0x0a32"}, {kVen, "0x0a34"},
    {kVen, "0x0a35"}, {kVen, "0x0a38"}, {kVen, "0x0a3c"}, {kVen, "0x0a60"}, {kVen, "0x0a62"},
    {kVen, "0x0a63"}, {kVen, "0x0a64"}, {kVen, "0x0a65"}, {kVen, "0x0a66"}, {kVen, "0x0a67"},
    {kVen, "0x0a68"}, {kVen, "0x0a69"}, {kVen, "0x0a6a"}, {kVen, "0x0a6c"}, {kVen, "0x0a6e"},
    {kVen, "0x0a6f"}, {kVen, "0x0a70"}, {kVen, "0x0a71"}, {kVen, "0x0a72"}, {kVen, "0x0a73"},
    {kVen, "0x0a74"}, {kVen, "0x0a75"}, {kVen, "0x0a76"}, {kVen, "0x0a78"}, {kVen, "0x0a7a"},
    {kVen, "0x0a7c"}, {kVen, "0x10c0"}, {kVen, "0x10c3"}, {kVen, "0x10c5"}, {kVen, "0x10d8"},
    {kVen, "0x08a0"}, {kVen, "0x08a2"}, {kVen, "0x08a3"}, {kVen, "0x08a4"},
};
constexpr GpuId kFermi[] = {
    {kVen, "0x06c0"}, {kVen, "0x06c4"}, {kVen, "0x06ca"}, {kVen, "0x06cb"}, {kVen, "0x06cd"},
    {kVen, "0x06d1"}, {kVen, "0x06d2"}, {kVen, "0x06d8"}, {kVen, "0x06d9"}, {kVen, "0x06da"},
    {kVen, "0x06dc"}, {kVen, "0x06dd"}, {kVen, "0x06de"}, {kVen, "0x06df"}, {kVen, "0x0e22"},
    {kVen, "0x0e23"}, {kVen, "0x0e24"}, {kVen, "0x0e30"}, {kVen, "0x0e31"}, {kVen, "0x0e3a"},
    {kVen, "0x0e3b"}, {kVen, "0x1200"}, {kVen, "0x1201"}, {kVen, "0x1202"}, {kVen, "0x1203"},
    {kVen, "0x1205"}, {kVen, "0x1206"}, {kVen, "0x1207"}, {kVen, "0x1208"}, {kVen, "0x1210"},
    {kVen, "0x1211"}, {kVen, "0x1212"}, {kVen, "0x1213"}, {kVen, "0x0dc0"}, {kVen, "0x0dc4"},
    {kVen, "0x0dc5"}, {kVen, "0x0dc6"}, {kVen, "0x0dcd"}, {kVen, "0x0dce"}, {kVen, "0x0dd1"},
    {kVen, "0x0dd2"}, {kVen, "0x0dd3"}, {kVen, "0x0dd6"}, {kVen, "0x0dd8"}, {kVen, "0x0dda"},
    {kVen, "0x1241"}, {kVen, "0x1243"}, {kVen, "0x1244"}, {kVen, "0x1245"}, {kVen, "0x1246"},
    {kVen, "0x1247"}, {kVen, "0x1248"}, {kVen, "0x1249"}, {kVen, "0x124b"}, {kVen, "0x124d"},
    {kVen, "0x1251"}, {kVen, "0x0de0"}, {kVen, "0x0de1"}, {kVen, "0x0de2"}, {kVen, "0x0de3"},
    {kVen, "0x0de4"}, {kVen, "0x0de5"}, {kVen, "0x0de8"}, {kVen, "0x0de9"}, {kVen, "0x0dea"},
    {kVen, "0x0deb"}, {kVen, "0x0dec"}, {kVen, "0x0ded"}, {kVen, "0x0dee"}, {kVen, "0x0def"},
    {kVen, "0x0df0"}, {kVen, "0x0df1"}, {kVen, "0x0df2"}, {kVen, "0x0df3"}, {kVen, "0x0df4"},
    {kVen, "0x0df5"}, {kVen, "0x0df6"}, {kVen, "0x0df7"}, {kVen, "0x0df8"}, {kVen, "0x0df9"},
    {kVen, "0x0dfa"}, {kVen, "0x0dfc"}, {kVen, "0x0f00"}, {kVen, "0x0f01"}, {kVen, "0x0f02"},
    {kVen, "0x1080"}, {kVen, "0x1081"}, {kVen, "0x1082"}, {kVen, "0x1084"}, {kVen, "0x1086"},
    {kVen, "0x1087"}, {kVen, "0x1088"}, {kVen, "0x1089"}, {kVen, "0x108b"}, {kVen, "0x1091"},
    {kVen, "0x1096"}, {kVen, "0x109a"}, {kVen, "0x109b"}, {kVen, "0x1040"}, {kVen, "0x1042"},
    {kVen, "0x1048"}, {kVen, "0x1049"}, {kVen, "0x104a"}, {kVen, "0x104b"}, {kVen, "0x104c"},
    {kVen, "0x1050"}, {kVen, "0x1051"}, {kVen, "0x1052"}, {kVen, "0x1054"}, {kVen, "0x1055"},
    {kVen, "0x1056"}, {kVen, "0x1057"}, {kVen, "0x1058"}, {kVen, "0x1059"}, {kVen, "0x105a"},
    {kVen, "0x105b"}, {kVen, "0x107c"}, {kVen, "0x107d"}, {kVen, "0x1140"},
};
constexpr GpuId kKepler[] = {
    {kVen, "0x1180"}, {kVen, "0x1183"}, {kVen, "0x1184"}, {kVen, "0x1185"}, {kVen, "0x1186"},
    {kVen, "0x1187"}, {kVen, "0x1188"}, {kVen, "0x1189"}, {kVen, "0x118e"}, {kVen, "0x118f"},
    {kVen, "0x1198"}, {kVen, "0x1199"}, {kVen, "0x119a"}, {kVen, "0x119d"}, {kVen, "0x119e"},
    {kVen, "0x119f"}, {kVen, "0x11a0"}, {kVen, "0x11a1"}, {kVen, "0x11a2"}, {kVen, "0x11a3"},
    {kVen, "0x11a7"}, {kVen, "0x11a9"}, {kVen, "0x11b4"}, {kVen, "0x11b6"}, {kVen, "0x11b7"},
    {kVen, "0x11b8"}, {kVen, "0x11ba"}, {kVen, "0x11bc"}, {kVen, "0x11bd"}, {kVen, "0x11be"},
    {kVen, "0x11bf"}, {kVen, "0x11c0"}, {kVen, "0x11c2"}, {kVen, "0x11c6"}, {kVen, "0x11e0"},
    {kVen, "0x11e1"}, {kVen, "0x11e2"}, {kVen, "0x11fa"}, {kVen, "0x11fc"}, {kVen, "0x0fc0"},
    {kVen, "0x0fc1"}, {kVen, "0x0fc2"}, {kVen, "0x0fc6"}, {kVen, "0x0fc8"}, {kVen, "0x0fcd"},
    {kVen, "0x0fd1"}, {kVen, "0x0fd2"}, {kVen, "0x0fd3"}, {kVen, "0x0fd4"}, {kVen, "0x0fd5"},
    {kVen, "0x0fd8"}, {kVen, "0x0fd9"}, {kVen, "0x0fdf"}, {kVen, "0x0fe0"}, {kVen, "0x0fe1"},
    {kVen, "0x0fe3"}, {kVen, "0x0fe4"}, {kVen, "0x0fe9"}, {kVen, "0x0fea"}, {kVen, "0x0fee"},
    {kVen, "0x0ff2"}, {kVen, "0x0ff3"}, {kVen, "0x0ff6"}, {kVen, "0x0ff9"}, {kVen, "0x0ffa"},
    {kVen, "0x0ffb"}, {kVen, "0x0ffc"}, {kVen, "0x0ffd"}, {kVen, "0x0ffe"}, {kVen, "0x0fff"},
    {kVen, "0x1001"}, {kVen, "0x1003"}, {kVen, "0x1004"}, {kVen, "0x1005"}, {kVen, "0x1007"},
    {kVen, "0x100a"}, {kVen, "0x100c"}, {kVen, "0x101f"}, {kVen, "0x1020"}, {kVen, "0x1021"},
    {kVen, "0x1022"}, {kVen, "0x1023"}, {kVen, "0x1024"}, {kVen, "0x1026"}, {kVen, "0x1028"},
    {kVen, "0x102d"}, {kVen, "0x103c"}, {kVen, "0x1280"}, {kVen, "0x1281"}, {kVen, "0x1282"},
    {kVen, "0x1284"}, {kVen, "0x1286"}, {kVen, "0x1287"}, {kVen, "0x1288"}, {kVen, "0x1289"},
    {kVen, "0x128b"}, {kVen, "0x1290"}, {kVen, "0x1291"}, {kVen, "0x1292"}, {kVen, "0x1293"},
    {kVen, "0x1294"}, {kVen, "0x1295"}, {kVen, "0x1296"}, {kVen, "0x1298"}, {kVen, "0x1299"},
    {kVen, "0x129a"}, {kVen, "0x12b9"}, {kVen, "0x12ba"},
};
constexpr GpuId kMaxwell[] = {
    {kVen, "0x1380"}, {kVen, "0x1381"}, {kVen, "0x1382"}, {kVen, "0x13b9"}, {kVen, "0x13ba"},
    {kVen, "0x13bc"}, {kVen, "0x13c0"}, {kVen, "0x13c2"}, {kVen, "0x139d"}, {kVen, "0x13f0"},
    {kVen, "0x13f1"}, {kVen, "0x1401"}, {kVen, "0x1402"}, {kVen, "0x1406"}, {kVen, "0x1407"},
    {kVen, "0x1430"}, {kVen, "0x17c2"}, {kVen, "0x17c8"}, {kVen, "0x17f0"}, {kVen, "0x17f1"},
};
constexpr GpuId kPascal[] = {
    {kVen, "0x15f0"}, {kVen, "0x1b00"}, {kVen, "0x1b02"}, {kVen, "0x1b06"}, {kVen, "0x1b30"},
    {kVen, "0x1b80"}, {kVen, "0x1b81"}, {kVen, "0x1b82"}, {kVen, "0x1b83"}, {kVen, "0x1b84"},
    {kVen, "0x1b87"}, {kVen, "0x1bb0"}, {kVen, "0x1bb1"}, {kVen, "0x1bb6"}, {kVen, "0x1bb8"},
    {kVen, "0x1bc7"}, {kVen, "0x1c02"}, {kVen, "0x1c03"}, {kVen, "0x1c04"}, {kVen, "0x1c06"},
    {kVen, "0x1c07"}, {kVen, "0x1c09"}, {kVen, "0x1c30"}, {kVen, "0x1c31"}, {kVen, "0x1c81"},
    {kVen, "0x1c82"}, {kVen, "0x1c83"}, {kVen, "0x1cb1"}, {kVen, "0x1cb2"}, {kVen, "0x1cb3"},
    {kVen, "0x1cb6"}, {kVen, "0x1d01"}, {kVen, "0x1d02"},
};
constexpr GpuId kTuring[] = {
    {kVen, "0x1e02"}, {kVen, "0x1e04"}, {kVen, "0x1e07"}, {kVen, "0x1e09"}, {kVen, "0x1e30"},
    {kVen, "0x1e78"}, {kVen, "0x1e81"}, {kVen, "0x1e82"}, {kVen, "0x1e84"}, {kVen, "0x1e87"},
    {kVen, "0x1e89"}, {kVen, "0x1eb0"}, {kVen, "0x1eb1"}, {kVen, "0x1ec2"}, {kVen, "0x1ec7"},
    {kVen, "0x1f02"}, {kVen, "0x1f06"}, {kVen, "0x1f07"}, {kVen, "0x1f08"}, {kVen, "0x1f0b"},
    {kVen, "0x1f36"}, {kVen, "0x1f42"}, {kVen, "0x1f47"}, {kVen, "0x1f0a"}, {kVen, "0x1f82"},
    {kVen, "0x1fb0"}, {kVen, "0x1fb1"}, {kVen, "0x1fb2"}, {kVen, "0x2182"}, {kVen, "0x2184"},
    {kVen, "0x2187"}, {kVen, "0x2188"}, {kVen, "0x2189"}, {kVen, "0x21c4"},
};
constexpr GpuId kAmpere[] = {
    {kVen, "0x20b0"}, {kVen, "0x20b2"}, {kVen, "0x20b3"}, {kVen, "0x20b5"}, {kVen, "0x20b6"},
    {kVen, "0x20b7"}, {kVen, "0x20f1"}, {kVen, "0x2204"}, {kVen, "0x2206"}, {kVen, "0x2208"},
    {kVen, "0x220d"}, {kVen, "0x2216"}, {kVen, "0x2230"}, {kVen, "0x2231"}, {kVen, "0x2235"},
    {kVen, "0x2236"}, {kVen, "0x2237"}, {kVen, "0x2482"}, {kVen, "0x2484"}, {kVen, "0x2486"},
    {kVen, "0x2488"}, {kVen, "0x2489"}, {kVen, "0x248a"}, {kVen, "0x24b0"}, {kVen, "0x2503"},
    {kVen, "0x2504"}, {kVen, "0x2531"}, {kVen, "0x25b6"},
};

constexpr GpuCodenameRecord kRecords[] = {
    {"Curie", kCurie},
    {"Tesla", kTesla},
    {"Fermi", kFermi},
    {"Kepler", kKepler},
    {"Maxwell", kMaxwell},
    {"Pascal", kPascal},
    {"Turing", kTuring},
    {"Ampere", kAmpere},
};
// clang-format on

}  // namespace

const std::span<const GpuCodenameRecord> nvidia{kRecords};

}  // namespace corvane::gpu_tables
