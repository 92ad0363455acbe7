// PluginConfig: the questions start-up asks of kelmora.xml, on files in a temporary
// plug-in folder.
#include "core/plugin_config.h"

#include "core/ansi_text.h"

#include "temp_folder.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

namespace {

// Wraps the two sections in the root and Configuration elements the lookups walk through. Either
// argument may be empty, which leaves that section out. Both go in unescaped, so a case can pass
// broken or repeated markup.
std::string document(const std::string& debug, const std::string& modules) {
    return "<?xml version=\"1.0\"?>\n<KELMORA>\n<Configuration>\n" + debug + "\n" + modules +
           "\n</Configuration>\n</KELMORA>\n";
}

// The option texts are pasted in raw, so an entity such as "&#49;" reaches the parser as written
// and is decoded there, not here.
std::string debugSection(const std::string& console, const std::string& log) {
    return "<Debug><Console>" + console + "</Console><Log>" + log + "</Log></Debug>";
}

// Each test gets its own folder, and configure() may run many times within one test. Members are
// destroyed in reverse order, so config_ goes before the folder it points to.
class PluginConfigTest : public ::testing::Test {
protected:
    // Writes kelmora.xml and loads it into a fresh accessor.
    PluginConfig& configure(const std::string& text) {
        folder_.writeFile("kelmora.xml", text);
        // A fresh object for each text keeps anything read from the previous case out of the next
        // one. It also ends the life of the reference an earlier configure() returned.
        config_.reset(new PluginConfig(PathBuffer(folder_.path().c_str())));
        // The result is stored, not asserted, because some tests feed text that must fail to load.
        // The others check loaded_ themselves before trusting a "false" answer.
        loaded_ = config_->load();
        return *config_;
    }
    // Leaves the Debug section out, for tests that look at Module entries alone.
    PluginConfig& configureModules(const std::string& modules) {
        return configure(document("", "<Modules>\n" + modules + "\n</Modules>"));
    }

