/*
 * Turns table files into entries with an index by first byte, and uses them to decode bytes,
 * encode text and write the table out again. LoadTextTable and AsciiTable both go through
 * ParseTextTable, which feeds a TableBuilder line by line and then has it sort the index, so their
 * tables keep the same rules. KeyAt depends on that sorted index, and DecodeText depends on KeyAt.
 * EncodeText and EndTokenEndsAt walk the entries themselves instead. Failures leave as RomError.
 */
#include "search/text/TextTable.h"

#include "search/rom/FileAccess.h"
#include "search/rom/HexText.h"
#include "search/rom/RomImage.h"
#include "search/rom/Utf8Text.h"

#include <algorithm>
#include <unordered_map>

namespace varnis {
namespace {

// Made from the parsed bytes, not from the digits in the line, so two spellings of one key give
// the same string. It serves both the duplicate check and TableFileText.
[[nodiscard]] std::string KeyText(std::span<const std::uint8_t> key) {
    std::string text;
    for (const std::uint8_t byte : key) {
        text += Hex2(byte);
    }
    return text;
}

// The UTF-8 character that starts at text[at], whole.
[[nodiscard]] std::string_view CharacterAt(std::string_view text, std::size_t at) {
    // Bytes of the form 10xxxxxx continue a character: at C3 A9 the loop takes A9 too and returns
    // both bytes. EncodeText needs this so that its message does not cut a character in half.
    std::size_t end = at + 1;
    while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        ++end;
    return text.substr(at, end - at);
}

// Takes the lines in file order through addLine, then gives the table away in finish, after which
// the builder is spent.
class TableBuilder final {
public:
    explicit TableBuilder(std::string_view sourceName) : sourceName_(sourceName) {}

    // A line ends in one of three ways: a new entry, a note in skipped, or a RomError that stops
    // the whole parse.
    void addLine(std::string_view line, std::size_t number) {
        // Files with CRLF line ends leave a '\r' here, which would otherwise become part of the
        // entry's text.
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        using Kind = SkippedLine::Kind;
        // This must stay ahead of the checks below, since front() needs a line that is not empty.
        if (line.find_first_not_of(" \t") == std::string_view::npos)
            return skip(number, Kind::Blank);
        if (line.front() == '#')
            return skip(number, Kind::Comment);
        if (line.front() == '(' || line.front() == '[')
            return skip(number, Kind::Bookmark);
        if (line.front() == '!' || line.front() == '@')
            return skip(number, Kind::Dakuten);
        // Must come before the '/' case further down, where "<END>" would be taken for a key and
        // refused.
        if (line.starts_with("/<"))
            return skip(number, Kind::EndWithoutBytes);
        // Checked after the skipped kinds, so a comment in some other encoding does not make the
        // table fail.
        if (!IsUtf8(line))
            fail(number, "not UTF-8 text");

        TableEntry entry;
        entry.line = number;
        const bool linked = line.front() == '$';
        if (line.front() == '/' || line.front() == '*') {
            entry.kind = line.front() == '/' ? TokenKind::End : TokenKind::LineBreak;
            line.remove_prefix(1);
        } else if (linked) {
            line.remove_prefix(1);
            // The parameters' count after the text's last comma.
            const std::size_t comma = line.rfind(',');
            // A missing comma gives an empty count, which the next check refuses.
            const std::string_view count =
                comma == std::string_view::npos ? std::string_view() : line.substr(comma + 1);
            // Three digits at most keep std::stoul within range, the largest count being 999.
            if (count.empty() || count.size() > 3 ||
                count.find_first_not_of("0123456789") != std::string_view::npos)
                fail(number, "expected $HEX=text,N with N the parameters' bytes");
            entry.linkedBytes = static_cast<std::size_t>(std::stoul(std::string(count)));
            // Cutting at the last comma lets the text hold commas: "F0=a,b,2" leaves "F0=a,b" with
            // 2 parameter bytes.
            line = line.substr(0, comma);
        }
        // The first '=' divides the line, so the text may hold more of them: "3D==" is key 3D with
        // the text "=".
        const std::size_t equals = line.find('=');
        const std::string_view keyText = line.substr(0, equals);
        // Only end tokens and line breaks may go without '='; then the whole rest of the line is
        // the key. A linked entry still has the kind Text here, so it needs one.
        if (equals == std::string_view::npos && entry.kind == TokenKind::Text)
            fail(number, "expected HEX=text");
        if (equals != std::string_view::npos)
            entry.text = line.substr(equals + 1);
        if (entry.kind == TokenKind::Text && entry.text.empty())
            fail(number, "no text after '='");
        if (keyText.empty() && equals == std::string_view::npos)
            fail(number, entry.kind == TokenKind::End ? "no key after '/'" : "no key after '*'");
        entry.key = parseKey(keyText, number);

        // Looked up by the whole key: a file of many keys that share their
        // first byte loads in linear time.
        const std::string hexKey = KeyText(entry.key);
        // try_emplace leaves an existing element alone, so the map keeps the first line's number
        // and the message can name it.
        if (const auto [earlier, added] = lineOfKey_.try_emplace(hexKey, number); !added) {
            table_.warnings.push_back(std::string(sourceName_)
                                          .append(":")
                                          .append(std::to_string(number))
                                          .append(": duplicate key ")
                                          .append(hexKey)
                                          .append(", first on line ")
                                          .append(std::to_string(earlier->second))
                                          .append(": the first is kept"));
            return skip(number, SkippedLine::Kind::DuplicateKey);
        }
        table_.hasEndToken = table_.hasEndToken || entry.kind == TokenKind::End;
        // The index is taken before the entry is pushed, when size() is still the place it will
        // get. front() is valid because parseKey refuses an empty key.
        table_.byFirstByte[entry.key.front()].push_back(
            static_cast<std::uint32_t>(table_.entries.size()));
        table_.entries.push_back(std::move(entry));
    }

