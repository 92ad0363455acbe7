/*
 * Builds three XML texts in memory: a short configuration, a data file of about 200 KB and a
 * document whose size the caller sets. The varying values come from loop counters alone, so the
 * same call gives the same text each time. Each function appends formatted lines to one string and
 * closes the root element last. Comments, attributes and character references are mixed in, so a
 * parser has more than plain tags to handle.
 */
#include "bench_documents.h"

#include <cstdio>

namespace bench {

std::string configurationDocument() {
    std::string text =
        "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n"
        "<!-- kelmora configuration: each module is switched on with enable=\"1\". -->\n"
        "<KELMORA>\n"
        "  <Configuration>\n"
        "    <!-- Progress messages: a console window and kelmora\\log.txt. -->\n"
        "    <Debug>\n"
        "      <Console>1</Console>\n"
        "      <Log>1</Log>\n"
        "    </Debug>\n"
        "    <Modules>\n"
        "      <!-- Loose files replace archive entries: img\\<archive>\\<name>_<entry>.bin -->\n"
        "      <Module name=\"AFSPatch\" enable=\"1\">\n"
        "        <PatchFolder>patches</PatchFolder>\n"
        "        <PatchFolder>patches-extra</PatchFolder>\n"
        "        <PatchFolder>D:\\PES2010\\community patch\\afs</PatchFolder>\n"
        "      </Module>\n"
        "      <!-- Music list and stadium table from data files beside this one. -->\n"
        "      <Module name=\"MusicSelector\" enable=\"1\" file=\"music.xml\"/>\n"
        "      <Module name=\"StadiumSelector\" enable=\"1\" file=\"stadium.xml\"/>\n"
        "      <!-- 1.0 is the game's own speed; 1.25 runs a quarter faster. -->\n"
        "      <Module name=\"SpeedAdjust\" enable=\"0\" ratio=\"1.25\"/>\n"
        "      <Module name=\"ExhibitionCategorySelector\" enable=\"1\"\n"
        "              file=\"D:\\PES2010\\data\\exhibition.xml\"/>\n"
        "    </Modules>\n"
        "  </Configuration>\n";
    // Notes of the kind users leave in their files bring it to about 2 KB.
    for (int i = 0; text.size() < 1900; ++i) {
        // The size is tested before each note, so the text passes 1900 bytes by less than one
        // note, and the closing tag follows.
        char note[160];
        std::snprintf(note, sizeof note,
                      "  <!-- note %d: patch set &amp; folders as of season %d/%d -->\n", i,
                      2009 + i, 2010 + i);
        text += note;
    }
    text += "</KELMORA>\n";
    return text;
}

std::string dataFileDocument() {
    static const char* const continents[] = {"Europe", "South America", "Asia", "Africa"};
    static const char* const nations[] = {"England", "Spain", "Brazil", "Japan", "Nigeria",
                                          "Italy", "Germany", "Argentina"};
    std::string text =
        "<?xml version=\"1.0\"?>\n<KELMORA>\n  <StadiumSelector>\n"
        "    <!-- one Stadium per host record, in order -->\n";
    // Stops at the first record that brings the text to 204600 bytes or more, which leaves the
    // finished document close to 200 KB.
    for (int i = 0; text.size() < 200 * 1024 - 200; ++i) {
        char stadium[400];
        // Continent and nation are picked by index alone, so their pairs repeat every eight
        // records. The remainders keep audience within 20000 to 99999 and year within 1900 to
        // 2009: record 127 gets 20137 and 1917.
        std::snprintf(stadium, sizeof stadium,
                      "    <Stadium name=\"Estadio Municipal N&#186; %d\" continent=\"%s\" "
                      "nation=\"%s\" city=\"City &amp; County %d\" audience=\"%d\" year=\"%d\" "
                      "licensed=\"%d\" u2=\"%d\" u3=\"%d\" u4=\"%d\" sod=\"%d\"/>\n",
                      i, continents[i % 4], nations[i % 8], i * 7, 20000 + (i * 631) % 80000,
                      1900 + i % 110, i % 2, i % 5, i % 3, i % 7, i % 4);
        text += stadium;
    }
    text += "  </StadiumSelector>\n</KELMORA>\n";
    return text;
}

std::string largeDocument(size_t groupCount) {
    std::string text = "<?xml version=\"1.0\"?>\n<KELMORA>\n";
    // Reserves for 100 lines of about 100 bytes in each group, which spares repeated copying as
    // the text grows. It is only an estimate; a longer text still fits.
    text.reserve(groupCount * 100 * 100 + 64);
    for (size_t group = 0; group < groupCount; ++group) {
        char line[200];
        std::snprintf(line, sizeof line, "<Group id=\"%zu\" kind=\"entries\">\n", group);
        text += line;
        // 99 items and their Group make 100 elements per group.
        for (int item = 0; item < 99; ++item) {
            // Ids do not repeat between items: item 5 of group 2 is 205. Sizes wrap below 65536,
            // so item 68 has 66436 - 65536 = 900.
            std::snprintf(line, sizeof line,
                          "  <Item id=\"%zu\" name=\"item %d\" size=\"%d\">text of item &amp; "
                          "%05d in group of the set</Item>\n",
                          group * 100 + item, item, (item * 977) % 65536, item);
            text += line;
        }
        text += "</Group>\n";
    }
    // With a groupCount of 0 the document is just the empty root element.
    text += "</KELMORA>\n";
    return text;
}

}  // namespace bench
