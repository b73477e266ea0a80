// SPDX-License-Identifier: GPL-3.0-or-later
#include "lumivo_plugin.h"
#include "outputs/common/statusreport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

namespace lumivo::output {
namespace {

struct ReportRow {
    const char* name;
    OutputStatus status;
    std::vector<std::string> problems;
    StatusReport expected;
};

void PrintTo(const ReportRow& row, std::ostream* os) { *os << row.name; }

class StatusReportTest : public ::testing::TestWithParam<ReportRow> {};

TEST_P(StatusReportTest, LevelAndTextFollowTheSenderAndTheSettings)
{
    // ReportFor takes the sender's status and the settings problems together and gives one level
    // and one text.
    EXPECT_EQ(ReportFor(GetParam().status, GetParam().problems), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, StatusReportTest,
    ::testing::Values(
        ReportRow{"Idle", {OutputStatus::State::Idle, "Wird gestartet..."}, {},
                  {LUMIVO_STATUS_WAITING, "wartet auf den Start der Ausgabe"}},
        ReportRow{"Working", {OutputStatus::State::Working, "Sendet an 127.0.0.1:6454."}, {},
                  {LUMIVO_STATUS_RUNNING, "läuft: Sendet an 127.0.0.1:6454."}},
        ReportRow{"FailedOnItsOwn", {OutputStatus::State::Failed, "kein Gerät"}, {},
                  {LUMIVO_STATUS_ERROR, "Fehler: kein Gerät"}},
        ReportRow{"WaitingForOlad", {OutputStatus::State::Failed, "nicht erreichbar", "olad (127.0.0.1:9010)"}, {},
                  {LUMIVO_STATUS_WAITING, "wartet auf olad (127.0.0.1:9010): nicht erreichbar"}},
        ReportRow{"BadSettingsWhileWorking", {OutputStatus::State::Working, "sendet"}, {"„universe=99999“"},
                  {LUMIVO_STATUS_ERROR, "Fehler: „universe=99999“ Ausgabe: läuft: sendet"}}),
    [](const ::testing::TestParamInfo<ReportRow>& info) { return std::string(info.param.name); });

TEST(CopyStatus, CutsAtACharacterAndAlwaysTerminates)
{
    const StatusReport report{LUMIVO_STATUS_RUNNING, "läuft"};  // l, ä (2 bytes), u, f, t
    char buffer[8];
    // Filled with 'x' first, so a missing terminator would show up in the string comparisons.
    std::memset(buffer, 'x', sizeof buffer);
    // The size counts the terminator: 3 bytes leave room for 2 characters' bytes, "l" plus one
    // byte of the 2-byte ä, and the ä is not split, so only "l" remains.
    EXPECT_EQ(CopyStatus(report, buffer, 3), LUMIVO_STATUS_RUNNING);
    EXPECT_STREQ(buffer, "l");  // "l" and half an ä would fit: the ä goes whole
    EXPECT_EQ(CopyStatus(report, buffer, 4), LUMIVO_STATUS_RUNNING);
    EXPECT_STREQ(buffer, "lä");
    // A size of 1 holds only the terminator.
    EXPECT_EQ(CopyStatus(report, buffer, 1), LUMIVO_STATUS_RUNNING);
    EXPECT_STREQ(buffer, "");
    EXPECT_EQ(CopyStatus(report, buffer, sizeof buffer), LUMIVO_STATUS_RUNNING);
    EXPECT_STREQ(buffer, "läuft");
    // With no buffer and size 0, nothing is written and the level is still returned.
    EXPECT_EQ(CopyStatus({LUMIVO_STATUS_ERROR, "x"}, nullptr, 0), LUMIVO_STATUS_ERROR);
}

}  // namespace
}  // namespace lumivo::output