    // Sorts each first byte's keys longest first, which is what lets KeyAt stop at its first hit.
    // Two different keys of equal length cannot both match the same bytes, so their order does not
    // affect decoding.
    [[nodiscard]] TextTable finish() {
        for (auto& indexes : table_.byFirstByte) {
            std::stable_sort(indexes.begin(), indexes.end(), [this](auto a, auto b) {
                return table_.entries[a].key.size() > table_.entries[b].key.size();
            });
        }
        return std::move(table_);
    }

private:
    // Checks the digits before it converts any, so HexPairValue sees only whole pairs of hex
    // digits: "8F0A" gives 8F, 0A.
    [[nodiscard]] std::vector<std::uint8_t> parseKey(std::string_view text, std::size_t number) {
        if (text.empty())
            fail(number, "no key before '='");
        for (const char c : text) {
            if (HexDigitValue(c) < 0)
                fail(number, std::string("'").append(text).append("' is not a key of hex digits"));
        }
        if (text.size() % 2 != 0)
            fail(number, "key '" + std::string(text) + "' has an odd number of digits");
        if (text.size() > 2 * MaxKeyBytes)
            fail(number, "key '" + std::string(text) + "' is longer than " +
                             std::to_string(MaxKeyBytes) + " bytes");
        std::vector<std::uint8_t> key;
        for (std::size_t i = 0; i < text.size(); i += 2) {
            key.push_back(static_cast<std::uint8_t>(HexPairValue(text, i)));
        }
        return key;
    }

    void skip(std::size_t number, SkippedLine::Kind kind) {
        table_.skipped.push_back({number, kind});
    }

    [[noreturn]] void fail(std::size_t number, const std::string& reason) const {
        throw RomError(std::string(sourceName_) + ":" + std::to_string(number) + ": " + reason);
    }

