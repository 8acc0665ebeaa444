// AMD GPU codenames by PCI vendor and device ID, in table order.
#include "enrich/gpu_codename.h"

namespace corvane::gpu_tables {
namespace {

// clang-format off
constexpr std::string_view kVen = "0x1002";

constexpr GpuId kTahiti[] = {
    {kVen, "0x6780"}, {kVen, "0x6784"}, {kVen, "0x6788"}, {kVen, "0x678a"}, {kVen, "0x6790"},
    {kVen, "0x6791"}, {kVen, "0x6792"}, {kVen, "0x6798"}, {kVen, "0x6799"}, {kVen, "0x679a"},
    {kVen, "0x679b"}, {kVen, "0x679e"}, {kVen, "0x679f"},
};
constexpr GpuId kPitcairn[] = {
    {kVen, "0x6800"}, {kVen, "0x6801"}, {kVen, "0x6802"}, {kVen, "0x6806"}, {kVen, "0x6808"},
    {kVen, "0x6809"}, {kVen, "0x6810"}, {kVen, "0x6811"}, {kVen, "0x6816"}, {kVen, "0x6817"},
    {kVen, "0x6818"}, {kVen, "0x6819"},
};
constexpr GpuId kOland[] = {
    {kVen, "0x6600"}, {kVen, "0x6601"}, {kVen, "0x6602"}, {kVen, "0x6603"}, {kVen, "0x6604"},
    {kVen, "0x6605"}, {kVen, "0x6606"}, {kVen, "0x6607"}, {kVen, "0x6608"}, {kVen, "0x6610"},
    {kVen, "0x6611"}, {kVen, "0x6613"}, {kVen, "0x6617"}, {kVen, "0x6620"}, {kVen, "0x6621"},
    {kVen, "0x6623"}, {kVen, "0x6631"},
};
constexpr GpuId kVerde[] = {
    {kVen, "0x6820"}, {kVen, "0x6821"}, {kVen, "0x6822"}, {kVen, "0x6823"}, {kVen, "0x6824"},
    {kVen, "0x6825"}, {kVen, "0x6826"}, {kVen, "0x6827"}, {kVen, "0x6828"}, {kVen, "0x6829"},
    {kVen, "0x682a"}, {kVen, "0x682b"}, {kVen, "0x682c"}, {kVen, "0x682d"}, {kVen, "0x682f"},
    {kVen, "0x6830"}, {kVen, "0x6831"}, {kVen, "0x6835"}, {kVen, "0x6837"}, {kVen, "0x6838"},
    {kVen, "0x6839"}, {kVen, "0x683b"}, {kVen, "0x683d"}, {kVen, "0x683f"},
};
constexpr GpuId kHainan[] = {
    {kVen, "0x6660"}, {kVen, "0x6663"}, {kVen, "0x6664"}, {kVen, "0x6665"}, {kVen, "0x6667"},
    {kVen, "0x666f"},
};
constexpr GpuId kKaveri[] = {
    {kVen, "0x1304"}, {kVen, "0x1305"}, {kVen, "0x1306"}, {kVen, "0x1307"}, {kVen, "0x1309"},
    {kVen, "0x130a"}, {kVen, "0x130b"}, {kVen, "0x130c"}, {kVen, "0x130d"}, {kVen, "0x130e"},
    {kVen, "0x130f"}, {kVen, "0x1310"}, {kVen, "0x1311"}, {kVen, "0x1312"}, {kVen, "0x1313"},
    {kVen, "0x1315"}, {kVen, "0x1316"}, {kVen, "0x1317"}, {kVen, "0x1318"}, {kVen, "0x131b"},
    {kVen, "0x131c"}, {kVen, "0x131d"},
};
constexpr GpuId kBonaire[] = {
    {kVen, "0x6640"}, {kVen, "0x6641"}, {kVen, "0x6646"}, {kVen, "0x6647"}, {kVen, "0x6649"},
    {kVen, "0x6650"}, {kVen, "0x6651"}, {kVen, "0x6658"}, {kVen, "0x665c"}, {kVen, "0x665d"},
    {kVen, "0x665f"},
};
constexpr GpuId kHawaii[] = {
    {kVen, "0x67a0"}, {kVen, "0x67a1"}, {kVen, "0x67a2"}, {kVen, "0x67a8"}, {kVen, "0x67a9"},
    {kVen, "0x67aa"}, {kVen, "0x67b0"}, {kVen, "0x67b1"}, {kVen, "0x67b8"}, {kVen, "0x67b9"},
    {kVen, "0x67ba"}, {kVen, "0x67be"},
};
constexpr GpuId kKabini[] = {
    {kVen, "0x9830"}, {kVen, "0x9831"}, {kVen, "0x9832"}, {kVen, "0x9833"}, {kVen, "0x9834"},
    {kVen, "0x9835"}, {kVen, "0x9836"}, {kVen, "0x9837"}, {kVen, "0x9838"}, {kVen, "0x9839"},
    {kVen, "0x983a"}, {kVen, "0x983b"}, {kVen, "0x983c"}, {kVen, "0x983d"}, {kVen, "0x983e"},
    {kVen, "0x983f"},
};
constexpr GpuId kMullins[] = {
    {kVen, "0x9850"}, {kVen, "0x9851"}, {kVen, "0x9852"}, {kVen, "0x9853"}, {kVen, "0x9854"},
    {kVen, "0x9855"}, {kVen, "0x9856"}, {kVen, "0x9857"}, {kVen, "0x9858"}, {kVen, "0x9859"},
    {kVen, "0x985a"}, {kVen, "0x985b"}, {kVen, "0x985c"}, {kVen, "0x985d"}, {kVen, "0x985e"},
    {kVen, "0x985f"},
};
constexpr GpuId kTopaz[] = {
    {kVen, "0x6900"}, {kVen, "0x6901"}, {kVen, "0x6902"}, {kVen, "0x6903"}, {kVen, "0x6907"},
};
constexpr GpuId kTonga[] = {
    {kVen, "0x6920"}, {kVen, "0x6921"}, {kVen, "0x6928"}, {kVen, "0x6929"}, {kVen, "0x692b"},
    {kVen, "0x692f"}, {kVen, "0x6930"}, {kVen, "0x6938"}, {kVen, "0x6939"},
};
constexpr GpuId kFiji[] = {
    {kVen, "0x7300"}, {kVen, "0x730f"},
};
constexpr GpuId kCarrizo[] = {
    {kVen, "0x9870"}, {kVen, "0x9874"}, {kVen, "0x9875"}, {kVen, "0x9876"}, {kVen, "0x9877"},
};
constexpr GpuId kStoney[] = {
    {kVen, "0x98e4"},
};
constexpr GpuId kPolaris11[] = {
    {kVen, "0x67e0"}, {kVen, "0x67e3"}, {kVen, "0x67e8"}, {kVen, "0x67eb"}, {kVen, "0x67ef"},
    {kVen, "0x67ff"}, {kVen, "0x67e1"}, {kVen, "0x67e7"}, {kVen, "0x67e9"},
};
constexpr GpuId kPolaris10[] = {
    {kVen, "0x67c0"}, {kVen, "0x67c1"}, {kVen, "0x67c2"}, {kVen, "0x67c4"}, {kVen, "0x67c7"},
    {kVen, "0x67d0"}, {kVen, "0x67df"}, {kVen, "0x67c8"}, {kVen, "0x67c9"}, {kVen, "0x67ca"},
    {kVen, "0x67cc"}, {kVen, "0x67cf"}, {kVen, "0x6fdf"},
};
constexpr GpuId kPolaris12[] = {
    {kVen, "0x6980"}, {kVen, "0x6981"}, {kVen, "0x6985"}, {kVen, "0x6986"}, {kVen, "0x6987"},
    {kVen, "0x6995"}, {kVen, "0x6997"}, {kVen, "0x699f"},
};
constexpr GpuId kVegam[] = {
    {kVen, "0x694c"}, {kVen, "0x694e"}, {kVen, "0x694f"},
};
constexpr GpuId kVega10[] = {
    {kVen, "0x6860"}, {kVen, "0x6861"}, {kVen, "0x6862"}, {kVen, "0x6863"}, {kVen, "0x6864"},
    {kVen, "0x6867"}, {kVen, "0x6868"}, {kVen, "0x6869"}, {kVen, "0x686a"}, {kVen, "0x686b"},
    {kVen, "0x686c"}, {kVen, "0x686d"}, {kVen, "0x686e"}, {kVen, "0x686f"}, {kVen, "0x687f"},
};
constexpr GpuId kVega12[] = {
    {kVen, "0x69a0"}, {kVen, "0x69a1"}, {kVen, "0x69a2"}, {kVen, "0x69a3"}, {kVen, "0x69af"},
};
constexpr GpuId kVega20[] = {
    {kVen, "0x66a0"}, {kVen, "0x66a1"}, {kVen, "0x66a2"}, {kVen, "0x66a3"}, {kVen, "0x66a4"},
    {kVen, "0x66a7"}, {kVen, "0x66af"},
};
constexpr GpuId kRaven[] = {
    {kVen, "0x15dd"}, {kVen, "0x15d8"},
};
constexpr GpuId kArcturus[] = {
    {kVen, "0x738c"}, {kVen, "0x7388"}, {kVen, "0x738e"}, {kVen, "0x7390"},
};
constexpr GpuId kNavi10[] = {
    {kVen, "0x7310"}, {kVen, "0x7312"}, {kVen, "0x7318"}, {kVen, "0x7319"}, {kVen, "0x731a"},
    {kVen, "0x731b"}, {kVen, "0x731e"}, {kVen, "0x731f"},
};
constexpr GpuId kNavi14[] = {
    {kVen, "0x7340"}, {kVen, "0x7341"}, {kVen, "0x7347"}, {kVen, "0x734f"},
};
constexpr GpuId kRenoir[] = {
    {kVen, "0x15e7"}, {kVen, "0x1636"}, {kVen, "0x1638"}, {kVen, "0x164c"},
};
constexpr GpuId kNavi12[] = {
    {kVen, "0x7360"}, {kVen, "0x7362"},
};
constexpr GpuId kSiennaCichlid[] = {
    {kVen, "0x73a0"}, {kVen, "0x73a1"}, {kVen, "0x73a2"}, {kVen, "0x73a3"}, {kVen, "0x73a5"},
    {kVen, "0x73a8"}, {kVen, "0x73a9"}, {kVen, "0x73ab"}, {kVen, "0x73ac"}, {kVen, "0x73ad"},
    {kVen, "0x73ae"}, {kVen, "0x73af"}, {kVen, "0x73bf"},
};
constexpr GpuId kVangogh[] = {
    {kVen, "0x163f"},
};
constexpr GpuId kYellowCarp[] = {
    {kVen, "0x164d"}, {kVen, "0x1681"},
};
constexpr GpuId kNavyFlounder[] = {
    {kVen, "0x73c0"}, {kVen, "0x73c1"}, {kVen, "0x73c3"}, {kVen, "0x73da"}, {kVen, "0x73db"},
    {kVen, "0x73dc"}, {kVen, "0x73dd"}, {kVen, "0x73de"}, {kVen, "0x73df"},
};
constexpr GpuId kDimgreyCavefish[] = {
    {kVen, "0x73e0"}, {kVen, "0x73e1"}, {kVen, "0x73e2"}, {kVen, "0x73e3"}, {kVen, "0x73e8"},
    {kVen, "0x73e9"}, {kVen, "0x73ea"}, {kVen, "0x73eb"}, {kVen, "0x73ec"}, {kVen, "0x73ed"},
    {kVen, "0x73ef"}, {kVen, "0x73ff"},
};
constexpr GpuId kAldebaran[] = {
    {kVen, "0x7408"}, {kVen, "0x740c"}, {kVen, "0x740f"}, {kVen, "0x7410"},
};
constexpr GpuId kCyanSkillfish[] = {
    {kVen, "0x13fe"},
};
constexpr GpuId kBeigeGoby[] = {
    {kVen, "0x7420"}, {kVen, "0x7421"}, {kVen, "0x7422"}, {kVen, "0x7423"}, {kVen, "0x743f"},
};

constexpr GpuCodenameRecord kRecords[] = {
    {"Tahiti", kTahiti},
    {"Pitcairn", kPitcairn},
    {"Oland", kOland},
    {"Verde", kVerde},
    {"Hainan", kHainan},
    {"Kaveri", kKaveri},
    {"Bonaire", kBonaire},
    {"Hawaii", kHawaii},
    {"Kabini", kKabini},
    {"Mullins", kMullins},
    {"Topaz", kTopaz},
    {"Tonga", kTonga},
    {"Fiji", kFiji},
    {"Carrizo", kCarrizo},
    {"Stoney", kStoney},
    {"Polaris 11", kPolaris11},
    {"Polaris 10", kPolaris10},
    {"Polaris 12", kPolaris12},
    {"Vegam", kVegam},
    {"Vega 10", kVega10},
    {"Vega 12", kVega12},
    {"Vega 20", kVega20},
    {"Raven", kRaven},
    {"Arcturus", kArcturus},
    {"Navi 10", kNavi10},
    {"Navi 14", kNavi14},
    {"Renoir", kRenoir},
    {"Navi 12", kNavi12},
    {"Sienna Cichlid", kSiennaCichlid},
    {"Vangogh", kVangogh},
    {"Yellow Carp", kYellowCarp},
    {"Navy Flounder", kNavyFlounder},
    {"Dimgrey Cavefish", kDimgreyCavefish},
    {"Aldebaran", kAldebaran},
    {"Cyan Skillfish", kCyanSkillfish},
    {"Beige Goby", kBeigeGoby},
};
// clang-format on

}  // namespace

const std::span<const GpuCodenameRecord> amd{kRecords};

}  // namespace corvane::gpu_tables
