// SPDX-License-Identifier: GPL-3.0-or-later
#include "schedule/schedulefile.h"

#include "schedule/channelfields.h"
#include "schedule/clocksource.h"
#include "schedule/effect.h"

#include "support/systemtext.h"

#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <variant>
#include <vector>

namespace lumivo {

namespace {

using json = nlohmann::json;

// The fade-in may reach exactly 24:00, unlike a start time.
constexpr uint32_t MaxFadeIn = DayLength;  // 24:00
constexpr int MaxChannel = 512;

// Control characters as \uXXXX, so that a NUL cannot cut the message and a newline or an
// escape cannot change how it shows.
std::string Visible(std::string_view text)
{
    std::string out;
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x20 || c == 0x7F) {
            char code[8];
            std::snprintf(code, sizeof code, "\\u%04X", static_cast<unsigned>(c));
            out += code;
        } else {
            out += ch;
        }
    }
    return out;
}

std::string Quoted(std::string_view text) { return "„" + Visible(text) + "“"; }

std::string Message(const std::string& file, const std::string& place, const std::string& what)
{
    // An empty place leaves out the middle part: "Zeitplandatei „a.json“: Die Datei ist leer."
    return "Zeitplandatei " + Quoted(file) + (place.empty() ? "" : ", " + place) + ": " + what;
}

// A value as the user wrote it, shortened for a message.
std::string Shown(const json& value)
{
    // The replace handler turns invalid UTF-8 inside a string into U+FFFD instead of throwing, and
    // indent -1 keeps the value on one line.
    std::string text = value.dump(-1, ' ', false, json::error_handler_t::replace);
    const std::string cut = CutName(text);  // 20 characters are enough to recognise it
    // The ellipsis is added only when CutName actually shortened the text.
    return cut.size() < text.size() ? cut + "…" : text;
}

// ---- Bytes to a JSON value -------------------------------------------------------------

