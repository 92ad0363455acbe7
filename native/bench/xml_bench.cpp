// XML benchmarks: the plug-in's reader side by side with pugixml, tinyxml2 and expat on the
// same bytes. Every parser builds what its callers get (the reader its element index,
// pugixml and tinyxml2 their trees, expat its callbacks into empty handlers), in a fresh
// object per iteration, as the plug-in loads each file into a fresh document.
//
// Names: parse/<document>/<parser>, walk/<document>/<parser>, scale/<size>/<parser>.
#include "bench_documents.h"
#include "xml/xml_document.h"
#include "xml/xml_encoding.h"

#include <benchmark/benchmark.h>
#include <expat.h>
#include <pugixml.hpp>
#include <tinyxml2.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace {

bool parseWithReader(const std::string& text) {
    XmlDocument document;
    return document.setDocument(text.c_str());
}

bool parseWithPugixml(const std::string& text) {
    pugi::xml_document document;
    return document.load_buffer(text.data(), text.size());
}

bool parseWithTinyxml2(const std::string& text) {
    tinyxml2::XMLDocument document;
    return document.Parse(text.data(), text.size()) == tinyxml2::XML_SUCCESS;
}

void XMLCALL ignoreStart(void*, const XML_Char*, const XML_Char**) {}
void XMLCALL ignoreEnd(void*, const XML_Char*) {}
void XMLCALL ignoreText(void*, const XML_Char*, int) {}

bool parseWithExpat(const std::string& text) {
    XML_Parser parser = XML_ParserCreate(nullptr);
    XML_SetElementHandler(parser, ignoreStart, ignoreEnd);
    XML_SetCharacterDataHandler(parser, ignoreText);
    const bool parsed = XML_Parse(parser, text.data(), static_cast<int>(text.size()), XML_TRUE) ==
                        XML_STATUS_OK;
    XML_ParserFree(parser);
    return parsed;
}

struct Parser {
    const char* name;
    bool (*parse)(const std::string&);
};
const Parser kParsers[] = {{"reader", parseWithReader},
                           {"pugixml", parseWithPugixml},
                           {"tinyxml2", parseWithTinyxml2},
                           {"expat", parseWithExpat}};

// Documents live for the whole run; benchmarks refer to them.
struct NamedDocument {
    std::string name;
    std::string text;
};
std::vector<NamedDocument>& documents() {
    static std::vector<NamedDocument> all;
    return all;
}

void registerParse(const std::string& family, const NamedDocument& document,
                   const Parser& parser) {
    if (!parser.parse(document.text)) {
        std::fprintf(stderr, "%s rejects the document %s\n", parser.name, document.name.c_str());
        std::exit(2);
    }
    const std::string* text = &document.text;
    auto parse = parser.parse;
    benchmark::RegisterBenchmark((family + "/" + document.name + "/" + parser.name).c_str(),
                                 [text, parse](benchmark::State& state) {
                                     for (auto _ : state) benchmark::DoNotOptimize(parse(*text));
                                     state.SetBytesProcessed(static_cast<int64_t>(
                                         state.iterations() * text->size()));
                                 })
        ->Unit(benchmark::kMicrosecond);
}

// The walk the plug-in's callers make, over every group and item, reading attributes.
size_t walkWithReader(XmlDocument& document) {
    size_t bytes = 0;
    document.resetPosition();
    if (!document.findElement(bench::kRootName) || !document.intoElement()) return 0;
    while (document.findElement(bench::kGroupName)) {
        bytes += document.getAttribute("id").size();
        document.intoElement();
        while (document.findElement(bench::kItemName)) {
            bytes += document.getAttribute("id").size();
            bytes += document.getAttribute("name").size();
            bytes += document.getAttribute("size").size();
        }
        document.outOfElement();
    }
    return bytes;
}

size_t walkWithPugixml(const pugi::xml_document& document) {
    size_t bytes = 0;
    for (pugi::xml_node group : document.child(bench::kRootName).children(bench::kGroupName)) {
        bytes += std::string(group.attribute("id").value()).size();
        for (pugi::xml_node item : group.children(bench::kItemName)) {
            bytes += std::string(item.attribute("id").value()).size();
            bytes += std::string(item.attribute("name").value()).size();
            bytes += std::string(item.attribute("size").value()).size();
        }
    }
    return bytes;
}

