// What a selector's message is about, as a listener hears it beside the line: the entry of
// the data file (and the category list) that the checker places the line at.
#include "core/debug_log.h"
#include "core/temp_folder.h"
#include "host_image.h"
#include "selectors/exhibition_category_selector.h"
#include "selectors/music_selector.h"
#include "selectors/stadium_selector.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

std::string repeated(const std::string& element, int count) {
    std::string text;
    for (int k = 0; k < count; ++k) text += element;
    return text;
}

std::string section(const std::string& name, const std::string& inside) {
    return "<KELMORA><" + name + ">" + inside + "</" + name + "></KELMORA>";
}

struct Heard {
    std::string text;
    int item;
    std::string list;
};

bool operator==(const Heard& a, const Heard& b) { return a.text == b.text && a.item == b.item && a.list == b.list; }

std::ostream& operator<<(std::ostream& out, const Heard& heard) {
    return out << "{" << heard.text << ", " << heard.item << ", '" << heard.list << "'}";
}

TEST(SelectorLogSubjects, EachMessageNamesItsEntryAndList) {
    const std::string longText(130, 't');
    const std::string half(9000, 'h');
    const struct {
        const char* what;
        std::function<bool(const wchar_t*)> load;
        std::string data;
        std::vector<Heard> heard;
    } cases[] = {
        {"stadium name cut, text dropped",
         [](const wchar_t* path) { return StadiumSelector().load(path); },
         section("StadiumSelector", "<Stadium/><Stadium name=\"" + std::string(110, 'n') + "\"/>"
                                    "<Stadium continent=\"" + half + "\" nation=\"" + half + "\"/>"),
         {{"StadiumSelector: name of stadium 1 is longer than 102 bytes, cut\n", 1, ""},
          {"StadiumSelector: no room left for the nation of stadium 2, kept as it was\n", 2, ""}}},
        {"music text dropped",
         [](const wchar_t* path) { return MusicSelector().load(path); },
         section("MusicSelector", "<Music name=\"" + half + "\"/><Music/><Music artist=\"" + half + "\"/>"),
         {{"MusicSelector: no room left for the artist of music 2, kept as it was\n", 2, ""}}},
        {"a league row cut, a nation list too long",
         ExhibitionCategorySelector::readDataFile,
         section("ExhibitionCategorySelector",
                 "<NationCategory>" + repeated("<category/>", 70) + "</NationCategory>"),
         {{"ExhibitionCategorySelector: more than 64 categories, the rest of NationCategory are not read\n", 64,
           "NationCategory"}}},
        {"rows in both lists",
         ExhibitionCategorySelector::readDataFile,
         section("ExhibitionCategorySelector",
                 "<NationCategory><category/><category>" + repeated("<team>1</team>", 130) +
                     "</category></NationCategory><LeagueCategory><category text=\"" + longText +
                     "\"/></LeagueCategory>"),
         {{"ExhibitionCategorySelector: category 1 has more than 128 teams, the rest are not read\n", 1,
           "NationCategory"},
          {"ExhibitionCategorySelector: the text of category 2 is longer than 127 bytes, cut\n", 2,
           "LeagueCategory"}}},
    };
    for (const auto& c : cases) {
        standin::resetHostImage();
        TempFolder folder;
        folder.writeFile("data.xml", c.data);
        std::vector<CapturedMessage> messages;
        {
            const DebugLogCapture capture;
            const std::string path = folder.pathOf("data.xml");
            EXPECT_TRUE(c.load(std::wstring(path.begin(), path.end()).c_str())) << c.what;
            messages = capture.messages();
        }
        std::vector<Heard> heard;
        for (const CapturedMessage& message : messages) heard.push_back({message.text, message.item, message.list});
        EXPECT_EQ(heard, c.heard) << c.what;
    }
    standin::resetHostImage();
}

} // namespace