// The length of the UTF-8 sequence starting at bytes[i], or 0 when it is not valid there.
size_t Utf8SequenceLength(std::string_view bytes, size_t i)
{
    const auto b = [&](size_t k) { return static_cast<unsigned char>(bytes[k]); };
    const unsigned char c = b(i);
    size_t n;
    uint32_t cp;
    if (c < 0x80) return 1;
    // Lead bytes C0 and C1 are left out because they could only start overlong two-byte forms. F5
    // and above could only encode values beyond U+10FFFF.
    if (c >= 0xC2 && c <= 0xDF) n = 2, cp = c & 0x1Fu;
    else if (c >= 0xE0 && c <= 0xEF) n = 3, cp = c & 0x0Fu;
    else if (c >= 0xF0 && c <= 0xF4) n = 4, cp = c & 0x07u;
    else return 0;
    // A sequence cut off by the end of the text is invalid.
    if (i + n > bytes.size()) return 0;
    for (size_t k = 1; k < n; ++k) {
        // Each following byte must have the form 10xxxxxx, and its six low bits are shifted into
        // the code point.
        if ((b(i + k) & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (b(i + k) & 0x3Fu);
    }
    // Overlong forms, surrogates and code points beyond U+10FFFF are not UTF-8.
    if ((n == 3 && cp < 0x800) || (n == 4 && (cp < 0x10000 || cp > 0x10FFFF)) || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    // Example: "ä" is C3 A4, giving n = 2 and code point (0x03 << 6) | 0x24 = 0xE4. ED A0 80 gives
    // 0xD800, a surrogate, and is refused.
    return n;
}

// "Zeile L, Spalte C" of the byte at index, columns counted in characters from 1.
std::string LineAndColumn(std::string_view bytes, size_t index)
{
    size_t line = 1, column = 1;
    // The guard on bytes.size() lets index equal the length, which names the position just after
    // the last byte.
    for (size_t i = 0; i < index && i < bytes.size(); ++i) {
        if (bytes[i] == '\n') {
            ++line;
            column = 1;
        } else if ((static_cast<unsigned char>(bytes[i]) & 0xC0) != 0x80) {
            ++column;
        }
    }
    return "Zeile " + std::to_string(line) + ", Spalte " + std::to_string(column);
}

// The character at index for a message: itself, or the code of a control character.
std::string CharacterAt(std::string_view bytes, size_t index)
{
    while (index > 0 && (static_cast<unsigned char>(bytes[index]) & 0xC0) == 0x80) --index;
    const auto c = static_cast<unsigned char>(bytes[index]);
    if (c < 0x20 || c == 0x7F) {
        char code[16];
        std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(c));
        return std::string("das Steuerzeichen ") + code;
    }
    // The max with 1 shows at least one byte when the sequence is invalid.
    return Quoted(bytes.substr(index, std::max<size_t>(1, Utf8SequenceLength(bytes, index))));
}

// Builds the JSON value and notes the first key that appears twice in one object, which
// a plain parse would silently resolve to the last one.
class TDomBuilder : public nlohmann::json_sax<json> {
public:
    explicit TDomBuilder(json& root) : root_(root) {}

    bool null() override { return Value(nullptr); }
    bool boolean(bool v) override { return Value(v); }
    bool number_integer(number_integer_t v) override { return Value(v); }
    bool number_unsigned(number_unsigned_t v) override { return Value(v); }
    bool number_float(number_float_t v, const string_t&) override { return Value(v); }
    bool string(string_t& v) override { return Value(v); }
    bool binary(binary_t& v) override { return Value(json::binary(v)); }
    bool start_object(std::size_t) override { return Open(json::object()); }
    bool start_array(std::size_t) override { return Open(json::array()); }
    bool end_object() override { return Close(); }
    bool end_array() override { return Close(); }

    // Callbacks within an object come in pairs: key() points element_ at the slot, then the value
    // callback fills it through Place.
    bool key(string_t& k) override
    {
        json& object = *stack_.back().node;
        // Only the first duplicate is recorded, as its path with the key appended. object[k]
        // reuses the existing slot, so the later value replaces the earlier one in the tree.
        if (object.contains(k) && !duplicate_) {
            duplicate_ = path_;
            duplicate_->push_back(k);
        }
        stack_.back().key = k;
        // The pointer stays valid while the object grows, because nlohmann::json's default object
        // type is a std::map, whose elements do not move.
        element_ = &object[k];
        return true;
    }

    // Returning false stops sax_parse, so at most one error is recorded.
    bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception& e) override
    {
        errorposition_ = position;
        // In nlohmann::json, error id 406 is the out_of_range error for a number it cannot store.
        overflow_ = e.id == 406;  // a number beyond what a double holds
        return false;
    }

    using TPath = std::vector<std::variant<std::string, size_t>>;
    // Where the first duplicate key is: the keys and indexes down to it, the key last.
    const std::optional<TPath>& Duplicate() const { return duplicate_; }
    size_t ErrorPosition() const { return errorposition_; }
    bool TooDeep() const { return toodeep_; }
    bool NumberOverflow() const { return overflow_; }
    // Open refuses the container that would be level 65.
    static constexpr size_t MaxDepth = 64;

private:
    // key is the last key read in this object. Open uses it as the path step when a container is
    // that key's value.
    struct TLevel {
        json* node;
        std::string key;
    };

    // Puts v where the parser stands and returns where it went.
    json* Place(json&& v)
    {
        // The first value seen becomes the whole document.
        if (stack_.empty()) {
            root_ = std::move(v);
            return &root_;
        }
        json& parent = *stack_.back().node;
        if (parent.is_array()) {
            // The pointer to back() stays valid while the child is open, because nothing else is
            // pushed to this array until that child closes.
            parent.push_back(std::move(v));
            return &parent.back();
        }
        *element_ = std::move(v);
        return element_;
    }

    bool Value(json&& v)
    {
        Place(std::move(v));
        return true;
    }

    bool Open(json&& container)
    {
        // Messages print values and the library prints them recursively: bound the depth.
        if (stack_.size() >= MaxDepth) {
            toodeep_ = true;
            return false;
        }
        // The root container adds no path step, which is why Close pops only while the path is
        // non-empty.
        if (!stack_.empty()) {
            const json& parent = *stack_.back().node;
            if (parent.is_array())
                path_.emplace_back(parent.size());
            else
                path_.emplace_back(stack_.back().key);
        }
        stack_.push_back({Place(std::move(container)), {}});
        return true;
    }

    bool Close()
    {
        // Every level but the root was reached by one step of the path.
        stack_.pop_back();
        if (!path_.empty()) path_.pop_back();
        return true;
    }

    json& root_;
    std::vector<TLevel> stack_;
    // The keys and indexes from the root down to the innermost open container.
    TPath path_;
    json* element_ = nullptr;
    std::optional<TPath> duplicate_;
    size_t errorposition_ = 0;
    bool toodeep_ = false;
    bool overflow_ = false;
};

// ---- The checks -------------------------------------------------------------------------

class TChecker {
public:
    // file_ is kept as a reference, so the checker must not outlive the name passed to it.
    explicit TChecker(const std::string& file) : file_(file) {}

    // Every check reports through this, and it never returns. Code after a failed check runs only
    // when the value passed.
    [[noreturn]] void Fail(const std::string& place, const std::string& what) const
    {
        throw EScheduleFileError(Message(file_, place, what));
    }

    static std::string Key(const std::string& key) { return Quoted(key); }
    // Indexes are shown from 1: index 0 is "Eintrag 1".
    static std::string EntryPlace(size_t index) { return "Eintrag " + std::to_string(index + 1); }
    static std::string EntryPlace(size_t index, const std::string& key) { return EntryPlace(index) + ", " + Key(key); }

    const json& Required(const json& object, const std::string& key, const std::string& place) const
    {
        const auto it = object.find(key);
        if (it == object.end()) Fail(place, "Der Schlüssel " + Key(key) + " fehlt.");
        return *it;
    }

    std::string Text(const json& v, const std::string& place) const
    {
        if (!v.is_string()) Fail(place, "Erwartet wird ein Text in Anführungszeichen, gefunden: " + Shown(v) + ".");
        return v.get<std::string>();
    }

    bool Boolean(const json& v, const std::string& place) const
    {
        // Only JSON true and false are accepted, not 0, 1 or "true".
        if (!v.is_boolean()) Fail(place, "Erwartet wird true oder false, gefunden: " + Shown(v) + ".");
        return v.get<bool>();
    }

    // An integer in lo..hi; range says what the number is in the message.
    int64_t Integer(const json& v, const std::string& place, int64_t lo, int64_t hi, const std::string& what) const
    {
        const std::string expected =
            "Erwartet wird " + what + " von " + std::to_string(lo) + " bis " + std::to_string(hi);
        // is_number_integer covers signed and unsigned numbers but not floats, so 5.0 is refused.
        if (!v.is_number_integer()) Fail(place, expected + ", gefunden: " + Shown(v) + ".");
        // A large unsigned value is refused before get<int64_t>, which could turn it negative.
        // Example: 18446744073709551615 against a hi of UINT32_MAX.
        if (v.is_number_unsigned() && v.get<uint64_t>() > static_cast<uint64_t>(hi))
            Fail(place, expected + ", gefunden: " + Shown(v) + ".");
        const int64_t n = v.get<int64_t>();
        if (n < lo || n > hi) Fail(place, expected + ", gefunden: " + Shown(v) + ".");
        return n;
    }

    uint32_t Time(const json& v, const std::string& place, uint32_t max, bool maxincluded,
                  const std::string& range) const
    {
        const std::string text = Text(v, place);
        uint32_t ms = 0;
        // ParseClockTime accepts hours up to 99, so "25:00" parses and is refused by the range
        // test below.
        if (!ParseClockTime(text, ms))
            Fail(place, Quoted(text) + " ist keine Uhrzeit der Form HH:MM, HH:MM:SS oder HH:MM:SS.mmm.");
        // maxincluded decides whether max itself passes. With max = DayLength, a start of "24:00"
        // fails while a fade-in of "24:00" passes.
        if (ms > max || (ms == max && !maxincluded)) Fail(place, Quoted(text) + " liegt nicht zwischen " + range + ".");
        return ms;
    }

    uint32_t Color(const json& v, const std::string& place) const
    {
        const std::string text = Text(v, place);
        std::string lower = text;
        for (char& c : lower) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
        // The word is matched without regard to case, so "Automatisch" works too.
        if (lower == "automatisch") return AutomaticColor;
        const auto hex = [](char c) -> int {
            if (c >= '0' && c <= '9') return c - '0';
            if (c >= 'a' && c <= 'f') return c - 'a' + 10;
            if (c >= 'A' && c <= 'F') return c - 'A' + 10;
            return -1;
        };
        // Exactly '#' and six hex digits, either case. "#fff" and "FF8000" fail.
        bool ok = text.size() == 7 && text[0] == '#';
        uint32_t rgb[3] = {0, 0, 0};
        for (size_t i = 0; ok && i < 3; ++i) {
            const int hi = hex(text[1 + 2 * i]), lo = hex(text[2 + 2 * i]);
            ok = hi >= 0 && lo >= 0;
            rgb[i] = static_cast<uint32_t>(hi * 16 + lo);
        }
        if (!ok) Fail(place, Quoted(text) + " ist keine Farbe der Form #RRGGBB und nicht " + Quoted("automatisch") + ".");
        // Red goes into the low byte: "#FF8000" gives 0x0080FF. ColorText reverses this.
        return rgb[0] | (rgb[1] << 8) | (rgb[2] << 16);
    }

    // Version 1: exactly three channel numbers [R, G, B].
    void Channels(const json& v, const std::string& place, std::vector<uint16_t>& channel) const
    {
        const std::string expected = "Erwartet werden drei Kanalnummern [R, G, B] von 1 bis 512";
        if (!v.is_array() || v.size() != 3) Fail(place, expected + ", gefunden: " + Shown(v) + ".");
        channel.assign(3, 0);
        for (size_t c = 0; c < 3; ++c) {
            const json& n = v[c];
            // The unsigned test comes before get<int64_t> so that a huge value cannot pass as
            // negative. Any bad element reports the whole array.
            if (!n.is_number_integer() || (n.is_number_unsigned() && n.get<uint64_t>() > MaxChannel) ||
                n.get<int64_t>() < 1 || n.get<int64_t>() > MaxChannel)
                Fail(place, expected + ", gefunden: " + Shown(v) + ".");
            channel[c] = static_cast<uint16_t>(n.get<int64_t>());
        }
    }

    // Version 2: a list of channel numbers, or a text of numbers and ranges ("10-21, 30").
    void ChannelList(const json& v, const std::string& place, std::vector<uint16_t>& channel) const
    {
        const std::string expected =
            "Erwartet wird eine Liste von Kanalnummern von 1 bis 512 oder ein Text wie \"10-21\"";
        std::string text;
        // A text goes straight to ParseChannelList. An array is first joined into a text such as
        // "1,2,3", so both forms pass the same checks.
        if (v.is_string()) {
            text = v.get<std::string>();
        } else if (v.is_array() && !v.empty()) {
            for (const json& n : v) {
                if (!n.is_number_integer() || (n.is_number_unsigned() && n.get<uint64_t>() > MaxChannel) ||
                    n.get<int64_t>() < 1 || n.get<int64_t>() > MaxChannel)
                    Fail(place, expected + ", gefunden: " + Shown(v) + ".");
                // Piece by piece: a joined temporary trips GCC 12's -Wrestrict in Release.
                if (!text.empty()) text += ',';
                text += std::to_string(n.get<int64_t>());
            }
        } else {
            Fail(place, expected + ", gefunden: " + Shown(v) + ".");
        }
        // ParseChannelList fills channel and returns its German problem, if any.
        if (const auto problem = ParseChannelList(text, channel)) Fail(place, *problem);
    }

    TLampKind Kind(const json& v, const std::string& place) const
    {
        // The value must equal one kind's file name exactly, as LampKindFileName gives it.
        for (TLampKind kind : {TLampKind::Rgb, TLampKind::Single})
            if (v.is_string() && v.get<std::string>() == LampKindFileName(kind)) return kind;
        // Fail never returns, so no return statement is needed after it.
        Fail(place, "Erwartet wird \"rgb\" oder \"single\", gefunden: " + Shown(v) + ".");
    }

    // Reads and checks one entry of the list at index. The file's version decides which optional
    // keys are read; any other key is ignored.
    TTimeEntry Entry(const json& v, size_t index, uint64_t version) const
    {
        if (!v.is_object())
            Fail(EntryPlace(index), "Erwartet wird ein Eintrag in geschweiften Klammern { }, gefunden: " + Shown(v) + ".");
        const auto place = [&](const std::string& key) { return EntryPlace(index, key); };
        TTimeEntry e;
        // A missing key is reported at the entry, and a wrong value at the entry and key.
        e.name = Text(Required(v, "name", EntryPlace(index)), place("name"));
        const std::string cut = CutName(e.name);
        if (cut != e.name)
            Fail(place("name"), "Der Name " + Quoted(e.name) + " ist länger als " + std::to_string(MaxNameLength) +
                                    " Zeichen.");
        if (const std::string problem = NameCharacterProblem(e.name); !problem.empty()) Fail(place("name"), problem);
        // Start must lie before DayLength, while the fade-in may equal MaxFadeIn.
        e.starttime = Time(Required(v, "start", EntryPlace(index)), place("start"), DayLength, false,
                           "00:00 und 23:59:59.999");
        e.fadeintime = Time(Required(v, "fadein", EntryPlace(index)), place("fadein"), MaxFadeIn, true,
                            "00:00 und 24:00");
        e.color = Color(Required(v, "color", EntryPlace(index)), place("color"));
        // Without a "channels" key the group is channels 1, 2 and 3.
        e.channel = {1, 2, 3};
        // Version 1 knows only an RGB triple. "lamps" and "effect" are not read even when present.
        if (version == 1) {
            if (const auto it = v.find("channels"); it != v.end()) Channels(*it, place("channels"), e.channel);
            return e;
        }
        if (const auto it = v.find("lamps"); it != v.end()) e.kind = Kind(*it, place("lamps"));
        if (const auto it = v.find("channels"); it != v.end()) ChannelList(*it, place("channels"), e.channel);
        // Checks the lamp kind against the number of channels once both are known, whether or not
        // either key was given.
        if (const auto problem = LampGroupProblem(e.kind, e.channel)) Fail(place("channels"), *problem);
        if (version >= 3)
            if (const auto it = v.find("effect"); it != v.end()) e.effect = Effect(*it, place("effect"));
        return e;
    }

    // Version 3: { "kind": "fernseher", "seed": 12345, "strength": 70 }; the setting's key is
    // the kind's own, its default when left out.
    TEntryEffect Effect(const json& v, const std::string& place) const
    {
        if (!v.is_object())
            Fail(place, "Erwartet wird ein Effekt in geschweiften Klammern { }, gefunden: " + Shown(v) + ".");
        const auto sub = [&](const std::string& key) { return place + ", " + Key(key); };
        const json& kind = Required(v, "kind", place);
        std::optional<TEffectKind> found;
        if (kind.is_string()) found = EffectFromFileName(kind.get<std::string>());
        // The message lists every file name but None's, e.g. "fernseher", "feuer" and so on in
        // table order.
        if (!found) {
            std::string names;
            for (const TEffectInfo& info : Effects())
                if (info.kind != TEffectKind::None) names += std::string(names.empty() ? "" : ", ") + "\"" + info.filename + "\"";
            Fail(sub("kind"), "Erwartet wird einer der Effekte " + names + ", gefunden: " + Shown(kind) + ".");
        }
        const TEffectInfo& info = EffectInfo(*found);
        TEntryEffect effect = MakeEffect(*found, 0);
        if (const auto it = v.find("seed"); it != v.end())
            effect.seed = static_cast<uint32_t>(Integer(*it, sub("seed"), 0, UINT32_MAX, "eine ganze Zahl"));
        // The setting's key differs by kind: "strength" for fernseher, "pause" for schweissen.
        if (const auto it = v.find(info.paramkey); it != v.end())
            effect.param = static_cast<uint16_t>(Integer(*it, sub(info.paramkey), info.lo, info.hi, "eine ganze Zahl"));
        return effect;
    }

    // Checks the top level in a fixed order: format, version, entries, then the optional keys. Any
    // fault throws through Fail, so a returned TScheduleFile has passed every check.
    TScheduleFile Document(const json& root) const
    {
        if (!root.is_object()) Fail("", "Erwartet wird ein JSON-Objekt in geschweiften Klammern { }.");
        const json& format = Required(root, "format", "");
        if (!format.is_string() || format.get<std::string>() != ScheduleFileFormat)
            Fail(Key("format"), "Dies ist keine Lumivo-Zeitplandatei (erwartet " + Quoted(ScheduleFileFormat) +
                                    ", gefunden: " + Shown(format) + ").");
        // The version comes before everything else: a newer file may hold anything.
        const json& version = Required(root, "version", "");
        // nlohmann parses a non-negative literal as unsigned, so both branches are needed to
        // accept 1 and refuse 0 or -3.
        const bool positive = version.is_number_unsigned() ? version.get<uint64_t>() >= 1
                                                           : version.is_number_integer() && version.get<int64_t>() >= 1;
        if (!positive)
            Fail(Key("version"), "Erwartet wird eine Versionsnummer ab 1, gefunden: " + Shown(version) + ".");
        // A newer version is refused before any entry is read, because its entries may use a shape
        // this code cannot check.
        if (version.is_number_unsigned() && version.get<uint64_t>() > ScheduleFileVersion)
            Fail(Key("version"), "Die Datei hat das Format der Version " + Shown(version) +
                                     "; dieses Lumivo liest nur die Versionen 1 bis " +
                                     std::to_string(ScheduleFileVersion) +
                                     ". Bitte eine neuere Version von Lumivo verwenden.");
        // By now the version is an integer in 1..ScheduleFileVersion, so the unsigned read is
        // exact.
        const uint64_t number = version.get<uint64_t>();
        TScheduleFile file;
        const json& entries = Required(root, "entries", "");
        if (!entries.is_array())
            Fail(Key("entries"), "Erwartet wird eine Liste von Einträgen in eckigen Klammern [ ], gefunden: " +
                                     Shown(entries) + ".");
        // Entries are checked in file order, and the first bad one ends the read.
        for (size_t i = 0; i < entries.size(); ++i) file.entries.push_back(Entry(entries[i], i, number));
        if (const auto it = root.find("speed"); it != root.end())
            file.speed = static_cast<int32_t>(Integer(*it, Key("speed"), MinSpeed, MaxSpeed, "eine ganze Zahl"));
        if (const auto it = root.find("use16bit"); it != root.end()) file.use16bit = Boolean(*it, Key("use16bit"));
        if (const auto it = root.find("plugin"); it != root.end()) file.plugin = Text(*it, Key("plugin"));
        if (const auto it = root.find("autostart"); it != root.end()) file.autostart = Boolean(*it, Key("autostart"));
        if (const auto it = root.find("clock"); it != root.end()) {
            const std::string text = Text(*it, Key("clock"));
            std::string error;
            const std::optional<TClockSource> source = ParseClockSource(text, error);
            if (!source) Fail(Key("clock"), error);
            file.clock = FormatClockSource(*source);
        }
        return file;
    }

private:
    const std::string& file_;
};

// "Eintrag 2, „start“" for a path into the entries, else the keys joined by dots.
std::string DescribePath(const TDomBuilder::TPath& path)
{
    // Example: ["entries", 1, "start"] gives "Eintrag 2, „start“", the same wording the checks
    // use.
    const auto* first = path.empty() ? nullptr : std::get_if<std::string>(&path[0]);
    if (path.size() == 3 && first && *first == "entries" && std::holds_alternative<size_t>(path[1]) &&
        std::holds_alternative<std::string>(path[2]))
        return TChecker::EntryPlace(std::get<size_t>(path[1]), std::get<std::string>(path[2]));
    std::string text;
    // Any other path is joined with dots, indexes in brackets from 1: ["a", 0, "b"] gives
    // „a[1].b“.
    for (const auto& step : path) {
        // Appended piece by piece: GCC 12 takes the temporaries of "a" + b + "c" for an overlapping
        // copy in Release builds (-Wrestrict).
        if (const auto* key = std::get_if<std::string>(&step)) {
            if (!text.empty()) text += '.';
            text += *key;
        } else {
            text += '[';
            text += std::to_string(std::get<size_t>(step) + 1);
            text += ']';
        }
    }
    return Quoted(text);
}

// The checks run in this order: size, blank text, UTF-8, JSON syntax, duplicate keys. So the
// parser only ever sees valid UTF-8, and a bad byte can be named by line and column.
json ParseJson(std::string_view bytes, const TChecker& check)
{
    if (bytes.size() > MaxScheduleFileSize)
        check.Fail("", "Die Datei ist größer als " + std::to_string(MaxScheduleFileSize / (1024 * 1024)) +
                           " MB und sicher kein Zeitplan.");
    // Only spaces, tabs, CR and LF count as blank here.
    if (bytes.find_first_not_of(" \t\r\n") == std::string_view::npos) check.Fail("", "Die Datei ist leer.");
    for (size_t i = 0; i < bytes.size();) {
        const size_t n = Utf8SequenceLength(bytes, i);
        if (n == 0) {
            char code[8];
            // Example: a byte 0xFF is named as "0xFF" at its line and column.
            std::snprintf(code, sizeof code, "0x%02X", static_cast<unsigned>(static_cast<unsigned char>(bytes[i])));
            check.Fail(LineAndColumn(bytes, i), std::string("Die Datei ist nicht in UTF-8 geschrieben (Byte ") + code +
                                                    ").");
        }
        i += n;
    }
    json root;
    TDomBuilder builder(root);
    // sax_parse returns false exactly when the builder's callbacks returned false.
    if (!json::sax_parse(bytes.begin(), bytes.end(), &builder)) {
        if (builder.TooDeep())
            check.Fail("", "Die Klammern sind mehr als " + std::to_string(TDomBuilder::MaxDepth) +
                               " Ebenen tief ineinander geschachtelt.");
        // The parser stops at the character it could not take; past the end, the text ended early.
        const size_t last = builder.ErrorPosition() == 0 ? 0 : builder.ErrorPosition() - 1;
        if (builder.NumberOverflow()) {
            // Named where the number starts; the parser stops somewhere inside it.
            size_t start = std::min(last, bytes.size() - 1);
            while (start > 0 && std::string_view("0123456789+-.eE").find(bytes[start - 1]) != std::string_view::npos)
                --start;
            check.Fail(LineAndColumn(bytes, start),
                       "Die Zahl ist zu groß; keine Einstellung einer Zeitplandatei braucht so große Zahlen.");
        }
        // An index at or past the end means the text stopped before the JSON was complete, for
        // example "{" alone.
        if (last >= bytes.size())
            check.Fail(LineAndColumn(bytes, bytes.size()),
                       "Die Datei endet mitten im JSON-Text; fehlt eine schließende Klammer?");
        // Here last is below bytes.size(), as CharacterAt needs.
        check.Fail(LineAndColumn(bytes, last),
                   "Kein gültiger JSON-Text (bei " + CharacterAt(bytes, last) +
                       "); fehlt davor ein Komma, ein Doppelpunkt, ein Anführungszeichen oder eine Klammer?");
    }
    // Duplicates are reported only for a text that parsed completely.
    if (const auto& duplicate = builder.Duplicate())
        check.Fail(DescribePath(*duplicate), "Der Schlüssel steht mehr als einmal in derselben Klammer.");
    return root;
}

// ---- Writing ----------------------------------------------------------------------------

std::string ColorText(uint32_t color)
{
    if (color == AutomaticColor) return "automatisch";
    char text[8];
    // Writes the low byte first as red, the reverse of Color: 0x0080FF gives "#FF8000". Seven
    // characters and the NUL fit in text.
    std::snprintf(text, sizeof text, "#%02X%02X%02X", color & 0xFFu, (color >> 8) & 0xFFu, (color >> 16) & 0xFFu);
    return text;
}

// Gives JSON with escapes and no cut, for values written into the file.
std::string Json(const json& v) { return v.dump(-1, ' ', false, json::error_handler_t::replace); }

std::string SystemReason(int error) { return SystemErrorText(error); }

}  // namespace

