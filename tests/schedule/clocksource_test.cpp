// SPDX-License-Identifier: GPL-3.0-or-later
#include "schedule/clocksource.h"

#include <gtest/gtest.h>

#include <string>

namespace lumivo {
namespace {

using K = TClockSource::Kind;

// Each row is parsed, compared field by field, formatted back and described. The rows fix the port
// that a missing port turns into (JMRI 12080, Rocrail 8051, MRclock 2000, MQTT 1883). Formatting
// must give back the row's text unchanged, so a port equal to that default is left out again,
// while any other port is written.
TEST(ClockSource, EverySourceWithAndWithoutPort)
{
    struct Row {
        const char* text;
        TClockSource source;
        const char* description;
    };
    const Row rows[] = {
        {"intern", {K::Intern, "", 0, ""}, "intern"},
        {"jmri://127.0.0.1", {K::Jmri, "127.0.0.1", 12080, ""}, "JMRI 127.0.0.1"},
        {"jmri://anlage-pc:12090", {K::Jmri, "anlage-pc", 12090, ""}, "JMRI anlage-pc:12090"},
        {"rocrail://localhost", {K::Rocrail, "localhost", 8051, ""}, "Rocrail localhost"},
        {"rocrail://rocrail.local:8052", {K::Rocrail, "rocrail.local", 8052, ""}, "Rocrail rocrail.local:8052"},
        {"mrclock", {K::Mrclock, "", 2000, ""}, "MRclock"},
        {"mrclock:2001", {K::Mrclock, "", 2001, ""}, "MRclock Port 2001"},
        {"mqtt://broker/anlage/uhr", {K::Mqtt, "broker", 1883, "anlage/uhr"}, "MQTT broker/anlage/uhr"},
        {"mqtt://127.0.0.1:1884/rocrail/service/clock", {K::Mqtt, "127.0.0.1", 1884, "rocrail/service/clock"},
         "MQTT 127.0.0.1:1884/rocrail/service/clock"},
    };
    for (const Row& row : rows) {
        std::string error;
        const auto source = ParseClockSource(row.text, error);
        // ASSERT ends the test at the first text that does not parse and shows the parser's
        // message, because the dereferences below need a value.
        ASSERT_TRUE(source) << row.text << ": " << error;
        EXPECT_EQ(*source, row.source) << row.text;
        EXPECT_EQ(FormatClockSource(*source), row.text);
        EXPECT_EQ(DescribeClockSource(*source), row.description);
    }
}

// Every row must fail, but the check looks only for a fragment of the message. A scheme that is
// unknown or miswritten gets the fallback list ("Intern" fails on case, and "jmri:" lacks the
// slashes). Empty hosts or ports, ports above 65535, blanks and a user part all fall under "kein
// Rechner".
TEST(ClockSource, WhatIsNoSourceIsNamedInGerman)
{
    struct Row {
        const char* text;
        const char* error;
    };
    const Row rows[] = {
        {"", "erwartet wird intern"},
        {"Intern", "erwartet wird intern"},
        {"jmri:127.0.0.1", "erwartet wird intern"},
        {"http://127.0.0.1", "erwartet wird intern"},
        {"jmri://", "kein Rechner"},
        {"jmri://127.0.0.1:", "kein Rechner"},
        {"jmri://127.0.0.1:65536", "kein Rechner"},
        {"rocrail://anlage:80a", "kein Rechner"},
        {"rocrail://an lage", "kein Rechner"},
        {"rocrail://user@anlage", "kein Rechner"},
        {"mrclock:", "der Port"},
        {"mrclock:0", "der Port"},
        {"mrclockx", "der Port"},
        {"mqtt://broker", "das Topic fehlt"},
        {"mqtt://broker/", "das Topic fehlt"},
        {"mqtt://broker/anlage/#", "weder + noch #"},
        {"mqtt://:1883/uhr", "kein Rechner"},
    };
    for (const Row& row : rows) {
        std::string error;
        EXPECT_FALSE(ParseClockSource(row.text, error)) << row.text;
        EXPECT_NE(error.find(row.error), std::string::npos) << row.text << ": " << error;
        // rfind with start 0 can only match at position 0, so this checks that every message
        // begins with the prefix.
        EXPECT_EQ(error.rfind("Modelluhr „", 0), 0u) << error;
    }
}

}  // namespace
}  // namespace lumivo