    TempFolder folder_;
    std::unique_ptr<PluginConfig> config_;
    bool loaded_ = false;
};

// The value is compared after entity decoding and without trimming: "&#49;" decodes to "1" and is
// on, while " 1" and "01" are off.
TEST_F(PluginConfigTest, DebugOptionIsOnOnlyForTheExactText1) {
    const struct {
        const char* text;
        bool on;
    } cases[] = {{"1", true},   {"0", false},   {"true", false}, {"yes", false}, {"01", false},
                 {" 1", false}, {"1 ", false},  {"", false},     {"2", false},   {"&#49;", true}};
    for (const auto& c : cases) {
        // The other option is held at "0", so an answer taken from the wrong element shows up. The
        // second half of the loop swaps the roles.
        configure(document(debugSection(c.text, "0"), ""));
        ASSERT_TRUE(loaded_);
        EXPECT_EQ(config_->isDebugOptionOn("Console"), c.on) << "Console '" << c.text << "'";
        EXPECT_FALSE(config_->isDebugOptionOn("Log"));
        configure(document(debugSection("0", c.text), ""));
        EXPECT_EQ(config_->isDebugOptionOn("Log"), c.on) << "Log '" << c.text << "'";
        EXPECT_FALSE(config_->isDebugOptionOn("Console"));
    }
}

// Each case puts a "1" where only a search that goes past the first match, or ignores level or
// letter case, would find it. An empty first element still ends the search: `<Debug/>` hides the
// filled Debug after it.
TEST_F(PluginConfigTest, OnlyTheFirstElementOfEachLevelCounts) {
    const struct {
        const char* why;
        std::string text;
    } cases[] = {
        {"second Debug", document("<Debug/>\n<Debug><Console>1</Console><Log>1</Log></Debug>", "")},
        {"second Console and Log",
         document("<Debug><Console>0</Console><Log/><Console>1</Console><Log>1</Log></Debug>", "")},
        {"second Configuration",
         "<KELMORA><Configuration/><Configuration>" + debugSection("1", "1") +
             "</Configuration></KELMORA>"},
        {"option outside Debug", document("<Console>1</Console><Log>1</Log>", "")},
        {"lower-case element names", document("<debug><console>1</console><log>1</log></debug>", "")},
    };
    for (const auto& c : cases) {
        configure(c.text);
        // Without this check a file that failed to parse would give the same "false" answers and
        // the case would prove nothing.
        ASSERT_TRUE(loaded_) << c.why;
        EXPECT_FALSE(config_->isDebugOptionOn("Console")) << c.why;
        EXPECT_FALSE(config_->isDebugOptionOn("Log")) << c.why;
    }
}

// Name and enable value must both match exactly, with no trimming or case folding. The unquoted
// enable=1 does not make the load fail; the attribute just does not count as "1".
TEST_F(PluginConfigTest, ModuleIsEnabledOnlyByEnable1AndItsExactName) {
    const struct {
        const char* entry;
        bool enabled;
    } cases[] = {
        {"<Module name=\"MusicSelector\" enable=\"1\"/>", true},
        {"<Module name='MusicSelector' enable='1'></Module>", true},
        {"<Module enable=\"1\" name=\"MusicSelector\" file=\"x.xml\"/>", true},
        {"<Module name=\"MusicSelector\" enable=\"0\"/>", false},
        {"<Module name=\"MusicSelector\" enable=\"true\"/>", false},
        {"<Module name=\"MusicSelector\" enable=\"yes\"/>", false},
        {"<Module name=\"MusicSelector\" enable=\"01\"/>", false},
        {"<Module name=\"MusicSelector\" enable=\" 1\"/>", false},
        {"<Module name=\"MusicSelector\" enable=\"1 \"/>", false},
        {"<Module name=\"MusicSelector\" enable=1/>", false},
        {"<Module name=\"MusicSelector\"/>", false},
        {"<Module name=\"musicselector\" enable=\"1\"/>", false},
        {"<Module name=\"MusicSelector \" enable=\"1\"/>", false},
        {"<Module name=\"Music\" enable=\"1\"/>", false},
        {"<Modules name=\"MusicSelector\" enable=\"1\"/>", false},
        {"<module name=\"MusicSelector\" enable=\"1\"/>", false},
    };
    for (const auto& c : cases) {
        configureModules(c.entry);
        ASSERT_TRUE(loaded_) << c.entry;
        EXPECT_EQ(config_->isModuleEnabled("MusicSelector"), c.enabled) << c.entry;
        // Asks for a name that is in none of the entries, so a lookup that ignored the name would
        // fail here.
        EXPECT_FALSE(config_->isModuleEnabled("StadiumSelector")) << c.entry;
    }
}

// Two lookup rules side by side: isModuleEnabled goes on past a disabled entry of the same name,
// while moduleAttribute and moduleChildTexts stop at the first. AFSPatch is therefore enabled by
// its second entry yet still gets "a.xml", "2" and "first" from its disabled one.
TEST_F(PluginConfigTest, AnyEntryEnablesButTheFirstEntryGivesAttributesAndChildren) {
    configureModules(
        "<Module name=\"StadiumSelector\" enable=\"1\" file=\"stadium.xml\"/>\n"
        "<Module name=\"AFSPatch\" enable=\"0\" file=\"a.xml\" ratio=\"2\">\n"
        "  <PatchFolder>first</PatchFolder>\n"
        "</Module>\n"
        "<Module name=\"MusicSelector\" enable=\"0\"/>\n"
        "<Module name=\"AFSPatch\" enable=\"1\" file=\"b.xml\" ratio=\"3\" extra=\"x\">\n"
        "  <PatchFolder>second</PatchFolder>\n"
        "</Module>");
    ASSERT_TRUE(loaded_);
    EXPECT_TRUE(config_->isModuleEnabled("AFSPatch"));
    EXPECT_TRUE(config_->isModuleEnabled("StadiumSelector"));
    EXPECT_FALSE(config_->isModuleEnabled("MusicSelector"));
    EXPECT_EQ(config_->moduleAttribute("AFSPatch", "file"), "a.xml");
    EXPECT_EQ(config_->moduleAttribute("AFSPatch", "ratio"), "2");
    EXPECT_EQ(config_->moduleAttribute("AFSPatch", "extra"), "") << "only the first entry counts";
    std::vector<std::string> folders;
    EXPECT_TRUE(config_->moduleChildTexts("AFSPatch", "PatchFolder", folders));
    EXPECT_EQ(folders, std::vector<std::string>{"first"});
}

// An empty value, an unquoted one, a missing attribute and a missing module all give "", so a
// caller cannot tell them apart. Spaces around the equals sign are accepted, and those inside the
// quotes are kept.
TEST_F(PluginConfigTest, ModuleAttributeIsTheDecodedTextOrEmpty) {
    configureModules(
        "<Module name=\"MusicSelector\" enable=\"1\" file=\"D:\\data\\a&amp;b &#233;.xml\" "
        "empty=\"\" bare=x/>\n"
        "<Module name=\"SpeedAdjust\" enable=\"1\" ratio = ' 0.5 '/>");
    ASSERT_TRUE(loaded_);
    // "&amp;" becomes "&", and "&#233;" becomes U+00E9, which is the two UTF-8 bytes C3 A9.
    EXPECT_EQ(config_->moduleAttribute("MusicSelector", "file"), "D:\\data\\a&b \xC3\xA9.xml");
    EXPECT_EQ(config_->moduleAttribute("MusicSelector", "empty"), "");
    EXPECT_EQ(config_->moduleAttribute("MusicSelector", "bare"), "");
    EXPECT_EQ(config_->moduleAttribute("MusicSelector", "ratio"), "");
    EXPECT_EQ(config_->moduleAttribute("SpeedAdjust", "ratio"), " 0.5 ");
    EXPECT_EQ(config_->moduleAttribute("StadiumSelector", "file"), "") << "no such entry";
    EXPECT_EQ(config_->moduleAttribute("speedadjust", "ratio"), "");
}

TEST_F(PluginConfigTest, ChildTextsAreAppendedInDocumentOrderAsWritten) {
    configureModules(
        "<Module name=\"AFSPatch\" enable=\"1\">\n"
        "  <PatchFolder>patch</PatchFolder>\n"
        "  <Other>skipped</Other>\n"
        "  <PatchFolder> D:\\extra\\patch </PatchFolder>\n"
        "  <PatchFolder/>\n"
        "  <PatchFolder>data/patch &amp; more</PatchFolder>\n"
        "</Module>\n"
        "<Module name=\"MusicSelector\" enable=\"1\"/>");
    ASSERT_TRUE(loaded_);
    // The vector starts with an entry to show that the call appends and does not clear. An empty
    // PatchFolder still adds "", so the four matching children make five entries in all.
    std::vector<std::string> folders{"kept"};
    EXPECT_TRUE(config_->moduleChildTexts("AFSPatch", "PatchFolder", folders));
    EXPECT_EQ(folders, (std::vector<std::string>{"kept", "patch", " D:\\extra\\patch ", "",
                                                 "data/patch & more"}));

    // The return value tells whether the module entry was found, not whether it had matching
    // children. Neither call may touch the vector, so it is checked once after both.
    std::vector<std::string> none{"kept"};
    EXPECT_TRUE(config_->moduleChildTexts("MusicSelector", "PatchFolder", none))
        << "an entry without such children is found";
    EXPECT_FALSE(config_->moduleChildTexts("StadiumSelector", "PatchFolder", none));
    EXPECT_EQ(none, std::vector<std::string>{"kept"});
}

// The order jumps from a deep child back to Debug near the top, then on to a later module and back
// again. If a query began where the last one stopped, one of these would miss its element; the
// second round repeats it all after a full pass.
TEST_F(PluginConfigTest, QueriesStartFromTheTopWhateverCameBefore) {
    configure(document(debugSection("1", "0"),
                       "<Modules><Module name=\"AFSPatch\" enable=\"1\"><PatchFolder>p</PatchFolder>"
                       "</Module><Module name=\"SpeedAdjust\" enable=\"1\" ratio=\"2\"/></Modules>"));
    ASSERT_TRUE(loaded_);
    for (int round = 0; round < 2; ++round) {
        std::vector<std::string> folders;
        EXPECT_TRUE(config_->moduleChildTexts("AFSPatch", "PatchFolder", folders));
        EXPECT_TRUE(config_->isDebugOptionOn("Console"));
        EXPECT_EQ(config_->moduleAttribute("SpeedAdjust", "ratio"), "2");
        EXPECT_TRUE(config_->isModuleEnabled("AFSPatch"));
        EXPECT_TRUE(config_->isModuleEnabled("SpeedAdjust"));
        EXPECT_FALSE(config_->isDebugOptionOn("Log"));
    }
}

// Within one Modules element any matching entry can enable a module, but that search does not
// reach a second Modules element. Both modules are enabled only in the second list, so both must
// read as absent or off.
TEST_F(PluginConfigTest, OnlyTheFirstModulesElementIsWalked) {
    configure(document("", "<Modules><Module name=\"AFSPatch\" enable=\"0\"/></Modules>\n"
                           "<Modules><Module name=\"AFSPatch\" enable=\"1\"/>"
                           "<Module name=\"SpeedAdjust\" enable=\"1\" ratio=\"2\"/></Modules>"));
    ASSERT_TRUE(loaded_);
    EXPECT_FALSE(config_->isModuleEnabled("AFSPatch"));
    EXPECT_FALSE(config_->isModuleEnabled("SpeedAdjust"));
    EXPECT_EQ(config_->moduleAttribute("SpeedAdjust", "ratio"), "");
}

TEST_F(PluginConfigTest, MissingOrBrokenFileAnswersEverythingAsAbsent) {
    // Intact, this text would answer yes to every question asked below, so each negative answer
    // comes from the damage done to it.
    const std::string full = document(
        debugSection("1", "1"),
        "<Modules><Module name=\"AFSPatch\" enable=\"1\" file=\"f\"><PatchFolder>p</PatchFolder>"
        "</Module></Modules>");
    // Cutting 12 characters takes off the newline, the 10 characters of the closing root tag and
    // the last newline, so the root is never closed. The second root makes the load fail although
    // the first is complete. The last case does parse, but its root differs from KELMORA in letter
    // case.
    const struct {
        const char* why;
        std::string text;  // empty: no file at all
        bool parses;
    } cases[] = {
        {"missing", "", false},
        {"unterminated", full.substr(0, full.size() - 12), false},
        {"second root", full + "<KELMORA/>", false},
        {"other root", "<Kelmora>" + full + "</Kelmora>", true},
    };
    for (const auto& c : cases) {
        if (c.text.empty()) {
            config_.reset(new PluginConfig(PathBuffer(folder_.path().c_str())));
            // Deleting the file before load() makes the case hold wherever it stands in the table,
            // even after one that wrote kelmora.xml.
            DeleteFileA(folder_.pathOf("kelmora.xml").c_str());
            loaded_ = config_->load();
            EXPECT_FALSE(loaded_) << c.why;
        } else {
            configure(c.text);
            EXPECT_EQ(loaded_, c.parses) << c.why;
        }
        EXPECT_FALSE(config_->isDebugOptionOn("Console")) << c.why;
        EXPECT_FALSE(config_->isDebugOptionOn("Log")) << c.why;
        EXPECT_FALSE(config_->isModuleEnabled("AFSPatch")) << c.why;
        EXPECT_EQ(config_->moduleAttribute("AFSPatch", "file"), "") << c.why;
        std::vector<std::string> folders;
        EXPECT_FALSE(config_->moduleChildTexts("AFSPatch", "PatchFolder", folders)) << c.why;
        EXPECT_TRUE(folders.empty()) << c.why;
    }
}

// load() is not called: resolving needs the folder text alone. A leading backslash counts as
// absolute even without a drive, forward slashes stay as written, and an empty path gives the
// folder with no trailing backslash.
TEST_F(PluginConfigTest, ResolvePathTakesRelativePathsFromThePluginFolder) {
    const PluginConfig config(PathBuffer("C:\\Games\\Game\\kelmora"));
    const struct {
        const char* path;
        const char* resolved;
    } cases[] = {
        {"music.xml", "C:\\Games\\Game\\kelmora\\music.xml"},
        {"data/music.xml", "C:\\Games\\Game\\kelmora\\data/music.xml"},
        {"data\\music.xml", "C:\\Games\\Game\\kelmora\\data\\music.xml"},
        {"", "C:\\Games\\Game\\kelmora"},
        {"D:\\data\\music.xml", "D:\\data\\music.xml"},
        {"\\data\\music.xml", "\\data\\music.xml"},
        {"log.txt", "C:\\Games\\Game\\kelmora\\log.txt"},
    };
    for (const auto& c : cases) {
        // A new buffer is needed for each case, because resolvePath writes its result into the
        // argument as well as returning it.
        PathBuffer path(c.path);
        const PathBuffer resolved = config.resolvePath(path);
        EXPECT_STREQ(resolved.text(), c.resolved) << c.path;
        EXPECT_STREQ(path.text(), c.resolved) << "the argument is changed as well";
    }
}

// Paths and file names read in the file's encoding: the same name written in UTF-8 and in
// the ANSI code page names the same file; a name the code page lacks is opened by its wide
// form, and a patch folder by its short one.
TEST_F(PluginConfigTest, PathsReadInTheFilesEncoding) {
    // The wide spelling is the common yardstick: U+00E1 is C3 A1 in UTF-8 and E1 in the ANSI code
    // page. The ANSI cases need a code page that maps E1 to this letter, as Windows-1252 does.
    const std::wstring estadios = L"Est\u00e1dios";
    // The literals are split before "dios" because a \x escape takes in every hex digit that
    // follows, and "d" is one.
    const struct {
        const char* name;
        std::string prolog;
        std::string text;
        TextEncoding encoding;
    } cases[] = {
        {"UTF-8, declared", "<?xml version=\"1.0\" encoding=\"utf-8\"?>", "Est\xC3\xA1" "dios", TextEncoding::Utf8},
        {"UTF-8, marked", "\xEF\xBB\xBF", "Est\xC3\xA1" "dios", TextEncoding::Utf8},
        {"UTF-8, undeclared", "", "Est\xC3\xA1" "dios", TextEncoding::Utf8},
        {"ANSI, undeclared", "", "Est\xE1" "dios", TextEncoding::Ansi},
        {"ANSI under a UTF-8 declaration", "<?xml version=\"1.0\" encoding=\"utf-8\"?>", "Est\xE1" "dios",
         TextEncoding::Ansi},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PluginConfig& config = configure(c.prolog + "<KELMORA><Configuration><Modules><Module name=\"MusicSelector\" "
                                         "file=\"" + c.text + ".xml\"><PatchFolder>" + c.text +
                                         "</PatchFolder></Module></Modules></Configuration></KELMORA>");
        ASSERT_TRUE(loaded_);
        // The bytes outweigh the declaration: E1 followed by "d" is not valid UTF-8, so the file
        // is read as ANSI even when it declares utf-8.
        EXPECT_EQ(config.textEncoding().encoding, c.encoding);
        // The attribute comes back still in the file's encoding. It has to go through decodedPath
        // or resolveWidePath of the same config, which knows that encoding.
        const std::string file = config.moduleAttribute("MusicSelector", "file");
        EXPECT_EQ(config.decodedPath(file), estadios + L".xml");
        EXPECT_TRUE(config.holdsInCodePage(file));
        EXPECT_EQ(config.resolveWidePath(file), wideText(folder_.path().c_str()) + L"\\" + estadios + L".xml");
        std::vector<std::string> folders;
        config.moduleChildTexts("MusicSelector", "PatchFolder", folders);
        ASSERT_EQ(folders.size(), 1u);
        std::string folder;
        // The test creates no such folder, yet the call succeeds: for a name the code page holds,
        // the result is its ANSI text, still relative.
        EXPECT_TRUE(config.patchFolderText(folders[0], folder));
        EXPECT_EQ(folder, ansiText(estadios.c_str()));
        EXPECT_EQ(config.shownPath(folders[0]), ansiText(estadios.c_str()));
    }
}

// Needs an ANSI code page without Cyrillic letters; otherwise the check of holdsInCodePage fails
// at once.
TEST_F(PluginConfigTest, NamesTheCodePageLacksAreReachedByTheirWideOrShortForms) {
    const std::string games = "\xD0\x98\xD0\xB3\xD1\x80\xD1\x8B";  // Игры
    const std::wstring wideGames = L"\u0418\u0433\u0440\u044b";
    const std::wstring plugin = wideText(folder_.path().c_str());
    // The file has only its root. It is there to set the encoding in which the texts passed in
    // below are read.
    PluginConfig& config = configure("<?xml version=\"1.0\" encoding=\"utf-8\"?><KELMORA/>");
    ASSERT_TRUE(loaded_);
    EXPECT_FALSE(config.holdsInCodePage(games));
    // One question mark for each of the four letters, not for each of the eight UTF-8 bytes, so
    // the text is decoded before it is converted. Such a result is fit for display but cannot open
    // anything.
    EXPECT_EQ(config.shownPath(games), "????");
    // A data file: the wide path, relative or absolute, "." and ".." taken out as the ANSI join does.
    EXPECT_EQ(config.resolveWidePath(games + ".xml"), plugin + L"\\" + wideGames + L".xml");
    EXPECT_EQ(config.resolveWidePath("data/../" + games + ".xml"), plugin + L"\\" + wideGames + L".xml");
    EXPECT_EQ(config.resolveWidePath("C:\\" + games + "\\x.xml"), L"C:\\" + wideGames + L"\\x.xml");

    // A patch folder: none while it does not exist, then its short form, which names it.
    std::string folder = "unchanged";
    // On failure the output is emptied, not left alone: "unchanged" becomes "".
    EXPECT_FALSE(config.patchFolderText(games, folder));
    EXPECT_EQ(folder, "");
    // The wide call is needed here, as the ANSI one could not spell this name.
    ASSERT_TRUE(CreateDirectoryW((plugin + L"\\" + wideGames).c_str(), nullptr));
    ASSERT_TRUE(config.patchFolderText(games, folder));
    // A question mark would mean a letter was lost in conversion, and no Windows file name may
    // contain one.
    EXPECT_EQ(folder.find('?'), std::string::npos) << folder;
    // The current directory is not moved to the plug-in folder, so the returned text must lead to
    // the folder by itself.
    EXPECT_TRUE(PathBuffer(folder.c_str()).exists()) << folder;
    RemoveDirectoryW((plugin + L"\\" + wideGames).c_str());
}

// With no parsed file the encoding falls back to ANSI. The bytes C3 A1 then count as two
// characters and come back unchanged; read as UTF-8 they would have merged into one letter.
TEST_F(PluginConfigTest, WithoutALoadedFileTextsReadInTheCodePage) {
    PluginConfig& config = configure("<KELMORA");
    ASSERT_FALSE(loaded_);
    EXPECT_EQ(config.textEncoding().encoding, TextEncoding::Ansi);
    EXPECT_EQ(config.shownPath("Est\xC3\xA1" "dios"), "Est\xC3\xA1" "dios");
}

TEST(PluginConfigFolder, AnEmptyFolderReadsNoFileFromTheCurrentDirectory) {
    // The plug-in folder is empty when the game folder is too long to join it to.
    const std::string gameFolder = "C:\\" + std::string(PathBuffer::maxLength - 10, 'g');
    // The game folder is 3 + (maxLength - 10) = maxLength - 7 characters long. A backslash and
    // "kelmora" add 8, which is one more than maxLength, and join then gives an empty path.
    ASSERT_STREQ(PathBuffer(gameFolder.c_str()).join("kelmora").text(), "");
    TempFolder folder;
    // This is the bait: with an empty folder, a bare "kelmora.xml" would be looked up in the
    // current directory, where this file would load and turn Log on.
    folder.writeFile("kelmora.xml", document("<Debug><Log>1</Log></Debug>", ""));
    // The current directory belongs to the whole process, so it is put back at the end. The checks
    // between are EXPECT, not ASSERT, so a failure does not skip that, and it happens before the
    // temporary folder is destroyed, since Windows will not remove a directory in use as the
    // current one.
    const PathBuffer saved = PathBuffer::currentDirectory();
    PathBuffer::setCurrentDirectory(PathBuffer(folder.path().c_str()));
    PluginConfig config{PathBuffer("")};
    EXPECT_FALSE(config.load());
    EXPECT_FALSE(config.isDebugOptionOn("Log"));
    PathBuffer::setCurrentDirectory(saved);
}

// The default constructor works out the folder by itself, with no load() needed. The expected text
// swaps everything from the last backslash on, so "C:\x\tests.exe" becomes "C:\x\kelmora".
TEST(PluginConfigFolder, IsTheKelmoraFolderBesideTheExecutable) {
    char module[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, module, MAX_PATH);
    std::string expected = module;
    expected.replace(expected.rfind('\\'), std::string::npos, "\\kelmora");
    const PluginConfig config;
    EXPECT_EQ(std::string(config.pluginFolder().text()), expected);
}

} // namespace
