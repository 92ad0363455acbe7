#include "hostile_game.h"

#include "support/afs_archive.h"
#include "support/kelmora_xml.h"

#include "xml/xml_document.h"

#include <algorithm>
#include <sstream>
#include <stdexcept>

namespace hostile {

std::string configuration(const std::string& modules) { return testconfig::kelmoraXml(modules); }

std::string afsModule(const std::vector<std::string>& patchFolders) { return testconfig::afsModule(patchFolders); }

std::string selectorModule(const std::string& name, const std::string& file) {
    return testconfig::selectorModule(name, file);
}

// Combines an XML declaration, CRLF line ends, an entity, a comment and an element with a single
// attribute, so that the broken variants start from a document that uses many parts of the syntax.
std::string stadiumData() {
    return "<?xml version=\"1.0\"?>\r\n<KELMORA>\r\n  <StadiumSelector>\r\n"
           "    <Stadium name=\"Arena &amp; Park\" continent=\"Europe\" nation=\"Nowhere\" city=\"Town\""
           " audience=\"45000\" year=\"1999\" licensed=\"1\"/>\r\n"
           "    <!-- the second stadium keeps everything but its name -->\r\n"
           "    <Stadium name=\"Second\"/>\r\n  </StadiumSelector>\r\n</KELMORA>\r\n";
}

// The second entry has no name or index, and its artist is a numeric character reference to a
// letter outside ASCII (233).
std::string musicData() {
    return "<KELMORA><MusicSelector><Music name=\"Song\" artist=\"Band\" index=\"7\"/>"
           "<Music artist=\"&#233;\"/></MusicSelector></KELMORA>";
}

std::string exhibitionData() {
    return "<KELMORA><ExhibitionCategorySelector><NationCategory>"
           "<category text=\"Europe\" icon=\"eu\"><team>1</team><team>2</team></category>"
           "</NationCategory><LeagueCategory><category text=\"League\" icon=\"lg\"><team>30</team></category>"
           "</LeagueCategory></ExhibitionCategorySelector></KELMORA>";
}

// Each case holds a name, the text and a part of the parser's error message; an empty message
// stands for any error. The document must have a root tag without attributes and its end tag,
// since the cases are cut and joined at these two places.
std::vector<BrokenDocument> brokenDocuments(const std::string& wellFormed) {
    const std::string rootEnd = "</KELMORA>";
    const std::size_t rootEndAt = wellFormed.rfind(rootEnd);
    // The start tag has 9 characters. If it is missing, find returns npos and adding 9 wraps round
    // to 8, which the test for less than 9 catches; a tag that is found gives at least 9.
    const std::size_t rootStartEnd = wellFormed.find("<KELMORA>") + 9;
    if (rootEndAt == std::string::npos || rootStartEnd < 9) throw std::logic_error("no KELMORA root");
    // Everything up to the root's end tag: the root is still open after it.
    const std::string open = wellFormed.substr(0, rootEndAt);
    // Holds the root's end tag and whatever follows it, such as the final line break of the
    // stadium data.
    const std::string close = wellFormed.substr(rootEndAt);
    // Inserts directly after the root's start tag, so the parser meets the fault before any
    // element of the original document.
    auto insideRoot = [&](const std::string& inserted) {
        return wellFormed.substr(0, rootStartEnd) + inserted + wellFormed.substr(rootStartEnd);
    };
    // The NUL is added by count because a "\0" literal passed as a string would arrive empty. The
    // parser receives a C string, so for it the text stops just after the root's start tag, and
    // the root is never ended.
    std::string withNul = insideRoot("");
    withNul.insert(rootStartEnd, 1, '\0');
    return {
        {"empty document", "", "Empty document"},
        {"no root element", " \r\n\t<!-- only a comment -->\r\n", "Root element not found"},
        {"incorrect tag name character", insideRoot("< Stadium/>"), "Incorrect tag name character"},
        {"incorrect ! tag", insideRoot("<!x>"), "Incorrect ! tag"},
        {"incorrect comment tag", insideRoot("<!-x-->"), "Incorrect comment tag"},
        {"incorrect tag after <![", insideRoot("<![X[y]]>"), "Incorrect tag at"},
        {"unterminated element tag", open + "<Module name='x>", "Element tag at offset"},
        {"unterminated element end tag", wellFormed.substr(0, rootEndAt + rootEnd.size() - 1),
         "Element end tag at offset"},
        {"unterminated CDATA section", open + "<![CDATA[x", "CDATA Section at offset"},
        {"unterminated processing instruction", open + "<?pi x", "Processing instruction at offset"},
        {"unterminated comment", open + "<!-- x", "Comment at offset"},
        {"unterminated doctype", "<!DOCTYPE KELMORA [<!ENTITY e 'v'>" + wellFormed, "Doctype at offset"},
        {"unterminated tag", open + "<", "tag at offset"},
        {"markup declaration outside a doctype", "<!ELEMENT KELMORA ANY>" + wellFormed, ""},
        {"sibling to the root", wellFormed + "<KELMORA/>", "is sibling to root"},
        {"end tag without start tag", "</KELMORA>" + wellFormed, "No start tag for end tag"},
        {"end tag that does not match", open + "<Configuration></Module>" + close, "does not match start tag"},
        {"element not ended", open, "not ended"},
        {"NUL byte inside the root", withNul, "not ended"},
        {"start tag too long for its length field",
         "<KELMORA a='" + std::string(5u << 20, 'x') + "'>" + wellFormed.substr(rootStartEnd), "too long"},
        {"end tag too long for its length field", open + "</KELMORA" + std::string(1100, ' ') + ">", "too long"},
        {"random bytes", patternBytes(4096, 99), ""},
    };
}

// The text goes in as a C string and ends at its first NUL. Searching for an empty message
// succeeds at position 0, so such a case checks only the refusal.
void expectRejected(const BrokenDocument& broken) {
    XmlDocument document;
    EXPECT_FALSE(document.setDocument(broken.text.c_str()));
    EXPECT_NE(document.errorText().find(broken.message), std::string::npos) << document.errorText();
}

// Spaces the cuts evenly up to the last '>', which must exist. With lastCut 200 and count 10 the
// lengths are 20, 40 and so on to 200, the longest lacking only that '>' and what follows it.
std::vector<std::string> truncations(const std::string& wellFormed, std::size_t count) {
    // Cut before the '>' that ends the root: nothing after it may complete the document.
    const std::size_t lastCut = wellFormed.rfind('>');
    std::vector<std::size_t> lengths;
    for (std::size_t i = 1; i <= count; ++i) lengths.push_back(i * lastCut / count);
    // Integer division repeats lengths when the text is short: lastCut 5 and count 10 give 0, 1,
    // 1, 2, 2 up to 5. The lengths never decrease, so removing equal neighbours removes all
    // duplicates; the zero is skipped below.
    lengths.erase(std::unique(lengths.begin(), lengths.end()), lengths.end());
    std::vector<std::string> cuts;
    for (std::size_t length : lengths)
        if (length > 0) cuts.push_back(wellFormed.substr(0, length));
    return cuts;
}

namespace {
void putField(std::string& bytes, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>(value >> (8 * i));
}
} // namespace

std::string archiveOf(const std::vector<std::string>& entries) { return testarchive::afsArchive(entries); }

// The count in the header and the room for table fields are separate arguments, so a header can
// announce more entries than its table holds.
std::string archiveHead(std::uint32_t entryCount, std::size_t fieldsWritten) {
    std::string bytes(8 + 8 * fieldsWritten, '\0');
    // The length is given because the tag contains a NUL. Built from the bare literal it would
    // have 3 characters, and the replacement would shift everything after it by one byte.
    bytes.replace(0, 4, std::string("AFS\0", 4));
    putField(bytes, 4, entryCount);
    return bytes;
}

// A xorshift generator: the same seed gives the same bytes, and a shorter result is the beginning
// of a longer one. A zero state would yield zeros only; as the multiplier is odd, that needs a
// seed for which seed + 7 wraps to zero.
std::string patternBytes(std::size_t length, unsigned seed) {
    std::string bytes(length, '\0');
    std::uint32_t state = 0x2545F491u * (seed + 7);
    for (char& c : bytes) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        c = static_cast<char>(state);
    }
    return bytes;
}

