// SPDX-License-Identifier: GPL-3.0-or-later
#include "capture.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sstream>
#include <thread>

namespace lumivo::output::test {

Capture::Capture(const std::string& filter)
{
    Process::Options options;
    options.stderrPath = (dir_.path() / "dumpcap.err").string();
    const std::string file = (dir_.path() / "capture.pcapng").string();
    // If dumpcap cannot be started, the constructor returns at once and does not wait.
    if (!dumpcap_.Start({"dumpcap", "-q", "-i", "lo", "-f", filter, "-w", file}, options))
        return;
    // Waits until dumpcap writes "Capturing on" to its stderr file or exits; capturing only counts
    // if it is still running afterwards.
    capturing_ = WaitUntil([&] {
        return ReadFile(dir_.path() / "dumpcap.err").find("Capturing on") != std::string::npos ||
               !dumpcap_.Running();
    }) && dumpcap_.Running();
    // dumpcap says so a few milliseconds before its socket sees packets; give it ample time.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
}

Capture::~Capture()
{
    Stop();
}

void Capture::Stop()
{
    // Nothing to do if dumpcap never started or has already ended, so Stop may be called again by
    // the destructor.
    if (!dumpcap_.Running())
        return;
    // libpcap hands packets over in blocks that close after a timeout (250 ms in dumpcap); a block still
    // open at SIGINT would be lost with the last packets in it.
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    // SIGINT lets dumpcap finish the capture file; if it does not exit within 10 s it is stopped
    // by force.
    dumpcap_.Signal(SIGINT);
    if (!dumpcap_.Wait(std::chrono::seconds(10)))
        dumpcap_.Stop();
}

std::vector<Capture::Row> Capture::Decode(const std::string& displayFilter, const std::vector<std::string>& fields,
                                          const std::vector<std::string>& extraArgs) const
{
    // -n turns off name resolution and -Y applies the display filter while reading the saved file.
    std::vector<std::string> argv{"tshark", "-n", "-r", (dir_.path() / "capture.pcapng").string(), "-Y",
                                  displayFilter};
    argv.insert(argv.end(), extraArgs.begin(), extraArgs.end());
    // Prints the requested fields separated by tabs, with all occurrences of a field in the same
    // cell.
    argv.insert(argv.end(), {"-T", "fields", "-E", "separator=/t", "-E", "occurrence=a"});
    for (const std::string& field : fields) {
        argv.push_back("-e");
        argv.push_back(field);
    }
    std::vector<Row> rows;
    std::string errors;
    const std::optional<std::string> out = RunCommand(argv, std::chrono::seconds(60), &errors);
    // A failed decode is recorded as a test failure but does not abort the test; the caller gets
    // no rows.
    if (!out) {
        ADD_FAILURE() << "tshark could not decode the capture: " << errors;
        return rows;
    }
    std::istringstream lines(*out);
    std::string line;
    while (std::getline(lines, line)) {
        Row row;
        size_t start = 0;
        // Splits the line on tabs in the order of the fields. Missing fields become empty strings:
        // with fields x, y, z and the line "a\tb", x is "a", y is "b" and z is "", because start
        // reaches line.size().
        for (const std::string& field : fields) {
            const size_t tab = line.find('\t', start);
            row[field] = line.substr(start, tab == std::string::npos ? std::string::npos : tab - start);
            start = tab == std::string::npos ? line.size() : tab + 1;
        }
        rows.push_back(row);
    }
    return rows;
}

// Colons are dropped and each pair of hex digits becomes one byte: "0a:ff" gives {10, 255}. A lone
// final digit is ignored.
std::vector<int> HexBytes(const std::string& text)
{
    std::string digits;
    for (char c : text)
        if (c != ':')
            digits += c;
    std::vector<int> bytes;
    for (size_t i = 0; i + 1 < digits.size(); i += 2)
        bytes.push_back(std::stoi(digits.substr(i, 2), nullptr, 16));
    return bytes;
}

std::vector<int> AcnDmxValues(const std::string& text)
{
    // "   1   2 ... |  11 ... ,001-020:  10  20 ... | ... ,020-040: ..." : a heading row, then rows that
    // each start with their channel range.
    std::vector<int> values;
    std::istringstream rows(text);
    std::string row;
    bool heading = true;
    // Splits on commas. The first piece is the heading and is skipped; each later piece is read
    // after its colon, so ",001-020:  10  20" gives 10 and 20.
    while (std::getline(rows, row, ',')) {
        if (heading) {
            heading = false;
            continue;
        }
        const size_t colon = row.find(':');
        // A piece without a colon is read whole.
        std::istringstream cells(colon == std::string::npos ? row : row.substr(colon + 1));
        std::string cell;
        while (cells >> cell)
            if (cell != "|")
                values.push_back(std::stoi(cell));
    }
    return values;
}

}  // namespace lumivo::output::test
