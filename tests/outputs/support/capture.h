// SPDX-License-Identifier: GPL-3.0-or-later
// Packets captured on lo with dumpcap and decoded afterwards by tshark's own dissectors.
#pragma once

#include "process.h"
#include "testutil.h"

#include <map>
#include <string>
#include <vector>

namespace lumivo::output::test {

class Capture {
public:
    // Starts dumpcap on lo with a capture filter (e.g. "udp port 6454") and waits until it captures.
    explicit Capture(const std::string& filter);
    ~Capture();
    bool Capturing() const { return capturing_; }
    // Stops dumpcap; the file is then complete.
    void Stop();

    using Row = std::map<std::string, std::string>;
    // One row per packet that passes displayFilter, holding the requested fields by name; extra
    // arguments go to tshark before the fields (dissector preferences).
    std::vector<Row> Decode(const std::string& displayFilter, const std::vector<std::string>& fields,
                            const std::vector<std::string>& extraArgs = {}) const;

private:
    TempDir dir_{"lumivo-capture"};
    Process dumpcap_;
    bool capturing_ = false;
};

// "0a141e" or "0a:14:1e" -> {10, 20, 30}
std::vector<int> HexBytes(const std::string& text);
// The decimal channel text of tshark's E1.31 dissector -> the channel values.
std::vector<int> AcnDmxValues(const std::string& text);

}  // namespace lumivo::output::test