std::vector<std::string> sampleEntries() {
    std::vector<std::string> entries;
    // Sizes run from 700 to 1495 and seeds from 40 to 55, so a mixed-up entry shows in both length
    // and content.
    for (unsigned i = 0; i < 16; ++i) entries.push_back(patternBytes(700 + 53 * i, 40 + i));
    return entries;
}

// At 2500 bytes this is longer than entry 1 (753 bytes) and than the one sector that entry
// occupies, so reading it whole needs more room than the archive gives.
std::string sampleReplacement() { return patternBytes(2500, 77); }

void writeSampleGame(const GameFolder& game) {
    game.writeFile("img/sample.afs", archiveOf(sampleEntries()));
    game.writeFile("kelmora/patches/sample.afs/crowd_1.bin", sampleReplacement());
}

// The 3 given to load-archive is the number the reads use. Entry 1 has a replacement and entry 2
// has none, so one run covers both.
const char* const kSampleCommands =
    "load-archive 3 img\\sample.afs read 3 1 out1.bin read 3 2 out2.bin stadiums music categories sites";

std::map<std::string, unsigned long> summaryFields(const std::string& output, const std::string& name) {
    std::map<std::string, unsigned long> fields;
    const std::size_t at = output.find(name + "\t");
    if (at == std::string::npos) return fields;
    std::istringstream line(withoutCarriageReturns(output.substr(at, output.find('\n', at) - at)));
    std::string field;
    std::getline(line, field, '\t');
    while (std::getline(line, field, '\t')) {
        const std::size_t equals = field.find('=');
        fields[field.substr(0, equals)] = std::stoul(field.substr(equals + 1));
    }
    return fields;
}

std::string withoutCarriageReturns(const std::string& text) {
    std::string result;
    result.reserve(text.size());
    for (char c : text)
        if (c != '\r') result += c;
    return result;
}

