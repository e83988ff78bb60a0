#pragma once

// A small inserter of the Atlas commands a dump writes, reading a script the
// way Atlas does, so that tests can put a dumped table back into a ROM and
// compare: text between commands is inserted at the current position, with
// newlines ignored, "<$XX>" a raw byte and otherwise the longest table text
// first; #JMP(start, last) sets the position and its inclusive bound, past
// which text is cut silently; #HDR(n) and #ENDIANSWAP("TRUE") set how
// pointers are written; #W16, #W24 and #W32 write the whole pointer to the
// current position, #WLB, #WHB, #WBB and #WUB one byte of it. A line
// starting with "//" is a comment. It shares no code with the dump.

#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace varnis::testing {

class AtlasInserter final {
public:
    // Reads the entries of a table file: HEX=text, /HEX=text and *HEX=text.
    explicit AtlasInserter(std::string_view tableFile) {
        while (!tableFile.empty()) {
            const std::size_t end = tableFile.find('\n');
            std::string_view line = tableFile.substr(0, end);
            tableFile =
                end == std::string_view::npos ? std::string_view() : tableFile.substr(end + 1);
            if (!line.empty() && (line.front() == '/' || line.front() == '*'))
                line.remove_prefix(1);
            const std::size_t equals = line.find('=');
            if (equals == std::string_view::npos || equals == 0)
                continue;
            std::vector<std::uint8_t> key;
            for (std::size_t i = 0; i + 1 < equals; i += 2)
                key.push_back(static_cast<std::uint8_t>(
                    std::stoi(std::string(line.substr(i, 2)), nullptr, 16)));
            const std::string text(line.substr(equals + 1));
            if (!text.empty())
                keys_.emplace(text, key); // the first key of a text
        }
    }

    // Inserts the script into image; the error, or nothing when it went in.
    [[nodiscard]] std::optional<std::string> Insert(std::string_view script,
                                                    std::vector<std::uint8_t>& image) {
        image_ = &image;
        while (!script.empty()) {
            const std::size_t end = script.find('\n');
            const std::string_view line = script.substr(0, end);
            script = end == std::string_view::npos ? std::string_view() : script.substr(end + 1);
            if (line.starts_with("//"))
                continue;
            if (line.starts_with("#")) {
                if (auto error = Flush())
                    return error;
                if (auto error = Command(line))
                    return error;
                continue;
            }
            text_ += line;
        }
        return Flush();
    }

    // The table file the script's #ADDTBL named.
    std::string tableFile;

private:
    [[nodiscard]] static std::int64_t Number(std::string_view text) {
        while (!text.empty() && text.front() == ' ')
            text.remove_prefix(1);
        if (text.starts_with("$-"))
            return -std::stoll(std::string(text.substr(2)), nullptr, 16);
        if (text.starts_with("$"))
            return std::stoll(std::string(text.substr(1)), nullptr, 16);
        return std::stoll(std::string(text));
    }

    [[nodiscard]] std::optional<std::string> Command(std::string_view line) {
        const std::size_t open = line.find('(');
        const std::size_t close = line.rfind(')');
        if (open == std::string_view::npos || close == std::string_view::npos)
            return "not a command: " + std::string(line);
        const std::string name(line.substr(0, open));
        const std::string_view inside = line.substr(open + 1, close - open - 1);
        std::vector<std::string_view> parameters;
        for (std::string_view rest = inside;;) {
            const std::size_t comma = rest.find(',');
            parameters.push_back(rest.substr(0, comma));
            if (comma == std::string_view::npos)
                break;
            rest = rest.substr(comma + 1);
        }
        if (name == "#VAR" || name == "#ACTIVETBL")
            return std::nullopt;
        if (name == "#ADDTBL") {
            tableFile = std::string(parameters[0].substr(1, parameters[0].size() - 2));
            return std::nullopt;
        }
        if (name == "#JMP") {
            position_ = Number(parameters[0]);
            last_ = parameters.size() > 1 ? Number(parameters[1])
                                          : static_cast<std::int64_t>(image_->size()) - 1;
            return std::nullopt;
        }
        if (name == "#HDR") {
            header_ = Number(parameters[0]);
            return std::nullopt;
        }
        if (name == "#ENDIANSWAP") {
            swap_ = parameters[0] == "\"TRUE\"";
            return std::nullopt;
        }
        const std::int64_t at = Number(parameters[0]);
        const std::uint64_t value = static_cast<std::uint64_t>(position_ - header_);
        static const std::map<std::string, int> widths = {{"#W16", 2}, {"#W24", 3}, {"#W32", 4}};
        static const std::map<std::string, int> bytes = {
            {"#WLB", 0}, {"#WHB", 1}, {"#WBB", 2}, {"#WUB", 3}};
        if (const auto width = widths.find(name); width != widths.end()) {
            for (int b = 0; b < width->second; ++b) {
                const int stored = swap_ ? width->second - 1 - b : b;
                if (!Put(at + stored, static_cast<std::uint8_t>(value >> (8 * b))))
                    return "pointer outside the image: " + std::string(line);
            }
            return std::nullopt;
        }
        if (const auto byte = bytes.find(name); byte != bytes.end()) {
            if (!Put(at, static_cast<std::uint8_t>(value >> (8 * byte->second))))
                return "pointer outside the image: " + std::string(line);
            return std::nullopt;
        }
        return "unknown command: " + std::string(line);
    }

    [[nodiscard]] bool Put(std::int64_t at, std::uint8_t byte) {
        if (at < 0 || at >= static_cast<std::int64_t>(image_->size()))
            return false;
        (*image_)[static_cast<std::size_t>(at)] = byte;
        return true;
    }

    [[nodiscard]] static int Hex(char c) {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        return -1;
    }

    // Encodes the text read since the last command and writes it.
    [[nodiscard]] std::optional<std::string> Flush() {
        const std::string text = std::move(text_);
        text_.clear();
        for (std::size_t at = 0; at < text.size();) {
            std::vector<std::uint8_t> bytes;
            if (at + 5 <= text.size() && text[at] == '<' && text[at + 1] == '$' &&
                text[at + 4] == '>' && Hex(text[at + 2]) >= 0 && Hex(text[at + 3]) >= 0) {
                bytes.push_back(
                    static_cast<std::uint8_t>(Hex(text[at + 2]) * 16 + Hex(text[at + 3])));
                at += 5;
            } else {
                std::size_t longest = 0;
                for (const auto& [entry, key] : keys_)
                    if (entry.size() > longest &&
                        std::string_view(text).substr(at).starts_with(entry)) {
                        longest = entry.size();
                        bytes = key;
                    }
                if (longest == 0)
                    return "no table text for \"" + text.substr(at, 12) + "\"";
                at += longest;
            }
            for (const std::uint8_t byte : bytes) {
                // Past the range's last byte, text is cut.
                if (position_ <= last_ && !Put(position_, byte))
                    return "text outside the image";
                ++position_;
            }
        }
        return std::nullopt;
    }

    std::multimap<std::string, std::vector<std::uint8_t>> keys_;
    std::vector<std::uint8_t>* image_ = nullptr;
    std::string text_;
    std::int64_t position_ = 0;
    std::int64_t last_ = -1;
    std::int64_t header_ = 0;
    bool swap_ = false;
};

} // namespace varnis::testing
