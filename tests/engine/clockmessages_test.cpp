// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/clocksync/clockmessages.h"

#include "engine/player.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace lumivo {
namespace {

// Min and H are in milliseconds, so every expected reading below is a count of milliseconds since
// local midnight. For example, 06:30:15.250 is 6 * H + 30 * Min + 15250 = 23415250.
constexpr uint32_t Min = 60000;
constexpr uint32_t H = 60 * Min;
using Kind = TClockMessage::Kind;

// Berlin is passed as the zone function to ParseJmriMessage. It ignores the instant and always
// returns +3600 seconds, so these expectations do not depend on the zone of the machine running
// the tests.
int32_t Berlin(int64_t) { return 3600; }  // winter time, whatever the instant

// The size attribute must give the byte count of the body that follows the header. Tests call
// Header directly only when they want to declare a wrong size.
std::string Header(size_t size, const std::string& name = "clock")
{
    return "<xmlh><xml size=\"" + std::to_string(size) + "\" name=\"" + name + "\"/></xmlh>";
}

// Declares the body's true length, so a well-formed frame results. A body of "<clock/>" would be
// announced with size="8".
std::string Framed(const std::string& body, const std::string& name = "clock") { return Header(body.size(), name) + body; }

// ---- Well-formed messages -----------------------------------------------------------------

TEST(JmriMessage, TimeIsAnInstantShownInLocalTime)
{
    // The instant is written in the Berlin offset already, so the local time is taken as it
    // stands. Rate 4.0 is carried over, and state 2 means running.
    const auto m = ParseJmriMessage(
        R"({"type":"time","data":{"time":"2026-12-16T06:30:15.250+01:00","rate":4.0,"state":2}})", Berlin);
    ASSERT_EQ(m.kind, Kind::Reading) << m.reason;
    EXPECT_EQ(m.reading, (TClockReading{6 * H + 30 * Min + 15250, 4.0, true}));
    // The same instant written in UTC and in New York's offset.
    for (const char* time : {"2026-12-16T05:30:15.250Z", "2026-12-16T00:30:15.25-05:00", "2026-12-16T07:30:15.250+0200"}) {
        // Each string is the same instant. 05:30:15.250Z plus Berlin's 3600 s gives 06:30:15.250.
        // The other two strings also check a two-digit fraction, a negative offset, and an offset
        // written without a colon.
        const auto same = ParseJmriMessage(
            std::string(R"({"type":"time","data":{"time":")") + time + R"(","rate":4,"state":2}})", Berlin);
        ASSERT_EQ(same.kind, Kind::Reading) << time << ": " << same.reason;
        EXPECT_EQ(same.reading.time, 6 * H + 30 * Min + 15250) << time;
    }
    // State 4 gives a stopped reading, and a fractional rate below one is accepted.
    const auto stopped = ParseJmriMessage(
        R"({"type":"time","data":{"time":"2026-12-16T23:59:00+01:00","rate":0.25,"state":4}})", Berlin);
    ASSERT_EQ(stopped.kind, Kind::Reading) << stopped.reason;
    EXPECT_EQ(stopped.reading, (TClockReading{23 * H + 59 * Min, 0.25, false}));
    // Across midnight into the next local day.
    const auto next = ParseJmriMessage(
        R"({"type":"time","data":{"time":"2026-12-16T23:30:00Z","rate":1,"state":2}})", Berlin);
    // 23:30Z plus one hour is 00:30 on the next day. The time wraps modulo 24 h, giving 30 minutes
    // rather than 24.5 h.
    EXPECT_EQ(next.reading.time, 30 * Min);
}

// Without a zone function, ParseJmriMessage uses the offset of this computer's zone. Here that
// zone is the POSIX rule for CET with CEST in summer.
TEST(JmriMessage, LocalOffsetFollowsTheZoneOfThisComputer)
{
    // The previous TZ is kept and put back at the end of the test, so later tests see the original
    // zone. A variable that was absent is unset rather than set to an empty string.
    const char* old = std::getenv("TZ");
    const std::string saved = old ? old : "";
    setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
    // tzset makes the C library reread TZ; otherwise local-time conversion may still use the old
    // zone.
    tzset();
    int64_t winter = 0, summer = 0;
    // ParseIsoInstant yields milliseconds since the Unix epoch, while LocalUtcOffset takes
    // seconds. That is why both instants are divided by 1000 below.
    ASSERT_TRUE(ParseIsoInstant("2026-01-15T12:00:00Z", winter));
    ASSERT_TRUE(ParseIsoInstant("2026-07-15T12:00:00Z", summer));
    EXPECT_EQ(LocalUtcOffset(winter / 1000), 3600);
    EXPECT_EQ(LocalUtcOffset(summer / 1000), 7200);
    // No zone function is given, so the default is used: 12:00Z in July becomes 14:00 in summer
    // time.
    const auto m = ParseJmriMessage(R"({"type":"time","data":{"time":"2026-07-15T12:00:00Z","rate":1,"state":2}})");
    EXPECT_EQ(m.reading.time, 14 * H);
    if (old)
        setenv("TZ", saved.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}

TEST(JmriMessage, HelloPongAndOthers)
{
    // The heartbeat value from a hello is kept as an unsigned number. When it is absent it comes
    // out as 0.
    const auto hello = ParseJmriMessage(
        R"({"type":"hello","data":{"JMRI":"5.4","json":"5.0","heartbeat":13500,"railroad":"Anlage"}})");
    EXPECT_EQ(hello.kind, Kind::Hello);
    EXPECT_EQ(hello.heartbeat, 13500u);
    EXPECT_EQ(ParseJmriMessage(R"({"type":"hello","data":{}})").heartbeat, 0u);
    EXPECT_EQ(ParseJmriMessage(R"({"type":"pong"})").kind, Kind::Pong);
    // Message types other than hello, pong and time are ignored, not rejected.
    EXPECT_EQ(ParseJmriMessage(R"({"type":"power","data":{"state":2}})").kind, Kind::Ignored);
    int64_t ms = 0;
    // A fraction of one digit counts as tenths: ".5" is 500 ms, so the whole instant is 1500 ms.
    ASSERT_TRUE(ParseIsoInstant("1970-01-01T00:00:01.5Z", ms));
    EXPECT_EQ(ms, 1500);
    // A leap day is accepted. 1709164800000 ms is exactly 19782 days of 86400000 ms.
    ASSERT_TRUE(ParseIsoInstant("2024-02-29T00:00:00Z", ms));
    EXPECT_EQ(ms, 1709164800000);
}

TEST(RocrailClock, ElementsAndCommands)
{
    // Each row pairs a bare clock element with its reading; the divider becomes the rate. cmd
    // "freeze" stops the clock, while "go", "sync" or no cmd leave it running. Extra attributes
    // such as wday and time play no part.
    struct Row {
        const char* element;
        TClockReading reading;
    };
    // The rows also cover single quotes, attributes in any order, an explicit end tag, and an XML
    // declaration with newlines and tabs between attributes.
    const Row rows[] = {
        {R"(<clock divider="4" hour="12" minute="30" wday="3" time="1700000000" cmd="sync"/>)", {12 * H + 30 * Min, 4, true}},
        {R"(<clock hour='7' minute='5' divider='1' cmd='go'/>)", {7 * H + 5 * Min, 1, true}},
        {R"(<clock hour="23" minute="59" divider="10" cmd="freeze"></clock>)", {23 * H + 59 * Min, 10, false}},
        {"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<clock\n hour=\"0\"\tminute=\"0\" divider=\"2\"/>", {0, 2, true}},
    };
    for (const Row& row : rows) {
        const auto m = ParseRocrailClock(row.element);
        ASSERT_EQ(m.kind, Kind::Reading) << row.element << ": " << m.reason;
        EXPECT_EQ(m.reading, row.reading) << row.element;
    }
}

TEST(RocrailStream, FramesInAnyPiecesAndPassesOverOtherMessages)
{
    // The sync frame must give a running reading and the freeze frame a stopped one.
    const std::string clock1 = R"(<clock divider="4" hour="10" minute="0" cmd="sync"/>)";
    const std::string clock2 = R"(<clock divider="4" hour="10" minute="1" cmd="freeze"/>)";
    // A plan larger than any clock, with something that looks like a clock inside.
    const std::string plan = "<plan>" + std::string(200000, 'x') + R"(<clock hour="3" minute="3" divider="9"/></plan>)";
    // XML declarations sit between the frames, and the plan body contains an element that looks
    // like a clock. Exactly two readings are expected, so frames must be skipped by their declared
    // size rather than searched for "<clock".
    const std::string stream = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>" + Framed(clock1) + Framed(plan, "plan") +
                               "<?xml version=\"1.0\"?>" + Framed(clock2);
    // The stream is fed whole, byte by byte, in 7-byte pieces that cut headers mid-word, and in
    // 4096-byte pieces. A fresh TRocrailStream for each size keeps buffered bytes from leaking
    // between runs.
    for (size_t piece : {stream.size(), size_t{1}, size_t{7}, size_t{4096}}) {
        TRocrailStream rocrail;
        std::vector<TClockReading> readings;
        // substr cuts the last piece down to the bytes that remain.
        for (size_t at = 0; at < stream.size(); at += piece)
            for (const TClockMessage& m : rocrail.Feed(std::string_view(stream).substr(at, piece))) {
                ASSERT_NE(m.kind, Kind::Rejected) << m.reason;
                if (m.kind == Kind::Reading) readings.push_back(m.reading);
            }
        // The count must be two for every piece size. A frame read twice, or lost at a piece
        // boundary, changes this count.
        ASSERT_EQ(readings.size(), 2u) << "pieces of " << piece;
        EXPECT_EQ(readings[0], (TClockReading{10 * H, 4, true}));
        EXPECT_EQ(readings[1], (TClockReading{10 * H + Min, 4, false}));
    }
}

TEST(MrclockDatagram, LinesOfKeysAndValues)
{
    // The datagram has a leading "fastclock" line and then key=value lines ending in CRLF. Keys
    // the reading does not use, such as name and weekday, are passed over. 10:34:12 becomes
    // 38052000 ms.
    const auto m = ParseMrclockDatagram("fastclock\r\nversion=2\r\nname=FREMO\r\nclocktype=fastclock\r\nactive=yes\r\n"
                                        "speed=4.0\r\nclock=10:34:12\r\nweekday=Mo\r\n");
    ASSERT_EQ(m.kind, Kind::Reading) << m.reason;
    EXPECT_EQ(m.reading, (TClockReading{10 * H + 34 * Min + 12000, 4.0, true}));
    // Bare LF line ends and a missing final newline are accepted, and active=no stops the clock.
    const auto stopped = ParseMrclockDatagram("clock=06:00:00\nspeed=0.5\nactive=no");
    EXPECT_EQ(stopped.reading, (TClockReading{6 * H, 0.5, false}));
    // Without an active line the clock counts as running, and a time without seconds is accepted.
    const auto noactive = ParseMrclockDatagram("speed=12\nclock=23:59");
    EXPECT_EQ(noactive.reading, (TClockReading{23 * H + 59 * Min, 12, true}));
}

TEST(MqttClock, JsonOrARocrailElement)
{
    // An MQTT payload in JSON gives the time as a string, and running as a boolean.
    const auto json = ParseMqttClock(R"({"time":"07:15:30","rate":2.5,"running":true})");
    ASSERT_EQ(json.kind, Kind::Reading) << json.reason;
    EXPECT_EQ(json.reading, (TClockReading{7 * H + 15 * Min + 30000, 2.5, true}));
    const auto shortform = ParseMqttClock(R"({"time":"07:15","rate":0,"running":false})");
    EXPECT_EQ(shortform.reading, (TClockReading{7 * H + 15 * Min, 0, false}));
    // A payload that starts with whitespace and then '<' is read as a Rocrail clock element, with
    // divider as the rate.
    const auto rocrail = ParseMqttClock(R"( <clock divider="6" hour="8" minute="9" cmd="go"/>)");
    EXPECT_EQ(rocrail.reading, (TClockReading{8 * H + 9 * Min, 6, true}));
}

// ---- Malformed messages: each rejected with its reason, the clock unharmed ----------------

struct Malformed {
    // The name becomes the test's name, both through PrintTo and through the name lambda of the
    // instantiation.
    const char* name;
    // Returns every message the parser produced, because a stream can yield several from one
    // input.
    std::function<std::vector<TClockMessage>()> parse;
    const char* reason;  // a part of the German reason
};

// Lets gtest print a row by its name alone instead of dumping the bytes of the std::function.
void PrintTo(const Malformed& row, std::ostream* os) { *os << row.name; }

// Each helper captures its input by value and parses only when called inside the test.
// Single-message parsers are wrapped in a one-element vector so all four helpers share one
// signature.
std::function<std::vector<TClockMessage>()> Jmri(std::string text)
{
    return [text] { return std::vector<TClockMessage>{ParseJmriMessage(text, Berlin)}; };
}
std::function<std::vector<TClockMessage>()> Rocrail(std::string bytes)
{
    // A fresh stream is fed all bytes in one call, so nothing buffered from another row affects
    // the result.
    return [bytes] {
        TRocrailStream stream;
        return stream.Feed(bytes);
    };
}
std::function<std::vector<TClockMessage>()> Mrclock(std::string datagram)
{
    return [datagram] { return std::vector<TClockMessage>{ParseMrclockDatagram(datagram)}; };
}
std::function<std::vector<TClockMessage>()> Mqtt(std::string payload)
{
    return [payload] { return std::vector<TClockMessage>{ParseMqttClock(payload)}; };
}

// Wraps a data object in a JSON message of type time.
std::string JmriTime(const std::string& data) { return R"({"type":"time","data":)" + data + "}"; }

class MalformedMessage : public ::testing::TestWithParam<Malformed> {};

TEST_P(MalformedMessage, IsRejectedWithAReasonAndLeavesTheClockAlone)
{
    // The player follows a clock at 10:00 running at x4. Tick(100) advances 100 real ms, which is
    // 400 model ms, so its time is 10 * H + 400.
    TPlayer player;
    player.FollowClockSource("Test");
    player.FollowClock({10 * H, 4.0, true});
    player.Tick(100);
    // This status is taken before parsing, so the test can show that rejected messages left it
    // untouched.
    const TClockStatus status = player.ClockStatus();
    const std::vector<TClockMessage> messages = GetParam().parse();
    bool named = false;
    for (const TClockMessage& m : messages) {
        EXPECT_NE(m.kind, Kind::Reading) << "taken as " << m.reading.time << " x" << m.reading.rate;
        // A reading that slips through is still handed to the player, so the time checks below
        // also fail for it.
        if (m.kind == Kind::Reading) player.FollowClock(m.reading);
        if (m.kind == Kind::Rejected) {
            // One matching rejection among several is enough. For example, rocrail_size_too_large
            // yields more than one message, and only some of them carry the reason searched for.
            named = named || m.reason.find(GetParam().reason) != std::string::npos;
            // Keeping reasons under 300 bytes means a rejection never echoes a huge input back.
            EXPECT_LT(m.reason.size(), 300u) << "a reason repeats the message";
        }
    }
    EXPECT_TRUE(named) << "no rejection says " << GetParam().reason;
    // After the rejections, time and status are as before the messages: 10:00:00.400.
    EXPECT_EQ(player.Time(), 10 * H + 400);
    EXPECT_EQ(player.ClockStatus(), status);
    // Another 100 ms adds 400 model ms, which shows the clock still runs at x4.
    player.Tick(100);
    EXPECT_EQ(player.Time(), 10 * H + 800);
}

// One byte over MaxClockMessage and made only of spaces, so only the length limit can reject it.
const std::string Huge(MaxClockMessage + 1, ' ');

// Each row's name becomes the name of its test case. The German fragments must match the start of
// a reason or part of one.
INSTANTIATE_TEST_SUITE_P(
    Table, MalformedMessage,
    ::testing::Values(
        Malformed{"jmri_cut_frame", Jmri(R"({"type":"time","data":{"time":"2026-12-16T06:30:00+01:00","ra)"),
                  "Kein gültiger JSON-Text"},
        Malformed{"jmri_not_an_object", Jmri(R"(["time"])"), "JSON-Objekt"},
        Malformed{"jmri_no_type", Jmri(R"({"data":{}})"), "„type“ fehlt"},
        Malformed{"jmri_no_data", Jmri(R"({"type":"time"})"), "kein „data“"},
        Malformed{"jmri_no_time", Jmri(JmriTime(R"({"rate":1,"state":2})")), "keine Uhrzeit"},
        Malformed{"jmri_time_without_offset", Jmri(JmriTime(R"({"time":"2026-12-16T06:30:00","rate":1,"state":2})")),
                  "ISO-8601"},
        Malformed{"jmri_hour_25", Jmri(JmriTime(R"({"time":"2026-12-16T25:30:00Z","rate":1,"state":2})")), "ISO-8601"},
        Malformed{"jmri_february_30", Jmri(JmriTime(R"({"time":"2026-02-30T05:30:00Z","rate":1,"state":2})")),
                  "ISO-8601"},
        Malformed{"jmri_offset_99", Jmri(JmriTime(R"({"time":"2026-12-16T05:30:00+99:00","rate":1,"state":2})")),
                  "ISO-8601"},
        Malformed{"jmri_no_rate", Jmri(JmriTime(R"({"time":"2026-12-16T05:30:00Z","state":2})")), "keine Rate"},
        Malformed{"jmri_negative_rate", Jmri(JmriTime(R"({"time":"2026-12-16T05:30:00Z","rate":-1,"state":2})")),
                  "Die Rate"},
        Malformed{"jmri_absurd_rate", Jmri(JmriTime(R"({"time":"2026-12-16T05:30:00Z","rate":1e300,"state":2})")),
                  "Die Rate"},
        Malformed{"jmri_rate_text", Jmri(JmriTime(R"({"time":"2026-12-16T05:30:00Z","rate":"4","state":2})")),
                  "Die Rate"},
        Malformed{"jmri_state_3", Jmri(JmriTime(R"({"time":"2026-12-16T05:30:00Z","rate":1,"state":3})")),
                  "weder 2"},
        Malformed{"jmri_no_state", Jmri(JmriTime(R"({"time":"2026-12-16T05:30:00Z","rate":1})")), "keinen Zustand"},
        Malformed{"jmri_huge", Jmri(R"({"type":"time","x":")" + std::string(MaxClockMessage, 'a') + "\"}"),
                  "länger als"},
        Malformed{"jmri_heartbeat_text", Jmri(R"({"type":"hello","data":{"heartbeat":"oft"}})"), "heartbeat"},
        Malformed{"rocrail_no_hour", Rocrail(Framed(R"(<clock minute="3" divider="4"/>)")), "fehlt „hour“"},
        Malformed{"rocrail_hour_24", Rocrail(Framed(R"(<clock hour="24" minute="0" divider="4"/>)")), "Stunde"},
        Malformed{"rocrail_minute_60", Rocrail(Framed(R"(<clock hour="1" minute="60" divider="4"/>)")), "Minute"},
        Malformed{"rocrail_negative_hour", Rocrail(Framed(R"(<clock hour="-1" minute="0" divider="4"/>)")), "Stunde"},
        Malformed{"rocrail_divider_0", Rocrail(Framed(R"(<clock hour="1" minute="0" divider="0"/>)")), "Teiler"},
        Malformed{"rocrail_divider_absurd", Rocrail(Framed(R"(<clock hour="1" minute="0" divider="99999999"/>)")),
                  "Teiler"},
        Malformed{"rocrail_no_divider", Rocrail(Framed(R"(<clock hour="1" minute="0"/>)")), "fehlt „divider“"},
        Malformed{"rocrail_unknown_cmd", Rocrail(Framed(R"(<clock hour="1" minute="0" divider="4" cmd="stop"/>)")),
                  "weder freeze"},
        Malformed{"rocrail_twice_hour", Rocrail(Framed(R"(<clock hour="1" hour="2" minute="0" divider="4"/>)")),
                  "kaputt"},
        Malformed{"rocrail_unquoted", Rocrail(Framed(R"(<clock hour=1 minute="0" divider="4"/>)")), "kaputt"},
        Malformed{"rocrail_size_too_small",
                  Rocrail(Header(20) + R"(<clock hour="1" minute="0" divider="4"/>)"), "vollständiges"},
        Malformed{"rocrail_size_too_large",
                  Rocrail(Header(80) + R"(<clock hour="1" minute="0" divider="4"/>)" +
                          Framed(R"(<clock hour="2" minute="0" divider="4"/>)")),
                  "folgt noch"},
        Malformed{"rocrail_size_text", Rocrail(R"(<xmlh><xml size="viele" name="clock"/></xmlh><clock/>)"),
                  "ohne gültige Größe"},
        Malformed{"rocrail_size_missing", Rocrail(R"(<xmlh><xml name="clock"/></xmlh><clock/>)"), "ohne gültige Größe"},
        Malformed{"rocrail_size_huge", Rocrail(Header(MaxClockMessage + 1) + "<clock"), "länger als"},
        Malformed{"rocrail_endless_header", Rocrail("<xmlh><xml size=\"5\" name=\"" + std::string(2000, 'c')),
                  "endet nicht"},
        Malformed{"rocrail_noise", Rocrail(std::string(3000, 'z')), "Kein Kopf"},
        Malformed{"rocrail_not_a_clock", Rocrail(Framed("<lc id=\"V200\"/>")), "vollständiges <clock>"},
        Malformed{"mrclock_no_clock", Mrclock("speed=4\nactive=yes\n"), "keine Zeile „clock=“"},
        Malformed{"mrclock_no_speed", Mrclock("clock=10:00:00\nactive=yes\n"), "keine Zeile „speed=“"},
        Malformed{"mrclock_hour_99", Mrclock("clock=99:00:00\nspeed=4\n"), "keine Uhrzeit"},
        Malformed{"mrclock_cut_time", Mrclock("clock=10:0\nspeed=4\n"), "keine Uhrzeit"},
        Malformed{"mrclock_seconds_60", Mrclock("clock=10:00:60\nspeed=4\n"), "keine Uhrzeit"},
        Malformed{"mrclock_negative_speed", Mrclock("clock=10:00:00\nspeed=-4\n"), "Die Rate"},
        Malformed{"mrclock_absurd_speed", Mrclock("clock=10:00:00\nspeed=1000000\n"), "Die Rate"},
        Malformed{"mrclock_speed_nan", Mrclock("clock=10:00:00\nspeed=nan\n"), "Die Rate"},
        Malformed{"mrclock_speed_point_only", Mrclock("clock=10:00:00\nspeed=.\n"), "Die Rate"},
        Malformed{"mrclock_active_maybe", Mrclock("clock=10:00:00\nspeed=4\nactive=vielleicht\n"), "weder yes"},
        Malformed{"mrclock_huge_line", Mrclock("clock=10:00:00\nspeed=4\ntext=" + std::string(1000, 'x')),
                  "länger als 256"},
        Malformed{"mrclock_huge_datagram", Mrclock("clock=10:00:00\nspeed=4\n" + Huge), "länger als"},
        Malformed{"mrclock_empty", Mrclock(""), "keine Zeile"},
        Malformed{"mqtt_cut", Mqtt(R"({"time":"07:15","rate":)"), "Kein gültiger JSON-Text"},
        Malformed{"mqtt_no_time", Mqtt(R"({"rate":1,"running":true})"), "„time“"},
        Malformed{"mqtt_hour_24", Mqtt(R"({"time":"24:00","rate":1,"running":true})"), "„time“"},
        Malformed{"mqtt_no_rate", Mqtt(R"({"time":"07:15","running":true})"), "„rate“ fehlt"},
        Malformed{"mqtt_absurd_rate", Mqtt(R"({"time":"07:15","rate":10001,"running":true})"), "Die Rate"},
        Malformed{"mqtt_running_text", Mqtt(R"({"time":"07:15","rate":1,"running":"ja"})"), "„running“"},
        Malformed{"mqtt_bad_element", Mqtt(R"(<clock hour="25" minute="0" divider="4"/>)"), "Stunde"},
        Malformed{"mqtt_huge", Mqtt(Huge), "länger als"}),
    [](const auto& info) { return std::string(info.param.name); });

// A header with a non-numeric size is followed by garbage, a good frame, 2000 bytes of noise and a
// second good frame. The stream must find its way back to both frames.
TEST(RocrailStream, TakesUpAgainAfterABrokenHeader)
{
    TRocrailStream rocrail;
    const std::string good = Framed(R"(<clock hour="5" minute="6" divider="3"/>)");
    // The noise is longer than a header may run, so it is rejected as noise rather than buffered
    // without end.
    const auto messages = rocrail.Feed(R"(<xmlh><xml size="x" name="clock"/></xmlh>garbage)" + good +
                                       std::string(2000, 'n') + good);
    std::vector<TClockReading> readings;
    int rejected = 0;
    for (const auto& m : messages) {
        if (m.kind == Kind::Reading) readings.push_back(m.reading);
        if (m.kind == Kind::Rejected) ++rejected;
    }
    EXPECT_EQ(rejected, 2);  // the header, then the noise
    ASSERT_EQ(readings.size(), 2u);
    // The frame after the long noise must still be read with its own hour, minute and divider.
    EXPECT_EQ(readings[1], (TClockReading{5 * H + 6 * Min, 3, true}));
}

}  // namespace
}  // namespace lumivo