// The tab after the kind keeps a longer word with the same beginning from matching. Calling rfind
// with position 0 compares at the start of the line only.
std::vector<std::string> rowsOf(const std::string& output, const std::string& kind) {
    std::vector<std::string> rows;
    std::istringstream in(withoutCarriageReturns(output));
    for (std::string line; std::getline(in, line);)
        if (line.rfind(kind + "\t", 0) == 0) rows.push_back(line);
    return rows;
}

std::vector<std::string> logLines(const GameFolder& game) {
    std::vector<std::string> lines;
    std::istringstream in(withoutCarriageReturns(game.readFile("kelmora/log.txt")));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

bool hasLine(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

std::size_t countLinesStartingWith(const std::vector<std::string>& lines, const std::string& prefix) {
    return static_cast<std::size_t>(std::count_if(
        lines.begin(), lines.end(), [&](const std::string& line) { return line.rfind(prefix, 0) == 0; }));
}

// Reports sizes and an offset, since the data is binary and unreadable when printed. If one string
// is the beginning of the other, the offset is the shorter length.
testing::AssertionResult sameBytes(const std::string& got, const std::string& expected) {
    if (got == expected) return testing::AssertionSuccess();
    std::size_t at = 0;
    while (at < got.size() && at < expected.size() && got[at] == expected[at]) ++at;
    return testing::AssertionFailure() << got.size() << " bytes where " << expected.size()
                                       << " were expected, the first difference at offset " << at;
}

// The timeout is tested first because the exit code of a game that was stopped does not tell how
// it would have ended.
testing::AssertionResult ranToTheEnd(const GameFolder::Run& run) {
    if (run.timedOut) return testing::AssertionFailure() << "the game hung (stopped after the timeout)";
    if (run.exitCode != 0)
        return testing::AssertionFailure() << "the game ended with " << run.exitCode << ": " << run.errors;
    return testing::AssertionSuccess();
}

// The file must exist, and it stays open as long as this object lives. The sharing value decides
// what other programs may still do with it: 0 refuses them any access to its data.
HeldFile::HeldFile(const std::string& path, unsigned long sharing)
    : handle_(CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, sharing, nullptr, OPEN_EXISTING,
                          FILE_ATTRIBUTE_NORMAL, nullptr)) {}

HeldFile::~HeldFile() {
    if (held()) CloseHandle(handle_);
}

namespace {
template <typename MakeFolder, typename CreateFile>
void writeThrough(const std::string& path, const std::string& bytes, MakeFolder makeFolder, CreateFile create) {
    // Starts after the drive's "C:\", so the path must be absolute with backslashes: C:\a\b\f.bin
    // makes C:\a, then C:\a\b. Results are not looked at, since a folder may already exist; one
    // that is really missing makes the file creation fail.
    for (std::size_t slash = path.find('\\', 3); slash != std::string::npos; slash = path.find('\\', slash + 1))
        makeFolder(path.substr(0, slash));
    HANDLE file = create(path);
    if (file == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot create " + path);
    DWORD written = 0;
    const BOOL done = WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    // Closed before the check, so the exception does not leave the handle open.
    CloseHandle(file);
    if (!done || written != bytes.size()) throw std::runtime_error("cannot write " + path);
}

// The prefix lifts the MAX_PATH limit but also turns off path clean-up, so the path must be
// absolute and free of forward slashes and dot parts. Widening byte by byte is right for ASCII
// only.
std::wstring longForm(const std::string& path) { return L"\\\\?\\" + std::wstring(path.begin(), path.end()); }
} // namespace

void writeAnsiFile(const std::string& path, const std::string& bytes) {
    writeThrough(
        path, bytes, [](const std::string& folder) { CreateDirectoryA(folder.c_str(), nullptr); },
        [](const std::string& file) {
            return CreateFileA(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                               nullptr);
        });
}

// The folders are made in the long form too, because the limit applies to each of them as well as
// to the file.
void writeLongPathFile(const std::string& path, const std::string& bytes) {
    writeThrough(
        path, bytes, [](const std::string& folder) { CreateDirectoryW(longForm(folder).c_str(), nullptr); },
        [](const std::string& file) {
            return CreateFileW(longForm(file).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
        });
}

namespace {
// Empties the folder before removing it, deepest level first, as RemoveDirectoryW takes only empty
// folders.
void removeTree(const std::wstring& folder) {
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((folder + L"\\*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            const std::wstring name = found.cFileName;
            // These two entries name the folder itself and its parent; following them would leave
            // the tree or never end.
            if (name == L"." || name == L"..") continue;
            if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                removeTree(folder + L"\\" + name);
            else
                DeleteFileW((folder + L"\\" + name).c_str());
        } while (FindNextFileW(search, &found));
        // An open search keeps the folder in use, so it has to end before the removal.
        FindClose(search);
    }
    RemoveDirectoryW(folder.c_str());
}
} // namespace

void removeLongPathTree(const std::string& folder) { removeTree(longForm(folder)); }

} // namespace hostile