// ---- Clock times ------------------------------------------------------------------------

std::string FormatClockTime(uint32_t ms)
{
    // Example: 86399999 gives 23:59:59.999, 5400000 gives 01:30, and 5415000 gives 01:30:15.
    const uint32_t h = ms / 3600000u, m = ms / 60000u % 60u, s = ms / 1000u % 60u, f = ms % 1000u;
    char text[32];
    // The shortest form that loses nothing is chosen, and ParseClockTime reads each form back.
    if (f != 0)
        std::snprintf(text, sizeof text, "%02u:%02u:%02u.%03u", h, m, s, f);
    else if (s != 0)
        std::snprintf(text, sizeof text, "%02u:%02u:%02u", h, m, s);
    else
        std::snprintf(text, sizeof text, "%02u:%02u", h, m);
    return text;
}

bool ParseClockTime(std::string_view text, uint32_t& ms)
{
    const auto digits = [&](size_t at, size_t count, uint32_t& value) {
        if (at + count > text.size()) return false;
        value = 0;
        for (size_t i = at; i < at + count; ++i) {
            if (text[i] < '0' || text[i] > '9') return false;
            value = value * 10 + static_cast<uint32_t>(text[i] - '0');
        }
        return true;
    };
    uint32_t h = 0, m = 0, s = 0, f = 0;
    // Only the lengths of HH:MM, HH:MM:SS and HH:MM:SS.mmm are allowed, so "7:30" is refused.
    if (!(text.size() == 5 || text.size() == 8 || text.size() == 12)) return false;
    // Hours are only required to be two digits here; their range is left to the caller.
    if (!digits(0, 2, h) || text[2] != ':' || !digits(3, 2, m) || m > 59) return false;
    if (text.size() >= 8 && (text[5] != ':' || !digits(6, 2, s) || s > 59)) return false;
    if (text.size() == 12 && (text[8] != '.' || !digits(9, 3, f))) return false;
    // Example: "03:30:15.250" gives 10800000 + 1800000 + 15000 + 250 = 12615250. With at most 99
    // hours the sum fits in uint32_t.
    ms = h * 3600000u + m * 60000u + s * 1000u + f;
    return true;
}

