#include "search/table/AtlasText.h"

#include "search/rom/HexText.h"

#include <algorithm>

namespace varnis {
namespace {

// The raw byte "<$XX>" at text[at], or -1.
[[nodiscard]] int RawByteAt(std::string_view text, std::size_t at) {
    if (at + 5 > text.size() || text[at] != '<' || text[at + 1] != '$' || text[at + 4] != '>')
        return -1;
    return HexPairValue(text, at + 2);
}

[[nodiscard]] std::string RawText(std::span<const std::uint8_t> bytes) {
    std::string text;
    for (const std::uint8_t byte : bytes)
        text += "<$" + Hex2(byte) + ">";
    return text;
}

// One key of the bytes being written.
struct Token {
    std::size_t at = 0;     // its first byte
    std::size_t length = 1; // its bytes
    const TableEntry* entry = nullptr;
    bool raw = false;
};

[[nodiscard]] std::vector<Token> Tokens(const TextTable& table,
                                        std::span<const std::uint8_t> bytes) {
    std::vector<Token> tokens;
    for (std::size_t at = 0; at < bytes.size();) {
        Token token;
        token.at = at;
        token.entry = KeyAt(table, bytes, at);
        token.length = token.entry != nullptr ? TokenLength(*token.entry) : 1;
        // Nothing the reading could give back as this key; a linked entry's
        // parameters are bytes of their own.
        token.raw =
            token.entry == nullptr || token.entry->text.empty() || token.entry->linkedBytes > 0;
        tokens.push_back(token);
        at += token.length;
    }
    return tokens;
}

} // namespace

AtlasReading::AtlasReading(const TextTable& table) {
    std::unordered_map<std::string_view, std::size_t> keysOfText;
    for (const TableEntry& entry : table.entries)
        if (!entry.text.empty())
            ++keysOfText[entry.text];
    for (const TableEntry& entry : table.entries) {
        if (entry.text.empty())
            continue;
        byFirst_[static_cast<unsigned char>(entry.text.front())].push_back(
            {entry.text, &entry, keysOfText[entry.text] > 1});
    }
    for (auto& [first, texts] : byFirst_)
        std::stable_sort(texts.begin(), texts.end(), [](const Text& a, const Text& b) {
            return a.text.size() > b.text.size();
        });
}

std::optional<AtlasReading::Piece> AtlasReading::Read(std::string_view text, std::size_t at) const {
    if (const int raw = RawByteAt(text, at); raw >= 0)
        return Piece{{static_cast<std::uint8_t>(raw)}, 5};
    const auto found = byFirst_.find(static_cast<unsigned char>(text[at]));
    if (found == byFirst_.end())
        return std::nullopt;
    for (const Text& candidate : found->second) {
        if (text.substr(at).starts_with(candidate.text)) {
            if (candidate.shared)
                return std::nullopt;
            return Piece{candidate.entry->key, candidate.text.size()};
        }
    }
    return std::nullopt;
}

std::string AtlasText(const AtlasReading& reading, const TextTable& table,
                      std::span<const std::uint8_t> bytes) {
    std::vector<Token> tokens = Tokens(table, bytes);
    const auto pieceOf = [&bytes](const Token& token) {
        return token.raw ? RawText(bytes.subspan(token.at, token.length))
                         : std::string(token.entry->text);
    };
    const auto endsLine = [](const Token& token) {
        return token.entry != nullptr && token.entry->kind == TokenKind::LineBreak;
    };
    // A line's first text must not read as a command or a comment.
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        const bool startsLine = i == 0 || endsLine(tokens[i - 1]);
        if (startsLine && !tokens[i].raw &&
            (tokens[i].entry->text.front() == '#' || tokens[i].entry->text.front() == '/'))
            tokens[i].raw = true;
    }

    // Read the text back as the inserter will; at the first place it gives
    // other bytes, the key there is written raw, and the reading starts over.
    // Raw bytes read back as themselves, so this ends.
    for (;;) {
        std::string text;
        std::vector<std::size_t> startOf;
        for (const Token& token : tokens) {
            startOf.push_back(text.size());
            text += pieceOf(token);
        }
        std::optional<std::size_t> wrongAt;
        std::size_t byte = 0;
        for (std::size_t at = 0; at < text.size();) {
            const auto piece = reading.Read(text, at);
            if (!piece || byte + piece->bytes.size() > bytes.size() ||
                !std::equal(piece->bytes.begin(), piece->bytes.end(), bytes.begin() + byte)) {
                wrongAt = at;
                break;
            }
            at += piece->characters;
            byte += piece->bytes.size();
        }
        if (!wrongAt && byte < bytes.size())
            wrongAt = text.size();
        if (!wrongAt)
            break;
        // The key the wrong reading starts in, or the nearest one before it
        // that is still written as text.
        std::ptrdiff_t token =
            std::upper_bound(startOf.begin(), startOf.end(), *wrongAt) - startOf.begin() - 1;
        while (token >= 0 && tokens[static_cast<std::size_t>(token)].raw)
            --token;
        if (token < 0)
            break; // cannot happen: a text of raw bytes alone reads back whole
        tokens[static_cast<std::size_t>(token)].raw = true;
    }

    std::string script;
    for (const Token& token : tokens) {
        script += pieceOf(token);
        if (endsLine(token))
            script += '\n';
    }
    return script;
}

} // namespace varnis