    // A view, not a copy: the name given to the constructor must outlive the builder.
    std::string_view sourceName_;
    TextTable table_;
    std::unordered_map<std::string, std::size_t> lineOfKey_;
};

} // namespace

TextTable ParseTextTable(std::string_view content, std::string_view sourceName) {
    // A byte-order mark some editors write is not part of the first key.
    if (content.starts_with("\xEF\xBB\xBF"))
        content.remove_prefix(3);
    TableBuilder builder(sourceName);
    // Skipped lines count too, so the numbers in messages agree with those of the file.
    std::size_t number = 1;
    while (!content.empty()) {
        const std::size_t end = content.find('\n');
        builder.addLine(content.substr(0, end), number++);
        // The last line may lack its '\n'. When it has one, content is empty after the removal
        // below, and no extra blank line is recorded.
        if (end == std::string_view::npos)
            break;
        content.remove_prefix(end + 1);
    }
    return builder.finish();
}

TextTable LoadTextTable(const std::string& fileName) {
    std::string content;
    try {
        const auto file = detail::OpenExisting(fileName, /*forWriting=*/false);
        const std::uint64_t size = detail::FileSize(file);
        // A table has a few hundred lines; anything far larger is not one.
        if (size > MaxTableFileBytes)
            throw RomError("larger than " + std::to_string(MaxTableFileBytes / 1024 / 1024) +
                           " MB, not a table file");
        // Sized only after the limit check, so a huge file is refused before memory is taken for
        // it.
        content.resize(static_cast<std::size_t>(size));
        detail::ReadExactly(file, content.data(), content.size(), 0);
    } catch (const RomError& error) {
        throw RomError(fileName + ": " + error.what());
    }
    // Stays outside the try block: parse errors already begin with the file's name and would get
    // it twice.
    return ParseTextTable(content, fileName);
}

std::string TableFileText(const TextTable& table) {
    std::string text;
    for (const TableEntry& entry : table.entries) {
        if (entry.kind == TokenKind::End)
            text += '/';
        else if (entry.kind == TokenKind::LineBreak)
            text += '*';
        else if (entry.linkedBytes > 0)
            text += '$';
        text += KeyText(entry.key);
        // An end token or line break without text is written as its key alone, such as "/00".
        if (entry.kind == TokenKind::Text || !entry.text.empty())
            text += "=" + entry.text;
        // The count goes last because addLine looks for it after the last comma, so a text with
        // commas reads back unchanged.
        if (entry.linkedBytes > 0)
            text.append(",").append(std::to_string(entry.linkedBytes));
        text += '\n';
    }
    return text;
}

TextTable AsciiTable() {
    std::string lines = "/00\n";
    for (int byte = 0x20; byte <= 0x7E; ++byte) {
        // The awkward characters survive the parser: "23=#" does not start with '#', "20= " is not
        // blank, and "3D==" divides at its first '='.
        lines += Hex2(static_cast<std::uint32_t>(byte)) + "=" + static_cast<char>(byte) + "\n";
    }
    return ParseTextTable(lines, "ascii");
}

// parameters must hold at least linkedBytes bytes. DecodeText meets this because KeyAt matches an
// entry only when its parameters fit as well.
std::string LinkedText(const TableEntry& entry, std::span<const std::uint8_t> parameters) {
    std::string values;
    for (std::size_t i = 0; i < entry.linkedBytes; ++i)
        values.append(" $").append(Hex2(parameters[i]));
    // "<pause>" with $0F is "<pause $0F>"; a text of no brackets is followed
    // by its values.
    if (entry.text.ends_with('>'))
        return entry.text.substr(0, entry.text.size() - 1) + values + ">";
    return entry.text + values;
}

// `at` must lie inside bytes, since the byte there picks the list to try.
const TableEntry* KeyAt(const TextTable& table, std::span<const std::uint8_t> bytes,
                        std::size_t at) {
    for (const std::uint32_t index : table.byFirstByte[bytes[at]]) {
        const TableEntry& entry = table.entries[index];
        // The length test comes first and keeps std::equal inside bytes. A linked key F0 with two
        // parameters does not match when only F0 01 is left, and a shorter key may then still
        // match.
        if (at + TokenLength(entry) <= bytes.size() &&
            std::equal(entry.key.begin(), entry.key.end(), bytes.begin() + at))
            return &entry;
    }
    return nullptr;
}

DecodedText DecodeText(const TextTable& table, std::span<const std::uint8_t> bytes,
                       std::size_t maxBytes) {
    DecodedText decoded;
    const std::size_t limit = std::min(bytes.size(), maxBytes);
    std::size_t at = 0;
    // The limit bounds where a token starts, not where it ends: with maxBytes 4, a two-byte key at
    // 3 gives the length 5.
    while (at < limit) {
        const TableEntry* match = KeyAt(table, bytes, at);
        if (match == nullptr) {
            decoded.text += "<$" + Hex2(bytes[at]) + ">";
            ++decoded.unknownBytes;
            // Moves on by one byte only, so a key that starts at the very next byte is still
            // found.
            ++at;
            continue;
        }
        if (match->linkedBytes > 0) {
            decoded.text += LinkedText(*match, bytes.subspan(at + match->key.size()));
            at += TokenLength(*match);
            continue;
        }
        at += match->key.size();
        if (match->kind == TokenKind::End) {
            decoded.ended = true;
            // The end's text is kept apart from text, so callers can tell a string's content from
            // its end.
            decoded.endText = match->text.empty() ? std::string(DefaultEndText) : match->text;
            break;
        }
        decoded.text += match->text;
        if (match->kind == TokenKind::LineBreak)
            decoded.text += '\n';
    }
    decoded.length = at;
    return decoded;
}

std::vector<std::uint8_t> EncodeText(const TextTable& table, std::string_view text) {
    std::vector<std::uint8_t> bytes;
    std::size_t at = 0;
    while (at < text.size()) {
        const TableEntry* best = nullptr;
        for (const TableEntry& entry : table.entries) {
            // The strict '>' keeps the earliest entry when two have equally long texts. The choice
            // is not taken back: with only "A", "AB" and "BC", the text "ABC" takes "AB" and then
            // throws at "C".
            if (entry.kind == TokenKind::Text && text.substr(at).starts_with(entry.text) &&
                (best == nullptr || entry.text.size() > best->text.size()))
                best = &entry;
        }
        if (best == nullptr)
            throw RomError("'" + std::string(text) +
                           "' cannot be written with the table: nothing stands for '" +
                           std::string(CharacterAt(text, at)) + "'");
        bytes.insert(bytes.end(), best->key.begin(), best->key.end());
        // Moves forward each time, because addLine refuses a Text entry with an empty text.
        at += best->text.size();
    }
    return bytes;
}

bool EndTokenEndsAt(const TextTable& table, std::span<const std::uint8_t> data, std::size_t at) {
    for (const TableEntry& entry : table.entries) {
        // The key's size is compared with `at` before the subtraction, which would wrap otherwise.
        // `at` may equal data.size(), and at 0 the answer is false since keys are not empty.
        if (entry.kind == TokenKind::End && entry.key.size() <= at && at <= data.size() &&
            std::equal(entry.key.begin(), entry.key.end(), data.begin() + (at - entry.key.size())))
            return true;
    }
    return false;
}

} // namespace varnis