// ---- Reading ----------------------------------------------------------------------------

TScheduleFile ParseScheduleFile(std::string_view bytes, const std::string& displayname)
{
    // The display name appears in every message.
    const TChecker check(displayname);
    const json root = ParseJson(bytes, check);
    return check.Document(root);
}

namespace {

// Why a file of this type is no schedule, in German; empty for a regular file.
std::string NotARegularFile(mode_t mode)
{
    if (S_ISREG(mode)) return {};
    if (S_ISDIR(mode)) return "Dies ist ein Ordner, keine Datei.";
    if (S_ISFIFO(mode)) return "Dies ist eine Pipe (FIFO), keine gewöhnliche Datei; sie wird nicht gelesen.";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "Dies ist ein Gerät, keine gewöhnliche Datei; es wird nicht gelesen.";
    if (S_ISSOCK(mode)) return "Dies ist ein Socket, keine gewöhnliche Datei.";
    return "Dies ist keine gewöhnliche Datei.";
}

}  // namespace

// The file type is tested with fstat on the opened descriptor, so the test and the read apply to
// the same file. stamp is written only after a successful parse, so on any failure the caller's
// stamp is left unchanged.
TScheduleFile ReadScheduleFile(const std::string& path, TFileStamp* stamp)
{
    // Non-blocking, so that a FIFO or a device can neither hold the open nor a read; only a
    // regular file is read at all.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) throw EScheduleFileError(Message(path, "", "Die Datei kann nicht geöffnet werden: " + SystemReason(errno) + "."));
    struct stat st{};
    if (::fstat(fd, &st) != 0) {
        // errno is saved before close, which may change it.
        const int error = errno;
        ::close(fd);
        throw EScheduleFileError(Message(path, "", "Die Datei kann nicht gelesen werden: " + SystemReason(error) + "."));
    }
    if (const std::string refusal = NotARegularFile(st.st_mode); !refusal.empty()) {
        ::close(fd);
        throw EScheduleFileError(Message(path, "", refusal));
    }
    std::string bytes;
    char buffer[65536];
    for (;;) {
        // A read that fails, EINTR included, is reported as an error.
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            const int error = errno;
            ::close(fd);
            throw EScheduleFileError(Message(path, "", "Die Datei kann nicht gelesen werden: " + SystemReason(error) + "."));
        }
        if (n == 0) break;
        bytes.append(buffer, static_cast<size_t>(n));
        // Stops once the limit is passed, so at most the limit plus one buffer of 64 KiB is read.
        if (bytes.size() > MaxScheduleFileSize) break;  // the parse refuses it with its own message
    }
    ::close(fd);
    TScheduleFile file = ParseScheduleFile(bytes, path);
    // The stamp comes from the same fstat as the type test, so it describes the file actually
    // read.
    if (stamp) *stamp = StampOf(st);
    return file;
}

