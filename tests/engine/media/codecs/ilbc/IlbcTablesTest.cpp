// The iLBC core's tables: the committed data files are exactly what
// tools/gen-ilbc-tables writes from the reference tables, and the tables
// that RFC 3951 prints in its description (sections 3 and 4) have the sizes
// and values printed there; the windows follow the RFC's formulas.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/media/codecs/ilbc/IlbcTables.h"
#include "tests/support/RunTool.h"

namespace kiv::ilbc {
namespace {

using kiv::test::FindProgram;
using kiv::test::RunTool;

const std::string kSource = KIV_SOURCE_DIR;
const std::string kReference = KIV_ILBC_REFERENCE_DIR;

TEST(IlbcTablesTest, DataFilesAreWhatTheScriptWrites) {
    const std::string json = kReference + "/tables.json";
    if (!std::filesystem::exists(json)) GTEST_SKIP() << "no reference tables at " << json;
    const std::string python = FindProgram("python3");
    ASSERT_FALSE(python.empty());
    const auto result = RunTool({python, kSource + "/tools/gen-ilbc-tables", "--check", json,
                                 kSource + "/engine/media/codecs/ilbc/data"});
    ASSERT_TRUE(result.started);
    EXPECT_EQ(result.exit_code, 0) << result.output;
}

// The description part of the RFC (before its appendix), without the page
// headers and footers that interrupt its tables.
std::string RfcDescription() {
    std::ifstream in(kReference + "/rfc3951.txt");
    std::string text, line;
    while (std::getline(in, line)) {
        if (line.rfind("APPENDIX A", 0) == 0) break;
        if (line.rfind("Andersen, et al.", 0) == 0 || line.rfind("RFC 3951", 0) == 0) continue;
        text += line + "\n";
    }
    return text;
}

// The numbers between the braces that follow `name` in the text.
std::vector<double> RfcTable(const std::string& text, const std::string& name) {
    const size_t at = text.find(name);
    if (at == std::string::npos) return {};
    const size_t open = text.find('{', at);
    const size_t close = text.find('}', open);
    std::string body = text.substr(open + 1, close - open - 1);
    for (char& c : body) {
        if (c == ',') c = ' ';
    }
    std::istringstream numbers(body);
    std::vector<double> values;
    double v;
    while (numbers >> v) values.push_back(v);
    return values;
}

void ExpectTable(const std::vector<double>& rfc, const float* ours, size_t size) {
    ASSERT_EQ(rfc.size(), size);
    for (size_t i = 0; i < size; ++i) EXPECT_NEAR(ours[i], rfc[i], 1e-6) << "entry " << i;
}

TEST(IlbcTablesTest, TablesPrintedInTheRfcMatchInSizeAndValue) {
    if (!std::filesystem::exists(kReference + "/rfc3951.txt")) GTEST_SKIP() << "no RFC text";
    const std::string text = RfcDescription();
    ASSERT_FALSE(text.empty());
    {
        SCOPED_TRACE("lsfmeanTbl");
        ExpectTable(RfcTable(text, "lsfmeanTbl[LPC_FILTERORDER] ="), tables::kLsfMean, kOrder);
    }
    {
        SCOPED_TRACE("state_frgqTbl");
        ExpectTable(RfcTable(text, "state_frgqTbl[64] ="), tables::kStateScale, 64);
    }
    {
        SCOPED_TRACE("state_sq3Tbl");
        ExpectTable(RfcTable(text, "state_sq3Tbl[8] ="), tables::kStateLevels, 8);
    }
    {
        SCOPED_TRACE("gain_sq5Tbl");
        ExpectTable(RfcTable(text, "gain_sq5Tbl[32]="), tables::kGainSq5, 32);
    }
    {
        SCOPED_TRACE("gain_sq4Tbl");
        ExpectTable(RfcTable(text, "gain_sq4Tbl[16]="), tables::kGainSq4, 16);
    }
    {
        SCOPED_TRACE("gain_sq3Tbl");
        ExpectTable(RfcTable(text, "gain_sq3Tbl[8]="), tables::kGainSq3, 8);
    }
    {
        // Section 3.6.3.2 prints the taps last first; the convolution of its
        // formula runs over them in the order the core keeps.
        SCOPED_TRACE("cbfiltersTbl");
        std::vector<double> taps = RfcTable(text, "cbfiltersTbl[CB_FILTERLEN]=");
        std::reverse(taps.begin(), taps.end());
        ExpectTable(taps, tables::kCbExpansion, 8);
    }
    for (int phase = 0; phase < 4; ++phase) {
        SCOPED_TRACE(testing::Message() << "upsFilter" << phase + 1);
        ExpectTable(RfcTable(text, "upsFilter" + std::to_string(phase + 1) + "[7]="),
                    tables::kEnhPolyphase[phase], 7);
    }
    {
        SCOPED_TRACE("size_lsfCbTbl");
        const std::vector<double> sizes = RfcTable(text, "size_lsfCbTbl[LSF_NSPLIT] =");
        ASSERT_EQ(sizes.size(), 3u);
        for (int s = 0; s < 3; ++s) EXPECT_EQ(tables::kLsfCbSizes[s], sizes[s]);
        EXPECT_EQ(tables::kLsfCbDims[0] + tables::kLsfCbDims[1] + tables::kLsfCbDims[2], kOrder);
    }
    // The 0.9 the RFC recommends as the bandwidth expansion is rounded to the
    // 0.9025 of its tables; the weighting filter's 0.4222 is printed as is.
    EXPECT_NE(text.find("LPC_CHIRP_WEIGHTDENUM = 0.4222"), std::string::npos);
    EXPECT_FLOAT_EQ(tables::kChirpWeighting, 0.4222f);
    EXPECT_FLOAT_EQ(tables::kCbMaxGain, 1.3f);
}

TEST(IlbcTablesTest, WindowsFollowTheRfcFormulas) {
    const double pi = 3.14159265358979323846;
    for (int i = 0; i < kWindowLen; ++i) {
        const int k = i < 120 ? i : kWindowLen - 1 - i;
        EXPECT_NEAR(tables::kLpcWindow[i], 0.5 * (1.0 - std::cos(2 * pi * (k + 1) / 241)), 5e-5)
            << i;
        const double asym =
            i < 220 ? std::pow(std::sin(pi * (i + 1) / 441), 2) : std::cos((i - 220) * pi / 40);
        EXPECT_NEAR(tables::kLpcAsymWindow[i], asym, 5e-5) << i;
    }
    EXPECT_NEAR(tables::kLpcLagWindow[0], 1.0001, 1e-7);
    for (int i = 1; i <= kOrder; ++i) {
        const double x = 2 * pi * 60.0 * i / 8000.0;
        EXPECT_NEAR(tables::kLpcLagWindow[i], std::exp(-0.5 * x * x), 1e-6) << i;
    }
    for (int n = -3; n <= 3; ++n) {
        EXPECT_NEAR(tables::kEnhPssqWeights[n + 3], 0.5 * (1 - std::cos(2 * pi * (n + 4) / 8)),
                    1e-6);
    }
}

}  // namespace
}  // namespace kiv::ilbc