size_t walkWithTinyxml2(const tinyxml2::XMLDocument& document) {
    size_t bytes = 0;
    const tinyxml2::XMLElement* root = document.FirstChildElement(bench::kRootName);
    for (const tinyxml2::XMLElement* group = root->FirstChildElement(bench::kGroupName); group;
         group = group->NextSiblingElement(bench::kGroupName)) {
        bytes += std::string(group->Attribute("id")).size();
        for (const tinyxml2::XMLElement* item = group->FirstChildElement(bench::kItemName); item;
             item = item->NextSiblingElement(bench::kItemName)) {
            bytes += std::string(item->Attribute("id")).size();
            bytes += std::string(item->Attribute("name")).size();
            bytes += std::string(item->Attribute("size")).size();
        }
    }
    return bytes;
}

// The walks copy each value into a std::string, as the reader returns them, so that the
// three do the same work for their callers.
void registerWalks(const NamedDocument& document) {
    const std::string* text = &document.text;
    const std::string prefix = "walk/" + document.name + "/";
    benchmark::RegisterBenchmark((prefix + "reader").c_str(), [text](benchmark::State& state) {
        XmlDocument parsed;
        if (!parsed.setDocument(text->c_str())) state.SkipWithError("reader rejects it");
        const size_t expected = walkWithReader(parsed);
        for (auto _ : state)
            if (walkWithReader(parsed) != expected) state.SkipWithError("walks differ");
    })->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark((prefix + "pugixml").c_str(), [text](benchmark::State& state) {
        pugi::xml_document parsed;
        parsed.load_buffer(text->data(), text->size());
        for (auto _ : state) benchmark::DoNotOptimize(walkWithPugixml(parsed));
    })->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark((prefix + "tinyxml2").c_str(), [text](benchmark::State& state) {
        tinyxml2::XMLDocument parsed;
        parsed.Parse(text->data(), text->size());
        for (auto _ : state) benchmark::DoNotOptimize(walkWithTinyxml2(parsed));
    })->Unit(benchmark::kMicrosecond);
}

// The check of which encoding a document's paths are in, made once per kelmora.xml loaded:
// beside its parse, on the same bytes.
void registerEncodingCheck(const NamedDocument& document) {
    const std::string* text = &document.text;
    benchmark::RegisterBenchmark(("encoding/" + document.name + "/reader").c_str(), [text](benchmark::State& state) {
        for (auto _ : state) benchmark::DoNotOptimize(detectTextEncoding(*text));
        state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text->size()));
    })->Unit(benchmark::kMicrosecond);
}

// Start tags and empty-element tags: '<' followed by a name byte.
size_t countElements(const std::string& text) {
    size_t count = 0;
    for (size_t i = 0; i + 1 < text.size(); ++i)
        if (text[i] == '<' && (std::isalpha(static_cast<unsigned char>(text[i + 1])) || text[i + 1] == '_'))
            ++count;
    return count;
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    std::vector<NamedDocument>& all = documents();
    all.reserve(6);
    all.push_back({"config_2KB", bench::configurationDocument()});
    all.push_back({"data_200KB", bench::dataFileDocument()});
    all.push_back({"large_10MB", bench::largeDocument(1000)});
    all.push_back({"1x", all.back().text});
    all.push_back({"2x", bench::largeDocument(2000)});
    all.push_back({"4x", bench::largeDocument(4000)});

    for (const NamedDocument& document : all) {
        benchmark::AddCustomContext("bytes/" + document.name, std::to_string(document.text.size()));
        benchmark::AddCustomContext("elements/" + document.name,
                                    std::to_string(countElements(document.text)));
    }
    for (size_t d = 0; d < 3; ++d)
        for (const Parser& parser : kParsers) registerParse("parse", all[d], parser);
    registerWalks(all[2]);
    for (size_t d = 0; d < 3; ++d) registerEncodingCheck(all[d]);
    for (size_t d = 3; d < 6; ++d)
        for (const Parser& parser : {kParsers[0], kParsers[1]}) registerParse("scale", all[d], parser);

    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