// ---- Writing ----------------------------------------------------------------------------

std::string FormatScheduleFile(const TScheduleFile& file, const std::string& displayname)
{
    // Refuses anything that would not read back unchanged, by the same rules ParseScheduleFile
    // applies. Each refusal throws, and the partly built text is dropped.
    const TChecker check(displayname);
    // The lowest version that holds the file, so an older Lumivo still reads what it can: 1
    // while every group is one RGB lamp, 2 once a group is of another shape (which version 1
    // would misread), 3 once an entry has an effect (which version 2 would play as a fade).
    const auto versionone = [](const TTimeEntry& e) { return e.kind == TLampKind::Rgb && e.channel.size() == 3; };
    const auto effect = [](const TTimeEntry& e) { return e.effect.kind != TEffectKind::None; };
    // Example: any entry with an effect makes version 3. Otherwise an all-RGB-triple list,
    // including an empty one, gives 1, and any other group shape gives 2.
    const int version = std::any_of(file.entries.begin(), file.entries.end(), effect)        ? 3
                        : std::all_of(file.entries.begin(), file.entries.end(), versionone) ? 1
                                                                                             : 2;
    std::string text = "{\n  \"format\": " + Json(ScheduleFileFormat) + ",\n  \"version\": " +
                       std::to_string(version) + ",\n  \"entries\": [";
    for (size_t i = 0; i < file.entries.size(); ++i) {
        const TTimeEntry& e = file.entries[i];
        // The file must read back as it was written, so what it cannot hold is refused here.
        if (e.starttime >= DayLength)
            check.Fail(TChecker::EntryPlace(i), "Die Startzeit von " + Quoted(e.name) +
                                                    " liegt nach dem Ende des Tages (erlaubt: 00:00 bis 23:59:59.999).");
        if (e.fadeintime > MaxFadeIn)
            check.Fail(TChecker::EntryPlace(i), "Die Einblendzeit von " + Quoted(e.name) +
                                                    " ist länger als 24 Stunden.");
        // Each channel must lie in 1..512, the same range the reader accepts.
        for (uint16_t ch : e.channel)
            if (ch < 1 || ch > MaxChannel)
                check.Fail(TChecker::EntryPlace(i), "Der Kanal " + std::to_string(ch) + " von " + Quoted(e.name) +
                                                        " liegt nicht zwischen 1 und 512.");
        if (e.channel.empty() || e.channel.size() > static_cast<size_t>(MaxGroupChannels))
            check.Fail(TChecker::EntryPlace(i), "Die Lampengruppe von " + Quoted(e.name) + " hat " +
                                                    std::to_string(e.channel.size()) +
                                                    " Kanäle (erlaubt: 1 bis 512).");
        if (const auto problem = LampGroupProblem(e.kind, e.channel))
            check.Fail(TChecker::EntryPlace(i), Quoted(e.name) + ": " + *problem);
        text += i == 0 ? "\n    " : ",\n    ";
        text += "{ \"name\": " + Json(CutName(e.name)) + ", \"start\": " + Json(FormatClockTime(e.starttime)) +
                ", \"fadein\": " + Json(FormatClockTime(e.fadeintime)) + ", \"color\": " + Json(ColorText(e.color)) +
                ", \"channels\": ";
        // The effect is checked here so that an out-of-range setting is never written.
        if (const auto problem = EffectProblem(e.effect))
            check.Fail(TChecker::EntryPlace(i), Quoted(e.name) + ": " + *problem);
        // Version-one groups are written as an [R, G, B] array. Other groups are written as a
        // channel-list text together with "lamps".
        if (versionone(e))
            text += "[" + std::to_string(e.channel[0]) + ", " + std::to_string(e.channel[1]) + ", " +
                    std::to_string(e.channel[2]) + "]";
        else
            text += Json(FormatChannelList(e.channel)) + ", \"lamps\": " + Json(LampKindFileName(e.kind));
        if (effect(e)) {
            const TEffectInfo& info = EffectInfo(e.effect.kind);
            // The setting is written under the kind's own key, as Effect reads it back.
            text += ", \"effect\": { \"kind\": " + Json(info.filename) + ", \"seed\": " + std::to_string(e.effect.seed) +
                    ", " + Json(info.paramkey) + ": " + std::to_string(e.effect.param) + " }";
        }
        text += " }";
    }
    // An empty list closes right after the bracket, giving "entries": [].
    text += file.entries.empty() ? "],\n" : "\n  ],\n";
    if (file.speed) {
        if (*file.speed < MinSpeed || *file.speed > MaxSpeed)
            check.Fail(TChecker::Key("speed"), "Die Geschwindigkeit " + std::to_string(*file.speed) +
                                                   " liegt nicht zwischen 10 und 10000.");
        // Each optional key ends with ",\n" because "autostart" is always written after them.
        text += "  \"speed\": " + std::to_string(*file.speed) + ",\n";
    }
    if (file.use16bit) text += std::string("  \"use16bit\": ") + (*file.use16bit ? "true" : "false") + ",\n";
    if (!file.plugin.empty()) text += "  \"plugin\": " + Json(file.plugin) + ",\n";
    // "autostart" is always written, so the keys before it can end in a comma.
    text += std::string("  \"autostart\": ") + (file.autostart ? "true" : "false");
    if (file.clock) {
        std::string error;
        // The clock text is only checked here and is written as given, not in its normal form.
        if (!ParseClockSource(*file.clock, error)) check.Fail(TChecker::Key("clock"), error);
        text += ",\n  \"clock\": " + Json(*file.clock);
    }
    text += "\n}\n";
    return text;
}

void WriteScheduleFile(const std::string& requested, const TScheduleFile& file, TFileCalls& calls)
{
    // Formatting runs first, so a refused file throws before anything on disk is touched.
    const std::string text = FormatScheduleFile(file, requested);
    // WriteFileSafely reports a failure as a value, which becomes the German message here.
    if (const std::optional<TWriteFailure> failure = WriteFileSafely(requested, text, calls))
        throw EScheduleFileError(Message(requested, "", WriteFailureText(*failure)));
}

}  // namespace lumivo
